#pragma once

class QWidget;

namespace vestrel::app {
class ProfileCore;
}
namespace vestrel::bridge {
class BridgeRouter;
}

namespace vestrel::host {

// `people.pickPicture`: the program's own file dialog for a profile photo. The chosen file is
// the only path the core will then read as a picture; the answer is that path, or null when the
// dialog was closed without a choice. While the dialog is open the auto-lock waits.
void registerPicturePicker(bridge::BridgeRouter &router, app::ProfileCore &core, QWidget *parent);

} // namespace vestrel::host
