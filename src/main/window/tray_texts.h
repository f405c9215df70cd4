#pragma once
#include "src/main/window/tray.h"

namespace vestrel::store {
class Preferences;
}

namespace vestrel::host {

// The tray's texts from the catalogues, in the language chosen in the preferences (else the
// system's).
TrayTexts trayTexts(const store::Preferences &prefs, bool ghostAtStart);

} // namespace vestrel::host
