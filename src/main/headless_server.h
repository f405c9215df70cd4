#pragma once
#include "client/bridge/bridge_router.h"
#include "src/main/http_request_head.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocketServer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QTcpSocket;
class QWebSocket;

namespace vestrel::host {

// The headless mode's one port on 127.0.0.1: the page's files over HTTP, and the bridge as a
// WebSocket at /bridge. The bridge admits only a request that carries this run's token and
// comes from the page's own origin; the page files carry nothing secret and are served to any
// request addressed to this host and port.
class HeadlessServer : public QObject {
    Q_OBJECT
public:
    // `pageFolder` holds the page's files (index.html, app.js, …), usually the embedded ":/app".
    HeadlessServer(bridge::BridgeRouter &router, QString pageFolder, QObject *parent = nullptr);
    ~HeadlessServer() override;

    // Listens on 127.0.0.1 only; 0 picks a free port.
    bool listen(uint16_t port);
    uint16_t port() const;
    const QString &token() const { return m_token; }
    // The address to open: http://127.0.0.1:N/#token=…
    QUrl pageUrl() const;
    // A page file made at each request instead of read from the folder (boot.js).
    void setGeneratedFile(const QString &name, std::function<QByteArray()> make);
    // Page files the core makes on demand (identicons), asked by name before the folder is.
    void setFileSource(std::function<std::optional<QByteArray>(const QString &name)> source);

    // How long a client may take to send its request head.
    static constexpr int kRequestTimeoutMs = 10'000;

private:
    void acceptConnection();
    void inspect(QTcpSocket *socket);
    void answerPage(QTcpSocket *socket, const HttpRequestHead &request);
    bool mayOpenBridge(const HttpRequestHead &request) const;
    bool isOwnHost(const QByteArray &host) const;
    bool isOwnOrigin(const QByteArray &origin) const;
    bool hasToken(const QUrl &target) const;
    void adoptBridgeClient();
    void broadcast(const QString &message);

    bridge::BridgeRouter &m_router;
    QString m_pageFolder;
    QString m_token;
    QTcpServer m_listener;
    QWebSocketServer m_sockets;
    std::vector<QPointer<QWebSocket>> m_clients;
    std::map<QString, std::function<QByteArray()>> m_generated;
    std::function<std::optional<QByteArray>(const QString &)> m_fileSource;
};

// Sends a complete HTTP answer and closes the connection once it is written.
void sendHttpAnswer(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &type,
                    const QByteArray &body, bool headOnly = false);

} // namespace vestrel::host
