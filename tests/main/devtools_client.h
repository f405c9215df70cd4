#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

// Drives a page of a running program through the web engine's remote-debugging port
// (QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:PORT): finds the page target, then sends
// Runtime.evaluate over its WebSocket. Every wait is bounded.
class DevToolsClient {
public:
    explicit DevToolsClient(quint16 port) : m_port(port) {}

    // Waits until a page whose address starts with `urlPrefix` is listed; true when found.
    bool waitForPage(const QString &urlPrefix, int timeoutMs);
    // Evaluates an expression (promises are awaited) and returns its value, or nothing on failure.
    std::optional<QJsonValue> evaluate(const QString &expression, int timeoutMs = 15000);
    // Sends one command to the browser itself (not a page) and returns its result object.
    std::optional<QJsonValue> browserCommand(const QString &method, int timeoutMs = 15000);
    // Polls an expression until it yields `expected`.
    bool waitFor(const QString &expression, const QJsonValue &expected, int timeoutMs);

private:
    std::optional<QJsonValue> send(const QUrl &socketUrl, const QString &method, const QJsonObject &params,
                                   int timeoutMs);

    quint16 m_port;
    QUrl m_socketUrl;
    int m_nextId = 1;
};
