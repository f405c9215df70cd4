/*
 * Queues incoming wraps, opens them on a worker in batches of up to kBatch, then hands the results
 * to the deliver callback, kSlice per turn of the loop. Each later step is posted through a
 * zero-delay timer on m_context. m_running marks a run in progress: add starts one only when none
 * is, and openNext ends it when nothing is left to open. m_taken and m_takenOrder form a bounded
 * first-in-first-out record of delivered wrap ids, so a repeated wrap is delivered at most once
 * while its id is remembered.
 */
#include "client/chat/wrap_intake.h"

#include "client/common/worker_pool.h"
#include "client/nostr/kinds.h"

#include <QTimer>

namespace vestrel::chat {

WrapIntake::WrapIntake(std::function<std::optional<Bytes32>()> secretKey, Deliver deliver, Together together)
    : m_secretKey(std::move(secretKey)), m_deliver(std::move(deliver)), m_together(std::move(together))
{}

WrapIntake::~WrapIntake()
{
    // The watcher goes first: a batch still on the worker ends there and its answer is dropped.
    m_watcher.reset();
}

void WrapIntake::add(const nostr::Event &wrap)
{
    // Only wraps already delivered are refused here; a wrap still pending or being opened can be
    // queued twice, and take() stops the second copy from being delivered.
    if (m_taken.count(wrap.id))
        return;
    m_pending.push_back(wrap);
    if (!m_running) {
        m_running = true;
        openNext();
    }
}

void WrapIntake::listen(inbox::EventRouter &events)
{
    m_route = events.route({nostr::Kind::GIFT_WRAP}, [this](const nostr::Event &wrap) { add(wrap); });
}

bool WrapIntake::take(const std::string &wrapId)
{
    if (!m_taken.insert(wrapId).second)
        return false;
    m_takenOrder.push_back(wrapId);
    // The oldest id is forgotten past kTaken: the 20001st id taken evicts the first.
    while (m_takenOrder.size() > kTaken) {
        m_taken.erase(m_takenOrder.front());
        m_takenOrder.pop_front();
    }
    return true;
}

void WrapIntake::nextTurn(void (WrapIntake::*step)())
{
    // The step runs at a later turn of the loop; since the timer belongs to m_context, turns still
    // pending end with the intake.
    QTimer::singleShot(0, &m_context, [this, step] { (this->*step)(); });
}

void WrapIntake::openNext()
{
    std::optional<Bytes32> sec;
    auto batch = std::make_shared<std::vector<nostr::Event>>();
    // While no key is available, each batch drawn is dropped and the next is drawn: 200 pending
    // wraps while locked go as 64, 64, 64 and 8, and the run ends.
    while (!m_pending.empty() && !sec) {
        batch->clear();
        while (!m_pending.empty() && batch->size() < kBatch) {
            batch->push_back(std::move(m_pending.front()));
            m_pending.pop_front();
        }
        sec = m_secretKey(); // locked: the batch is dropped unopened
    }
    if (!sec) {
        m_running = false;
        return;
    }
    // The worker gets its own shared copy of the key, and the local copy is wiped right away.
    auto key = std::make_shared<Wiped<Bytes32>>(*sec);
    wipe(*sec);
    m_watcher = std::make_unique<QFutureWatcher<Opened>>();
    QObject::connect(m_watcher.get(), &QFutureWatcher<Opened>::finished, &m_context, [this] {
        // The watcher stays until the next batch replaces it: it is the one calling.
        m_opened = m_watcher->result();
        m_handed = 0;
        handOver();
    });
    m_watcher->setFuture(runOnWorker([batch, key] {
        Opened opened;
        opened.reserve(batch->size());
        for (const auto &wrap : *batch)
            opened.push_back(messaging::openMessage(wrap, **key));
        return opened;
    }));
}

void WrapIntake::handOver()
{
    // With 20 opened, the slices are 0 to 8, 8 to 16 and 16 to 20, each on its own turn.
    const size_t end = std::min(m_opened.size(), m_handed + kSlice);
    const auto slice = [&] {
        for (size_t i = m_handed; i < end; ++i)
            if (m_opened[i] && take(m_opened[i]->wrapId))
                m_deliver(*m_opened[i]);
    };
    try {
        if (m_together)
            m_together(slice);
        else
            slice();
    } catch (const std::exception &) {
        // A failed write of the slice: what the store shows stays as it is.
    }
    // m_handed advances whether the slice finished or threw, so a throw does not stall the run.
    m_handed = end;
    if (m_handed < m_opened.size()) {
        nextTurn(&WrapIntake::handOver);
        return;
    }
    m_opened.clear();
    // After the last slice the next batch starts on a later turn; openNext ends the run if nothing
    // waits.
    nextTurn(&WrapIntake::openNext);
}

} // namespace vestrel::chat
