#pragma once
// The asynchronous plumbing the core shares: the one liveness guard (`Lifetime`), a one-shot
// settled value that a coroutine waits on while callbacks fill it, and the one way to run a task
// in the background (`TaskSet`). The rules for coroutines that outlive a call are in
// client/README.md ("Coroutines and lifetimes").
#include <QObject>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vestrel {

// The one guard for "is my object still there after this await?" (rule 1 of the lifetime rules).
// An object whose coroutines or callbacks may outlive it holds a `Lifetime` member, declared last
// so that it ends first; a coroutine takes `m_life.guard()` before its first `co_await` and tests
// the guard after every resume, returning at once when it is false. A callback handed to another
// object captures the guard the same way. `renew` ends the guards handed out so far while the
// object lives on (an account closed), `end` ends them for good before the object goes.
class LifeGuard {
public:
    LifeGuard() = default; // guards nothing: never alive
    explicit operator bool() const { return !m_token.expired(); }

private:
    friend class Lifetime;
    explicit LifeGuard(std::weak_ptr<const bool> token) : m_token(std::move(token)) {}
    std::weak_ptr<const bool> m_token;
};

class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;

    LifeGuard guard() const { return LifeGuard(m_token); }
    void renew() { m_token = std::make_shared<const bool>(true); }
    void end() { m_token.reset(); }

private:
    std::shared_ptr<const bool> m_token = std::make_shared<const bool>(true);
};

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
