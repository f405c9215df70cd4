#pragma once
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace vestrel::host {

// The page is served from the program itself under vestrel://app/…, a secure local origin.
inline constexpr const char *kAppScheme = "vestrel";
inline const QUrl kAppEntryUrl = QUrl(QStringLiteral("vestrel://app/index.html"));

// Must run before the application object exists.
void registerAppScheme();

// Answers vestrel://app/<path> from the embedded page resources; nothing is read from disk.
class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override;
};

// The embedded resource behind an address of the page, or an empty text when there is none.
QString appResourcePath(const QUrl &url);

} // namespace vestrel::host
