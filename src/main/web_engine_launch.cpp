/*
 * Works out the web engine's environment. webEngineLaunch depends only on its inputs, and
 * webEngineLaunchHere fills those inputs from the effective user id and the environment.
 */
#include "src/main/web_engine_launch.h"

#include "src/main/app_identity.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <unistd.h>

namespace vestrel::host {

namespace {
constexpr const char *kNoSandbox = "--no-sandbox";

bool hasFlag(const QByteArray &flags, const QByteArray &flag)
{
    // simplified() collapses runs of whitespace so the split is clean: " --a  --no-sandbox " gives
    // "--a" and "--no-sandbox".
    const QList<QByteArray> words = flags.simplified().split(' ');
    return words.contains(flag);
}
} // namespace

WebEngineLaunch webEngineLaunch(const QByteArray &flags, bool asRoot, bool sandboxOff)
{
    WebEngineLaunch launch;
    launch.flags = flags.trimmed();
    if (!asRoot)
        return launch;
    if (!hasFlag(launch.flags, kNoSandbox))
        launch.flags += QByteArray(launch.flags.isEmpty() ? "" : " ") + kNoSandbox;
    // When the variable is already set there is nothing to set, so disableSandbox stays false; the
    // warning is given either way.
    launch.disableSandbox = !sandboxOff;
    launch.warning = QString::fromUtf8(kRootWarning);
    return launch;
}

WebEngineLaunch webEngineLaunchHere(const QByteArray &flags)
{
    return webEngineLaunch(flags, ::geteuid() == 0, qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
}

QString webViewFailure(const QString &reason)
{
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(kStartFailure), reason);
}

} // namespace vestrel::host
