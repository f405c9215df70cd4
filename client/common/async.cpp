/*
 * Counts running tasks in a shared State that the waiters hold too. When the count reaches zero,
 * the waiting drains settle and the idle callbacks are posted to a later turn of the loop.
 */
#include "client/common/async.h"

#include <QTimer>

#include <utility>

namespace vestrel {

TaskSet::TaskSet() : m_state(std::make_shared<State>()) {}

void TaskSet::State::finished()
{
    // This guard keeps an extra call from taking the count below zero.
    if (running > 0)
        --running;
    if (running > 0)
        return;
    // The lists are emptied before anything runs, so a waiter or callback added meanwhile waits
    // for the next idle.
    for (Settled *waiter : std::exchange(waiting, {}))
        waiter->settle();
    // Run later: a callback may let go of what the finishing task's callers still unwind through.
    for (auto &done : std::exchange(whenIdle, {}))
        QTimer::singleShot(0, std::move(done));
}

void TaskSet::whenIdle(std::function<void()> done)
{
    if (m_state->running == 0) {
        QTimer::singleShot(0, std::move(done));
        return;
    }
    m_state->whenIdle.push_back(std::move(done));
}

QCoro::Task<bool> TaskSet::drained(std::chrono::milliseconds limit)
{
    // This copy keeps the state alive across the wait even if the TaskSet goes.
    const std::shared_ptr<State> state = m_state;
    if (state->running == 0)
        co_return true;
    Settled idle;
    state->waiting.push_back(&idle);
    co_await waitSettled(idle, limit);
    std::erase(state->waiting, &idle);
    // The count is checked again, so the answer is false when the limit ran out with tasks still
    // running.
    co_return state->running == 0;
}

} // namespace vestrel
