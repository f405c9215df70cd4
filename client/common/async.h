#pragma once
// The asynchronous plumbing the core shares: a one-shot settled value that a coroutine waits on
// while callbacks fill it, and the one way to run a task in the background (`TaskSet`). The rule for
// coroutines that outlive a call is in client/README.md ("Coroutines and lifetimes").
#include <QObject>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vestrel {

// A one-shot signal that a coroutine can wait on while callbacks fill in a result. The waiting
// side owns it (in its frame, or through a shared state when callbacks may outlive the wait).
class Settled : public QObject {
    Q_OBJECT
public:
    void settle()
    {
        if (m_done)
            return;
        m_done = true;
        emit settled();
    }
    bool isSettled() const { return m_done; }

signals:
    void settled();

private:
    bool m_done = false;
};

// Waits until `s` is settled or `timeout` passes; true when settled.
inline QCoro::Task<bool> waitSettled(Settled &s, std::chrono::milliseconds timeout)
{
    if (s.isSettled())
        co_return true;
    co_await qCoro(&s, &Settled::settled, timeout);
    co_return s.isSettled();
}

// Background tasks of one owner: the one way to start a task that nobody awaits. Each task is
// counted until it ends, so that its owner can wait for them (`drained`) or hand what they touch
// to `whenIdle` before it lets go. A copy is another handle on the same set. Results and
// exceptions of the tasks are dropped.
class TaskSet {
public:
    TaskSet();

    template <typename T> void start(QCoro::Task<T> task)
    {
        ++m_state->running;
        run(m_state, std::move(task));
    }
    size_t running() const { return m_state->running; }
    // Calls `done` from the event loop once no task runs any more (soon, when none runs now).
    void whenIdle(std::function<void()> done);
    // Waits until no task runs (true) or `limit` passes (false).
    QCoro::Task<bool> drained(std::chrono::milliseconds limit);

private:
    struct State {
        size_t running = 0;
        std::vector<std::function<void()>> whenIdle;
        std::vector<Settled *> waiting; // of the `drained` calls in progress
        void finished();
    };
    template <typename T> static QCoro::Task<void> run(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        try {
            co_await std::move(task);
        } catch (...) {
        }
        state->finished();
    }

    std::shared_ptr<State> m_state;
};

} // namespace vestrel
