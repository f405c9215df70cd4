/*
 * Turns mining requests into jobs queued on one background worker and answers each caller on the
 * event loop. `mine` numbers a job, parks a Waiter holding a promise, a cancel flag and a deadline
 * timer in m_pending, posts the job to the PowWorker made on first use, and awaits the promise's
 * future. `settle` is where every answer goes through: the worker's queued callback, the deadline,
 * a failed post and the destructor all call it, and the first one wins because it removes the
 * entry. An empty answer raises the job's flag so the worker drops it, and `mine` turns it into
 * the too-long UserError.
 */
#include "client/nostr/pow_miner.h"

#include "client/common/clock.h"
#include "client/common/user_error.h"
#include "client/nostr/keys.h"
#include "client/nostr/pow_worker.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <stdexcept>

namespace vestrel::nostr {

struct PowMiner::Waiter {
    QPromise<std::optional<PowAnswer>> promise;
    // Shared with the worker's queue item, so the worker can still read the flag after the waiter
    // is gone.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    QTimer *deadline = nullptr; // child of the miner, released when the job is settled
};

PowMiner::PowMiner(int budgetMs, QObject *parent) : QObject(parent), m_budgetMs(budgetMs) {}

PowMiner::~PowMiner()
{
    // The worker is stopped and joined first, so no job is still being mined while the remaining
    // waiters are answered below.
    m_worker.reset();
    // Callers still waiting learn that their job will not finish.
    while (!m_pending.empty())
        settle(m_pending.begin()->first, std::nullopt);
}

bool PowMiner::workerStarted() const
{
    return m_worker && m_worker->started();
}

void PowMiner::settle(uint64_t jobId, const std::optional<PowAnswer> &answer)
{
    const auto it = m_pending.find(jobId);
    if (it == m_pending.end())
        return; // already answered or timed out
    // Taken out of the map before erasing, so the promise stays alive for the finish calls below.
    std::unique_ptr<Waiter> waiter = std::move(it->second);
    m_pending.erase(it);
    waiter->deadline->stop();
    waiter->deadline->deleteLater(); // settle may run inside this timer's own signal
    // An unanswered job has its flag raised: the worker skips it if still queued, or abandons it
    // at its next look if running.
    if (!answer)
        waiter->cancelled->store(true);
    waiter->promise.addResult(answer);
    waiter->promise.finish();
}

QCoro::Task<PowAnswer> PowMiner::mine(PowJob job)
{
    // Ids start at 1 and only grow, so an answer that arrives after its job was settled finds no
    // entry.
    const uint64_t jobId = m_nextJobId++;
    job.id = jobId;
    auto waiter = std::make_unique<Waiter>();
    waiter->promise.start();
    QFuture<std::optional<PowAnswer>> future = waiter->promise.future();
    const auto cancelled = waiter->cancelled;
    waiter->deadline = new QTimer(this);
    waiter->deadline->setSingleShot(true);
    connect(waiter->deadline, &QTimer::timeout, this, [this, jobId] { settle(jobId, std::nullopt); });
    // The budget runs from now, before the job is posted, so time spent queued counts: with 8000
    // ms and 5 s behind another job, this one has 3 s left to mine.
    waiter->deadline->start(m_budgetMs);
    m_pending.emplace(jobId, std::move(waiter));

    try {
        if (!m_worker)
            m_worker = std::make_unique<PowWorker>();
        // The worker thread hands the answer back to this object's thread.
        m_worker->post(std::move(job), cancelled, [this, jobId](const std::optional<PowAnswer> &answer) {
            QMetaObject::invokeMethod(
                this, [this, jobId, answer] { settle(jobId, answer); }, Qt::QueuedConnection);
        });
    } catch (const std::exception &) {
        // When the worker thread cannot be started, the caller gets the too-long error at once
        // instead of at the deadline.
        settle(jobId, std::nullopt);
    }

    const std::optional<PowAnswer> answer = co_await future;
    if (!answer)
        throw UserError(kPowTooLongError);
    co_return *answer;
}

PowMiner &sharedPowMiner()
{
    // Owned by the application object so that it goes before the event loop does.
    static QPointer<PowMiner> miner;
    if (!miner)
        miner = new PowMiner(kPowBudgetMs, QCoreApplication::instance());
    return *miner;
}

QCoro::Task<Event> mineAndSign(EventTemplate tmpl, std::string pubkey, Bytes32 secretKey, int bits,
                               PowMiner *miner)
{
    // The key is copied into a holder that wipes it, and the by-value parameter is wiped, so only
    // the holder keeps it while the coroutine waits.
    const Wiped<Bytes32> sec(secretKey);
    wipe(secretKey);
    bits = clampPowBits(bits);
    // Example: bits -3 clamps to 0, so the event is signed plainly and no miner is touched.
    if (bits <= 0)
        co_return finalizeEvent(tmpl, *sec);
    if (pubkey != getPublicKey(*sec))
        throw std::invalid_argument("public key does not belong to the secret key");

    // The creation time is fixed here because it is part of the hashed id; signMined takes it from
    // the job.
    const PowJob job = powJobFor(tmpl, pubkey, bits, systemClock().nowS());
    const PowAnswer answer = co_await (miner ? *miner : sharedPowMiner()).mine(job);
    co_return signMined(std::move(tmpl), job, answer, *sec);
}

} // namespace vestrel::nostr
