#pragma once
#include "client/bridge/bridge_router.h"

namespace vestrel::i18n {

// The bridge operation through which the desktop page learns the system's preferred languages
// (the page on the web asks its browser instead).
inline constexpr const char *kSystemLanguagesOperation = "i18n.systemLanguages";

// Registers `i18n.systemLanguages` → the system's preferred language tags, most preferred first.
void registerLanguageOperations(bridge::BridgeRouter &router);

} // namespace vestrel::i18n
