#pragma once
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vestrel::host {

// `vestrel --headless [--port N]`: the core without a window, its page served on 127.0.0.1.
struct HeadlessOptions {
    // 0 lets the system pick a free port.
    uint16_t port = 0;
};

// True when the command line asks for the headless mode.
bool wantsHeadless(int argc, char **argv);

// Reads the arguments after the program name. Unknown options or a bad port give nothing and
// an error text.
std::optional<HeadlessOptions> parseHeadlessOptions(const QStringList &arguments, QString &error);

} // namespace vestrel::host
