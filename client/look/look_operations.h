#pragma once

namespace vestrel::bridge {
class BridgeRouter;
class StateFeed;
} // namespace vestrel::bridge

namespace vestrel::look {

class LookStore;

// Registers look.state, look.setTheme, look.setStyle, look.setAccent, look.setLang,
// look.setSystemTheme, look.setLayout and look.setSounds, and sends every change of the look
// to the page through `feed`.
void registerLookOperations(bridge::BridgeRouter &router, LookStore &look, bridge::StateFeed &feed);

} // namespace vestrel::look
