#pragma once
#include <mutex>

namespace vestrel::host {

// A status record shared by the host commands and a background task. The lock is held only to
// copy or replace fields, never across a wait.
template <typename Status> class LockedState {
public:
    Status snapshot() const
    {
        std::lock_guard lock(m_mutex);
        return m_status;
    }
    template <typename F> void update(F &&change)
    {
        std::lock_guard lock(m_mutex);
        change(m_status);
    }

private:
    mutable std::mutex m_mutex;
    Status m_status;
};

} // namespace vestrel::host
