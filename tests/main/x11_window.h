#pragma once
#include <QString>

// Talks to the X display the tests run on (Xvfb), as a window manager or a user would.
namespace x11 {

// Sends WM_DELETE_WINDOW to every shown top-level window titled `title`, as the close button does.
// Returns how many windows were asked.
int requestClose(const QString &title);
// True when a window titled `title` is mapped (shown).
bool isMapped(const QString &title);

} // namespace x11
