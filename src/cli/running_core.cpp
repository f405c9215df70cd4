/*
 * Opens a profile's core for the account commands: it builds options from --data, --endpoints and
 * --relay, reads a code line only with --pin-stdin, unlocks, and starts every service. It then
 * checks `ready` every 50 ms until it holds or 30 s have passed. waitMs provides these pauses
 * without stopping the event loop, and secondsOption reads how long a command listens.
 */
#include "src/cli/running_core.h"

#include "client/app/app_services.h"
#include "client/app/profile_core.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

namespace vestrel::cli {
namespace {

constexpr int kLoadLimitMs = 30'000;
// 30000 / 50 allows at most 600 waits before the final check.
constexpr int kStepMs = 50;

} // namespace

QCoro::Task<void> waitMs(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

int secondsOption(const Args &args)
{
    const auto value = args.option("seconds");
    if (!value)
        return 0;
    try {
        size_t used = 0;
        const long n = std::stol(*value, &used);
        // "90" gives 90. "90s" fails because used is 2 rather than 3, and 86401 is out of range.
        if (used != value->size() || n < 0 || n > 86'400)
            throw std::invalid_argument("seconds");
        return int(n);
    } catch (const std::exception &) {
        throw CliError("--seconds expects a whole number from 0 to 86400");
    }
}

QCoro::Task<std::unique_ptr<app::ProfileCore>>
openRunningCore(const Args &args, std::function<bool(app::ProfileCore &)> ready, std::string notLoaded)
{
    app::AccountOptions options;
    options.dataFolder = profileFolder(args);
    options.endpointsFile = args.option("endpoints");
    if (auto relays = args.option("relay"))
        options.relays = splitList(*relays);
    auto core = std::make_unique<app::ProfileCore>(std::move(options));
    std::optional<std::string> code;
    // The code line is read before unlocking. Without --pin-stdin, unlock receives no code.
    if (args.flag("pin-stdin"))
        code = readCodeLine();
    co_await core->account().unlock(std::move(code));
    core->services().startAll();
    for (int waited = 0; !ready(*core) && waited < kLoadLimitMs; waited += kStepMs)
        co_await waitMs(kStepMs);
    // ready is checked once more after the loop, so a core that becomes ready during the last wait
    // still succeeds.
    if (!ready(*core))
        throw CliError(notLoaded);
    co_return core;
}

} // namespace vestrel::cli
