/*
 * Runs PowWorker's single mining thread. `post` queues an item under the mutex and starts the
 * thread on first use; `run` takes items one at a time and solves each on powThreadCount threads;
 * the destructor raises every flag, wakes the loop and joins it. m_current holds the running job's
 * flag so the destructor can stop a solve already under way.
 */
#include "client/nostr/pow_worker.h"

namespace vestrel::nostr {

PowWorker::~PowWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (auto &item : m_queue)
            item.cancelled->store(true);
        if (m_current)
            m_current->store(true);
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PowWorker::post(PowJob job, std::shared_ptr<std::atomic<bool>> cancelled, Done done)
{
    std::lock_guard lock(m_mutex);
    // Created under the lock, so two concurrent posts cannot both start a thread.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_queue.push_back({std::move(job), std::move(cancelled), std::move(done)});
    m_wake.notify_one();
}

bool PowWorker::started() const
{
    std::lock_guard lock(m_mutex);
    return m_thread.joinable();
}

void PowWorker::run()
{
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Items still queued when stopping are left with their done never called.
            if (m_stopping)
                return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
            // A job cancelled while it waited is dropped without calling done.
            if (item.cancelled->load())
                continue;
            m_current = item.cancelled;
        }
        std::optional<PowAnswer> answer;
        try {
            answer = solvePowJob(item.job, *item.cancelled, powThreadCount());
        } catch (const std::exception &) {
            // A job that cannot be hashed ends without an answer.
        }
        {
            std::lock_guard lock(m_mutex);
            m_current.reset();
        }
        // Called outside the lock, so a callback that posts again cannot deadlock.
        item.done(answer);
    }
}

} // namespace vestrel::nostr
