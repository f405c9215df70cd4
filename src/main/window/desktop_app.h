#pragma once

namespace vestrel::host {

// The desktop program: single instance, ghost decision, window, relay, tray, event loop.
// Returns the process exit code.
int runDesktop(int argc, char **argv);

} // namespace vestrel::host
