#pragma once
#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <optional>

namespace vestrel {
class Settled;
}

namespace vestrel::identity {

// Attempts that must never overlap (code unlocks): each takes its turn after the one before it
// has ended, in the order they asked.
//
// Lifetime: the waiting coroutines share the queue's state, not the queue. When the queue goes,
// every waiter wakes without a turn (`take` answers nothing) and must return without touching
// its owner.
class OneAtATime {
    struct State;

public:
    // Held for the length of one attempt; the next waiter's turn starts when it goes.
    class Turn {
    public:
        explicit Turn(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Turn(Turn &&other) noexcept = default;
        Turn &operator=(Turn &&other) noexcept;
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        ~Turn() { release(); }

    private:
        void release();
        std::shared_ptr<State> m_state;
    };

    OneAtATime();
    ~OneAtATime();
    OneAtATime(const OneAtATime &) = delete;
    OneAtATime &operator=(const OneAtATime &) = delete;

    // The caller's turn, once every attempt before it ended; nothing when the queue went away.
    QCoro::Task<std::optional<Turn>> take();
    bool busy() const;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vestrel::identity
