#include "client/chat/wrap_intake.h"

#include "client/store/sealing_worker.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace vestrel::chat {

WrapIntake::WrapIntake(std::function<std::optional<Bytes32>()> secretKey, Deliver deliver, Together together)
    : m_secretKey(std::move(secretKey)), m_deliver(std::move(deliver)), m_together(std::move(together))
{}

WrapIntake::~WrapIntake()
{
    m_life.reset();
}

void WrapIntake::add(const nostr::Event &wrap)
{
    m_pending.push_back(wrap);
    if (!m_running) {
        m_running = true;
        m_tasks.start(run());
    }
}

QCoro::Task<> WrapIntake::run()
{
    const std::weak_ptr<int> life = m_life;
    while (!m_pending.empty()) {
        auto batch = std::make_shared<std::vector<nostr::Event>>();
        while (!m_pending.empty() && batch->size() < kBatch) {
            batch->push_back(std::move(m_pending.front()));
            m_pending.pop_front();
        }
        const auto sec = m_secretKey();
        if (!sec)
            continue; // locked: nothing is opened
        auto key = std::make_shared<Wiped<Bytes32>>(*sec);
        auto opened = std::make_shared<std::vector<std::optional<messaging::UnwrappedMessage>>>();
        QFuture<void> work = QtConcurrent::run([batch, key, opened] {
            opened->reserve(batch->size());
            for (const auto &wrap : *batch)
                opened->push_back(messaging::openMessage(wrap, **key));
        });
        co_await work;
        if (life.expired())
            co_return;
        for (size_t from = 0; from < opened->size(); from += kSlice) {
            const auto slice = [&] {
                for (size_t i = from; i < std::min(opened->size(), from + kSlice); ++i)
                    if ((*opened)[i])
                        m_deliver(*(*opened)[i]);
            };
            try {
                if (m_together)
                    m_together(slice);
                else
                    slice();
            } catch (const std::exception &) {
                // A failed write of the slice: what the store shows stays as it is.
            }
            co_await store::yieldToLoop();
            if (life.expired())
                co_return;
        }
        co_await store::yieldToLoop();
        if (life.expired())
            co_return;
    }
    m_running = false;
}

} // namespace vestrel::chat
