#pragma once
#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <map>
#include <optional>

namespace vestrel::host {

// The page is served from the program itself under vestrel://app/…, a secure local origin.
inline constexpr const char *kAppScheme = "vestrel";
inline const QUrl kAppEntryUrl = QUrl(QStringLiteral("vestrel://app/index.html"));

// Must run before the application object exists.
void registerAppScheme();

// Answers vestrel://app/<path> from the embedded page resources; nothing is read from disk.
// Generated files (boot.js) are made afresh at each request.
class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override;
    // `path` as in the address: "/boot.js".
    void setGeneratedFile(const QString &path, std::function<QByteArray()> make);
    // Page files the core makes on demand (identicons), asked by name ("identicon-….png").
    void setFileSource(std::function<std::optional<QByteArray>(const QString &name)> source)
    {
        m_fileSource = std::move(source);
    }

private:
    std::map<QString, std::function<QByteArray()>> m_generated;
    std::function<std::optional<QByteArray>(const QString &)> m_fileSource;
};

// The embedded resource behind an address of the page, or an empty text when there is none.
QString appResourcePath(const QUrl &url);

} // namespace vestrel::host
