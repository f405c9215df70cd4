#pragma once

namespace vestrel::bridge {
class BridgeRouter;
}

namespace vestrel::app {

class KillSwitch;
class MigrationWatch;

// The `useApp` operations of the duress account: refreshEmergency, setDuressAlertDelay,
// previewHandoffFollows and applyHandoffFollows.
void registerDuressOperations(bridge::BridgeRouter &router, KillSwitch &killSwitch,
                              MigrationWatch &migrations);

} // namespace vestrel::app
