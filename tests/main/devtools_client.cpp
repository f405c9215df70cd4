/*
 * Talks to the web engine's remote-debugging endpoint on 127.0.0.1. An HTTP listing at /json finds
 * a page target and keeps its WebSocket address in m_socketUrl. Each evaluate or browser command
 * then opens a fresh WebSocket, sends one command with a new id, and waits for the reply carrying
 * that id. waitForPage has to succeed before evaluate, which returns nothing while the kept
 * address is invalid. Every wait spins a local event loop bounded by a timer or deadline, so calls
 * block the caller while Qt events still run.
 */
#include "devtools_client.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <QWebSocket>

namespace {

// Cap on how much of a listing reply is read. A larger reply is cut short, fails to parse, and so
// counts as no listing.
constexpr qint64 kMaxListingBytes = 1024 * 1024;

// One JSON document from the debugging server's listing, bounded in time and size.
std::optional<QJsonDocument> fetchListing(quint16 port, const QString &path)
{
    QNetworkAccessManager manager;
    // No proxy, so a system proxy setting cannot intercept requests to the local port.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    // A transfer that stalls for 3000 ms ends with an error. That error still emits finished, so
    // the loop below always returns.
    request.setTransferTimeout(3000);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        return std::nullopt;
    }
    return QJsonDocument::fromJson(reply->read(kMaxListingBytes));
}

std::optional<QJsonArray> fetchTargets(quint16 port)
{
    const auto document = fetchListing(port, QStringLiteral("/json"));
    // Only an array is accepted as a target list. Anything else gives nothing, and the caller
    // polls again.
    return document && document->isArray() ? std::optional(document->array()) : std::nullopt;
}

} // namespace

bool DevToolsClient::waitForPage(const QString &urlPrefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Polls every 250 ms until the deadline. The first page target whose address starts with the
    // prefix ends the wait, even if its socket address turns out invalid.
    while (!deadline.hasExpired()) {
        if (auto targets = fetchTargets(m_port)) {
            for (const QJsonValue &target : *targets) {
                const QJsonObject object = target.toObject();
                if (object.value("type").toString() == "page" &&
                    object.value("url").toString().startsWith(urlPrefix)) {
                    m_socketUrl = QUrl(object.value("webSocketDebuggerUrl").toString());
                    return m_socketUrl.isValid();
                }
            }
        }
        QEventLoop loop;
        QTimer::singleShot(250, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return false;
}

std::optional<QJsonValue> DevToolsClient::evaluate(const QString &expression, int timeoutMs)
{
    if (!m_socketUrl.isValid()) {
        return std::nullopt;
    }
    QJsonObject params{{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}};
    auto answer = send(m_socketUrl, "Runtime.evaluate", params, timeoutMs);
    // exceptionDetails means the expression threw or its promise was rejected, and that is
    // reported as nothing.
    if (!answer || answer->toObject().contains("exceptionDetails")) {
        return std::nullopt;
    }
    // With returnByValue, the value sits in result.result.value. A result without a value yields
    // an undefined QJsonValue, not nothing.
    return answer->toObject().value("result").toObject().value("value");
}

std::optional<QJsonValue> DevToolsClient::browserCommand(const QString &method, int timeoutMs)
{
    // Browser-level commands go to the socket address in /json/version, not to the page's own
    // address.
    const auto version = fetchListing(m_port, QStringLiteral("/json/version"));
    if (!version) {
        return std::nullopt;
    }
    const QUrl browserUrl(version->object().value("webSocketDebuggerUrl").toString());
    if (!browserUrl.isValid() || browserUrl.isEmpty()) {
        return std::nullopt;
    }
    return send(browserUrl, method, {}, timeoutMs);
}

std::optional<QJsonValue> DevToolsClient::send(const QUrl &socketUrl, const QString &method,
                                               const QJsonObject &params, int timeoutMs)
{
    QWebSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    // Incoming messages are capped at 4 MiB.
    socket.setMaxAllowedIncomingMessageSize(4 * 1024 * 1024);
    // The command is matched to its reply by id. Ids increase per client, and messages with any
    // other id are ignored.
    const int id = m_nextId++;
    std::optional<QJsonValue> result;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    // The command is sent only once the socket reports it is connected.
    QObject::connect(&socket, &QWebSocket::connected, &socket, [&] {
        QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString &text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.value("id").toInt() != id) {
            return;
        }
        // A reply with this id but no result, such as an error reply, still ends the wait with the
        // result left empty.
        if (message.contains("result")) {
            result = message.value("result");
        }
        loop.quit();
    });
    // The timer starts before the socket opens, so a connection that never completes also ends the
    // wait. A disconnect ends it as well.
    timeout.start(timeoutMs);
    socket.open(socketUrl);
    loop.exec();
    socket.abort();
    return result;
}

bool DevToolsClient::waitFor(const QString &expression, const QJsonValue &expected, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Each attempt is bounded to 5000 ms, with 200 ms between attempts. QJsonValue equality
        // includes the type, so the string "1" and the number 1 do not match.
        auto value = evaluate(expression, 5000);
        if (value && *value == expected) {
            return true;
        }
        QEventLoop loop;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return false;
}
