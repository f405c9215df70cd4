/*
 * Times how long the window stays hidden, on both the wall clock and a monotonic clock, and
 * provides that monotonic clock.
 */
#include "client/app/auto_lock.h"

#include <QElapsedTimer>

namespace vestrel::app {

namespace {

class MonotonicClock final : public Clock {
public:
    MonotonicClock() { m_timer.start(); }
    int64_t nowMs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};

} // namespace

const Clock &monotonicClock()
{
    // The timer starts on the first call, and every later caller shares it.
    static const MonotonicClock clock;
    return clock;
}

bool AutoLock::hidden(int delayS)
{
    // During the grace no mark is taken, so the next shown() finds none and does not lock.
    if (graceRunning())
        return false;
    m_hiddenAt = Mark{m_wall.nowMs(), m_monotonic.nowMs()};
    return delayS == 0;
}

bool AutoLock::shown(int delayS)
{
    const bool grace = graceRunning();
    const std::optional<Mark> mark = std::exchange(m_hiddenAt, std::nullopt);
    if (grace || !mark)
        return false;
    const int64_t delayMs = int64_t(delayS) * 1000;
    // Example: with a delay of 60, 60000 ms is needed; a wall clock set back gives a negative
    // span, but a monotonic span of 61000 still locks.
    return m_wall.nowMs() - mark->wallMs >= delayMs || m_monotonic.nowMs() - mark->monotonicMs >= delayMs;
}

} // namespace vestrel::app
