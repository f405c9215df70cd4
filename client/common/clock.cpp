/*
 * Supplies the real wall clock as milliseconds since the Unix epoch.
 */
#include "client/common/clock.h"

#include <chrono>

namespace vestrel {

int64_t SystemClock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

const Clock &systemClock()
{
    // Built on first use and shared by every caller.
    static const SystemClock clock;
    return clock;
}

} // namespace vestrel
