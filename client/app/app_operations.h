#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vestrel::bridge {
class BridgeRouter;
class StateFeed;
} // namespace vestrel::bridge

namespace vestrel::app {

class AppStore;

// Registers the `useApp` operations (state, boot, onboarding, codes, unlock, lock, tab, lock
// delay, visibility) and sends every change of the store to the page through `feed`.
void registerAppOperations(bridge::BridgeRouter &router, AppStore &app, bridge::StateFeed &feed);

// While the lock screen shows: nothing for the operations it needs (its own, the look and
// language, the emptied stores' state, the host's commands), else the one refusal of them all
// ("coffre verrouillé").
std::optional<std::string> lockedRefusal(std::string_view op);

} // namespace vestrel::app
