#pragma once
#include <cstdint>

namespace vestrel {

// Time as the stores see it. Injected everywhere so tests can move it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t nowMs() const = 0;
    // Whole seconds, always the floor of the millisecond time.
    int64_t nowS() const { return nowMs() / 1000; }
};

class SystemClock final : public Clock {
public:
    int64_t nowMs() const override;
};

// The process-wide real clock.
const Clock &systemClock();

// A clock that only moves when told to; for tests and simulations.
class ManualClock final : public Clock {
public:
    explicit ManualClock(int64_t startMs = 1'700'000'000'000) : m_ms(startMs) {}
    int64_t nowMs() const override { return m_ms; }
    void setMs(int64_t ms) { m_ms = ms; }
    void advanceMs(int64_t ms) { m_ms += ms; }

private:
    int64_t m_ms;
};

} // namespace vestrel
