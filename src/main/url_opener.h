#pragma once
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace vestrel::host {

// How a link reaches the user's default browser: a program started directly (no shell) with
// fixed arguments followed by the link. $VESTREL_URL_OPENER names another program to use
// instead (tests point it at a recorder, so no browser ever opens).
struct UrlOpener {
    QString program;
    QStringList leadingArguments;
};

UrlOpener defaultUrlOpener();

// Starts the opener without waiting for it. Returns the system's error text when it could not
// be started.
std::optional<std::string> openWithOpener(const UrlOpener &opener, const std::string &url);

} // namespace vestrel::host
