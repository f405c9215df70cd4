#include "client/identity/one_at_a_time.h"

#include "client/common/async.h"

#include <QMetaObject>

namespace vestrel::identity {

struct OneAtATime::State {
    bool busy = false;
    bool closed = false;
    std::deque<std::shared_ptr<Settled>> waiting;
};

namespace {
// Wakes a waiter from the event loop, never inside the caller that hands the turn over.
void wake(const std::shared_ptr<Settled> &waiter)
{
    QMetaObject::invokeMethod(
        waiter.get(), [waiter] { waiter->settle(); }, Qt::QueuedConnection);
}
} // namespace

OneAtATime::OneAtATime() : m_state(std::make_shared<State>()) {}

OneAtATime::~OneAtATime()
{
    m_state->closed = true;
    for (const auto &waiter : std::exchange(m_state->waiting, {}))
        wake(waiter);
}

OneAtATime::Turn &OneAtATime::Turn::operator=(Turn &&other) noexcept
{
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void OneAtATime::Turn::release()
{
    if (!m_state)
        return;
    const auto state = std::exchange(m_state, nullptr);
    // Handed straight to the next in line: nobody arriving meanwhile can go before it.
    if (!state->waiting.empty() && !state->closed) {
        auto next = state->waiting.front();
        state->waiting.pop_front();
        wake(next);
        return;
    }
    state->busy = false;
}

bool OneAtATime::busy() const
{
    return m_state->busy;
}

QCoro::Task<std::optional<OneAtATime::Turn>> OneAtATime::take()
{
    auto state = m_state;
    if (!state->busy) {
        state->busy = true;
        co_return Turn(state);
    }
    auto waiter = std::make_shared<Settled>();
    state->waiting.push_back(waiter);
    co_await qCoro(waiter.get(), &Settled::settled);
    if (state->closed)
        co_return std::nullopt;
    co_return Turn(state);
}

} // namespace vestrel::identity
