/*
 * Serves the page under the program's own scheme. registerAppScheme declares the scheme before the
 * application exists. The handler answers each GET by trying, in order, a generated file
 * registered for the exact path, then a name the file source can make, then an embedded resource
 * found by appResourcePath, and fails with UrlNotFound when none applies. Every reply is an
 * in-memory buffer owned by the job and typed by mimeTypeFor.
 */
#include "src/main/window/app_scheme.h"

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace vestrel::host {

namespace {

QByteArray mimeTypeFor(const QString &path)
{
    // Common page types are named directly so they do not depend on the system's MIME database;
    // other extensions fall back to it, matched by file name only.
    if (path.endsWith(QLatin1String(".html"))) {
        return "text/html";
    }
    if (path.endsWith(QLatin1String(".js"))) {
        return "text/javascript";
    }
    if (path.endsWith(QLatin1String(".css"))) {
        return "text/css";
    }
    if (path.endsWith(QLatin1String(".json"))) {
        return "application/json";
    }
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1();
}

} // namespace

void registerAppScheme()
{
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QString appResourcePath(const QUrl &url)
{
    if (url.scheme() != QLatin1String(kAppScheme) || url.host() != QLatin1String("app")) {
        return {};
    }
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty() || path == QLatin1String("/")) {
        path = QStringLiteral("/index.html");
    }
    // Any ".." in the decoded path is refused, even inside a name like "a..b.css", so
    // percent-encoded dots cannot reach outside ":/app".
    if (path.contains(QLatin1String("..")) || !path.startsWith(QLatin1Char('/'))) {
        return {};
    }
    // The web channel's client script ships inside Qt; the page loads it from its own origin.
    if (path == QLatin1String("/qwebchannel.js")) {
        return QStringLiteral(":/qtwebchannel/qwebchannel.js");
    }
    const QString resource = QStringLiteral(":/app") + path;
    return QFile::exists(resource) ? resource : QString();
}

void AppSchemeHandler::setGeneratedFile(const QString &path, std::function<QByteArray()> make)
{
    m_generated[path] = std::move(make);
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    // Any method other than GET is denied before the address is even looked at.
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QUrl url = job->requestUrl();
    if (url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String("app")) {
        // Generated files match the decoded path exactly; a query such as "/boot.js?x=1" still
        // matches, because the query is not part of the path.
        if (auto generated = m_generated.find(url.path(QUrl::FullyDecoded)); generated != m_generated.end()) {
            auto *buffer = new QBuffer(job); // owned by the job
            buffer->setData(generated->second());
            buffer->open(QIODevice::ReadOnly);
            job->reply(mimeTypeFor(generated->first), buffer);
            return;
        }
    }
    if (m_fileSource && url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String("app")) {
        const QString path = url.path(QUrl::FullyDecoded);
        // Only a single path segment reaches the file source: "/identicon-a.png" goes in as
        // "identicon-a.png", while "/x/y.png", or a name the source returns nothing for, falls
        // through to the embedded resources.
        if (path.startsWith(QLatin1Char('/')) && !path.mid(1).contains(QLatin1Char('/'))) {
            if (const std::optional<QByteArray> made = m_fileSource(path.mid(1))) {
                auto *buffer = new QBuffer(job); // owned by the job
                buffer->setData(*made);
                buffer->open(QIODevice::ReadOnly);
                job->reply(mimeTypeFor(path), buffer);
                return;
            }
        }
    }
    const QString resource = appResourcePath(url);
    QFile file(resource);
    // An empty resource name and an unreadable resource both fail with UrlNotFound.
    if (resource.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *buffer = new QBuffer(job); // owned by the job
    buffer->setData(file.readAll());
    buffer->open(QIODevice::ReadOnly);
    job->reply(mimeTypeFor(resource), buffer);
}

} // namespace vestrel::host
