#pragma once

namespace vestrel::bridge {
class BridgeRouter;
class StateFeed;
} // namespace vestrel::bridge

namespace vestrel::app {

class AppStore;

// Registers the `useApp` operations (state, boot, onboarding, codes, unlock, lock, tab, lock
// delay, visibility) and sends every change of the store to the page through `feed`.
void registerAppOperations(bridge::BridgeRouter &router, AppStore &app, bridge::StateFeed &feed);

} // namespace vestrel::app
