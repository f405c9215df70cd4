#pragma once
#include <QObject>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace vestrel::relays {

// A one-shot signal that a coroutine can wait on while callbacks fill in a result. The waiting
// side owns it (usually through a shared state), so it outlives every callback that may settle it.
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

} // namespace vestrel::relays
