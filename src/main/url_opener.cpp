/*
 * Picks the program that hands links to the default browser and starts it detached, with the link
 * as its last argument. All of its standard streams are tied to the null device, so it neither
 * waits on nor writes to this program's terminal.
 */
#include "src/main/url_opener.h"

#include <QProcess>
#include <QtGlobal>

namespace vestrel::host {

UrlOpener defaultUrlOpener()
{
    const QString configured = qEnvironmentVariable("VESTREL_URL_OPENER");
    if (!configured.isEmpty()) {
        return {configured, {}};
    }
#if defined(Q_OS_WIN)
    return {QStringLiteral("rundll32"), {QStringLiteral("url.dll,FileProtocolHandler")}};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("open"), {}};
#else
    return {QStringLiteral("xdg-open"), {}};
#endif
}

std::optional<std::string> openWithOpener(const UrlOpener &opener, const std::string &url)
{
    QProcess process;
    process.setProgram(opener.program);
    // The link travels as a single argument, never parsed by a shell.
    process.setArguments(QStringList(opener.leadingArguments) << QString::fromStdString(url));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        return process.errorString().toStdString();
    }
    return std::nullopt;
}

} // namespace vestrel::host
