#pragma once
#include <QIcon>

namespace vestrel::host {

// The program's icon for the window and the tray, drawn at the sizes the desktop asks for.
QIcon appIcon();

} // namespace vestrel::host
