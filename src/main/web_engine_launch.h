#pragma once
#include <QByteArray>
#include <QString>

namespace vestrel::host {

// What the web view needs in the process environment before it starts.
struct WebEngineLaunch {
    // The value for $QTWEBENGINE_CHROMIUM_FLAGS.
    QByteArray flags;
    // Set $QTWEBENGINE_DISABLE_SANDBOX=1: the web engine refuses to start as root with its
    // sandbox on, and would leave the window to die with one line on standard error.
    bool disableSandbox = false;
    // Said on standard error before the window opens; empty when there is nothing to say.
    QString warning;
};

// The sandbox the web engine keeps for its page processes cannot work for the superuser, so a
// program started as root runs the page without it, and says so.
inline constexpr const char *kRootWarning =
    "Attention : Vestrel tourne en administrateur (root) ; le bac à sable du moteur web est "
    "désactivé. Lance-le plutôt depuis un compte ordinaire.";

// `flags` are the web-engine flags decided so far (proxy, network hygiene); `asRoot` whether the
// process runs as the superuser; `sandboxOff` whether $QTWEBENGINE_DISABLE_SANDBOX is already set.
WebEngineLaunch webEngineLaunch(const QByteArray &flags, bool asRoot, bool sandboxOff);

// The same, read from this process (its user and environment).
WebEngineLaunch webEngineLaunchHere(const QByteArray &flags);

// The line written when the page cannot be shown: the start-up failure text and why.
QString webViewFailure(const QString &reason);

} // namespace vestrel::host
