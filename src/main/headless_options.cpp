/*
 * Parses the headless command line. A quick raw-argv scan looks for the switch, and a full parse
 * accepts --headless and a port given as --port N or --port=N.
 */
#include "src/main/headless_options.h"

#include <cstring>

namespace vestrel::host {

namespace {
const QString kHeadless = QStringLiteral("--headless");
const QString kPort = QStringLiteral("--port");
} // namespace

bool wantsHeadless(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            return true;
        }
    }
    return false;
}

std::optional<HeadlessOptions> parseHeadlessOptions(const QStringList &arguments, QString &error)
{
    HeadlessOptions options;
    bool headless = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == kHeadless) {
            headless = true;
            continue;
        }
        QString value;
        // A trailing --port with no value falls through to the unknown-option branch.
        if (argument == kPort && i + 1 < arguments.size()) {
            value = arguments[++i];
        } else if (argument.startsWith(kPort + QLatin1Char('='))) {
            value = argument.mid(kPort.size() + 1);
        } else {
            error = QStringLiteral("option inconnue : %1").arg(argument);
            return std::nullopt;
        }
        bool ok = false;
        const uint port = value.toUInt(&ok);
        // toUInt fails on empty or non-numeric text, and 65536 parses but is refused. 0 is kept
        // and means any free port.
        if (!ok || port > 65535) {
            error = QStringLiteral("port invalide : %1").arg(value);
            return std::nullopt;
        }
        // A repeated port overrides the earlier ones.
        options.port = uint16_t(port);
    }
    if (!headless) {
        error = QStringLiteral("option --headless absente");
        return std::nullopt;
    }
    return options;
}

} // namespace vestrel::host
