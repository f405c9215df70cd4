/*
 * Groups the events arriving in one event-loop turn into a Batch, checks each batch's signatures
 * (here when small, on pool workers otherwise) and hands results on strictly in arrival order.
 * checkEvent and after append Items to m_items; the first event of a turn creates m_filling and
 * schedules dispatch for the next turn; drain pops from the front until it meets an item whose
 * batch is not yet checked. clear raises m_generation so a watcher finishing for a forgotten batch
 * does nothing.
 */
#include "client/relays/checked_intake.h"

#include "client/common/worker_pool.h"
#include "client/nostr/batch_verify.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace vestrel::relays {

struct CheckedIntake::Batch {
    std::vector<nostr::Event> events;
    std::vector<bool> valid;
    bool checked = false;
};

CheckedIntake::CheckedIntake(QObject *parent) : QObject(parent) {}

CheckedIntake::~CheckedIntake() = default;

void CheckedIntake::checkEvent(nostr::Event event, Checked then)
{
    if (!m_filling) {
        m_filling = std::make_shared<Batch>();
        // A zero-delay timer, so every event arriving before the loop runs again joins this batch.
        scheduleDispatch();
    }
    m_filling->events.push_back(std::move(event));
    m_items.push_back({m_filling, m_filling->events.size() - 1, std::move(then), {}});
}

void CheckedIntake::after(std::function<void()> action)
{
    if (m_items.empty()) {
        // With nothing pending the action runs at once, inside this call.
        action();
        return;
    }
    m_items.push_back({nullptr, 0, {}, std::move(action)});
}

void CheckedIntake::clear()
{
    m_items.clear();
    m_filling.reset();
    // The dispatch already scheduled then finds no batch and returns.
    ++m_generation;
}

void CheckedIntake::scheduleDispatch()
{
    QTimer::singleShot(0, this, [this] { dispatch(); });
}

void CheckedIntake::dispatch()
{
    if (!m_filling)
        return;
    // Moved out, so the next event starts a new batch with its own dispatch.
    std::shared_ptr<Batch> batch = std::move(m_filling);
    if (batch->events.size() < nostr::kParallelVerifyMin) {
        // A few events are checked here at once: cheaper than a trip to a worker and back.
        batch->valid = nostr::verifyBatch(batch->events, 1);
        batch->checked = true;
        drain();
        return;
    }
    auto *watcher = new QFutureWatcher<std::vector<bool>>(this); // owned by this intake
    const uint64_t generation = m_generation;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, batch, generation] {
        watcher->deleteLater();
        // A batch from before clear() is dropped: its items are already gone.
        if (generation != m_generation)
            return;
        batch->valid = watcher->result();
        batch->checked = true;
        drain();
    });
    // As many threads as the pool allows (one per core unless limited): the task itself and
    // helpers for the other slices.
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    watcher->setFuture(runOnWorker([batch, threads] { return nostr::verifyBatch(batch->events, threads); }));
}

void CheckedIntake::drain()
{
    const LifeGuard alive = m_life.guard();
    while (alive && !m_items.empty()) {
        Item &front = m_items.front();
        // An unchecked batch holds back everything behind it, including actions and later batches
        // already checked.
        if (front.batch && !front.batch->checked)
            return;
        Item item = std::move(front);
        m_items.pop_front();
        if (item.batch)
            item.then(item.batch->events[item.index], item.batch->valid[item.index]);
        else
            item.action();
    }
}

} // namespace vestrel::relays
