#pragma once
#include <string>

namespace vestrel::store {
class Preferences;
}

namespace vestrel::look {

// The start-up script the host serves beside the page as boot.js: the stored theme, style,
// language and cached accent variables, as they are, for the page to paint before anything
// is drawn:  window.vestrelBoot={"theme":…,"style":…,"lang":…,"boot":{"style":…,"vars":{…}}};
std::string bootScript(const store::Preferences &prefs);

} // namespace vestrel::look
