/*
 * Registers six `useApp` bridge operations that forward to KillSwitch and MigrationWatch. The
 * synchronous operations, and refreshEmergency, answer null; the other asynchronous ones answer
 * with what the call yields.
 */
#include "client/app/duress_operations.h"

#include "client/app/kill_switch.h"
#include "client/app/migration_watch.h"
#include "client/bridge/bridge_args.h"
#include "client/bridge/bridge_router.h"

namespace vestrel::app {

namespace {

using bridge::Json;

} // namespace

void registerDuressOperations(bridge::BridgeRouter &router, KillSwitch &killSwitch,
                              MigrationWatch &migrations)
{
    router.addAsync("useApp.refreshEmergency", [&killSwitch](Json) -> QCoro::Task<Json> {
        co_await killSwitch.refreshEmergency();
        co_return Json(nullptr);
    });
    router.add("useApp.setDuressAlertDelay", [&killSwitch](const Json &args) {
        // setDuressAlertDelay's boolean result is discarded, so the answer is null even when no
        // record was prepared.
        killSwitch.setDuressAlertDelay(bridge::integerArg(args, "seconds"));
        return Json(nullptr);
    });
    router.addAsync("useApp.previewHandoffFollows", [&migrations](Json args) -> QCoro::Task<Json> {
        const auto keys = co_await migrations.previewHandoffFollows(bridge::stringArg(args, "pubkey"));
        // An absent result answers null, which stays distinct from an empty list of keys.
        co_return keys ? Json(*keys) : Json(nullptr);
    });
    router.addAsync("useApp.followSuccessor", [&migrations](Json args) -> QCoro::Task<Json> {
        co_return Json(co_await migrations.followSuccessor(bridge::stringArg(args, "from")));
    });
    router.add("useApp.dismissSuccessor", [&migrations](const Json &args) {
        migrations.dismissSuccessor(bridge::stringArg(args, "from"));
        return Json(nullptr);
    });
    router.addAsync("useApp.applyHandoffFollows", [&migrations](Json args) -> QCoro::Task<Json> {
        // The keys are read from the arguments before the asynchronous call starts.
        auto keys = bridge::stringsArg(args, "keys");
        co_return Json(co_await migrations.applyHandoffFollows(std::move(keys)));
    });
}

} // namespace vestrel::app
