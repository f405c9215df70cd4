#pragma once
// A profile's core as the commands that act on one account need it: unlocked (its code read with
// --pin-stdin), the application's services running, and what the command reads loaded.
#include "src/cli/cli.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace vestrel::app {
class ProfileCore;
}

namespace vestrel::cli {

// Lifetime: the command owns the core it opens and awaits every step; nothing here outlives the
// command's own coroutine.
// A pause of the command that leaves the event loop running.
QCoro::Task<void> waitMs(int ms);
// --seconds N (0 to 86400, 0 when absent): how long a command listens before it answers.
int secondsOption(const Args &args);

// Waits at most 30 s for `ready`; past that, fails with `notLoaded`.
QCoro::Task<std::unique_ptr<app::ProfileCore>>
openRunningCore(const Args &args, std::function<bool(app::ProfileCore &)> ready, std::string notLoaded);

} // namespace vestrel::cli
