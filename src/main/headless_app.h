#pragma once

namespace vestrel::host {

// `vestrel --headless [--port N]`: runs the core without a window and serves the page and the
// bridge on 127.0.0.1. Prints the address to open, with this run's token, once.
int runHeadless(int argc, char **argv);

} // namespace vestrel::host
