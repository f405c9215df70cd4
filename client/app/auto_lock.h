#pragma once
#include "client/common/clock.h"

#include <cstdint>
#include <optional>

namespace vestrel::app {

// When the hidden window asks for the code again. The hidden time is measured twice, on the
// wall clock and on a monotonic one, and the delay counts as passed when either says so: a
// wall clock set back must not keep an abandoned session open.
class AutoLock {
public:
    AutoLock(const Clock &wall, const Clock &monotonic) : m_wall(wall), m_monotonic(monotonic) {}

    // The photo picker or camera opened: no auto-lock for two minutes.
    void pickerOpened() { m_graceUntilMs = m_monotonic.nowMs() + kPickerGraceMs; }
    // A file was chosen (or the picker closed): the grace ends shortly after.
    void pickerClosed() { m_graceUntilMs = m_monotonic.nowMs() + kPickerEndGraceMs; }
    bool graceRunning() const { return m_graceUntilMs && m_monotonic.nowMs() < *m_graceUntilMs; }

    // The window was hidden; true when the session should lock at once (delay 0).
    bool hidden(int delayS);
    // The window is visible again; true when it stayed hidden for at least the delay.
    bool shown(int delayS);

    static constexpr int64_t kPickerGraceMs = 120'000;
    static constexpr int64_t kPickerEndGraceMs = 1'600;

private:
    struct Mark {
        int64_t wallMs;
        int64_t monotonicMs;
    };
    const Clock &m_wall;
    const Clock &m_monotonic;
    std::optional<int64_t> m_graceUntilMs;
    std::optional<Mark> m_hiddenAt;
};

// A clock that never goes back: time since the process started.
const Clock &monotonicClock();

} // namespace vestrel::app
