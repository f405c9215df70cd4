/*
 * Serves the headless page and the bridge on one loopback port. Each accepted TCP connection is
 * peeked until its request head is complete. A WebSocket upgrade to /bridge that passes the host,
 * origin and token checks is handed untouched to the WebSocket server; anything else gets one HTTP
 * answer and is closed. Admitted clients are checked again and kept in m_clients. Their texts go
 * to the router, whose answers return to the sender and whose pushed events go to every client.
 * Page files come from generated entries first, then the file source, then the page folder.
 */
#include "src/main/headless_server.h"

#include "client/common/bytes.h"
#include "client/common/crypto.h"
#include "client/common/hex.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace vestrel::host {

namespace {

constexpr const char *kBridgePath = "/bridge";
// The page's files are small; none comes near this.
constexpr qint64 kMaxPageFileBytes = 32 * 1024 * 1024;

// The type is chosen from the lower-cased suffix only, so app.JS is served as JavaScript and an
// unknown suffix as octet-stream.
QByteArray contentType(const QString &name)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("html")) {
        return "text/html; charset=utf-8";
    }
    if (suffix == QLatin1String("js") || suffix == QLatin1String("mjs")) {
        return "text/javascript; charset=utf-8";
    }
    if (suffix == QLatin1String("css")) {
        return "text/css; charset=utf-8";
    }
    if (suffix == QLatin1String("json") || suffix == QLatin1String("webmanifest")) {
        return "application/json; charset=utf-8";
    }
    if (suffix == QLatin1String("svg")) {
        return "image/svg+xml";
    }
    if (suffix == QLatin1String("png")) {
        return "image/png";
    }
    if (suffix == QLatin1String("woff2")) {
        return "font/woff2";
    }
    if (suffix == QLatin1String("webp")) {
        return "image/webp";
    }
    if (suffix == QLatin1String("webm")) {
        return "video/webm";
    }
    if (suffix == QLatin1String("mp4")) {
        return "video/mp4";
    }
    if (suffix == QLatin1String("ogg")) {
        return "audio/ogg";
    }
    if (suffix == QLatin1String("mp3")) {
        return "audio/mpeg";
    }
    return "application/octet-stream";
}

// A page file is named by one plain path segment; nothing can climb out of the page folder.
QString pageFileName(const QString &path)
{
    if (path == QLatin1String("/")) {
        return QStringLiteral("index.html");
    }
    // The first character may not be a dot, no slash may follow the leading one, and a name has at
    // most 100 characters. "/app.js" gives "app.js", while "/a/b" or "/.." gives an empty name,
    // which answerPage answers as not found.
    static const QRegularExpression plain(QStringLiteral("^/([A-Za-z0-9_-][A-Za-z0-9._-]{0,99})$"));
    const QRegularExpressionMatch match = plain.match(path);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool sameText(const QString &a, const QString &b)
{
    const QByteArray left = a.toUtf8();
    const QByteArray right = b.toUtf8();
    // equalConstantTime takes one length, so unequal sizes are refused before it runs; only the
    // content comparison is constant-time.
    return left.size() == right.size() &&
           equalConstantTime(reinterpret_cast<const uint8_t *>(left.constData()),
                             reinterpret_cast<const uint8_t *>(right.constData()), size_t(left.size()));
}

} // namespace

void sendHttpAnswer(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &type,
                    const QByteArray &body, bool headOnly)
{
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    answer += "Content-Type: " + type + "\r\n";
    // Content-Length is the body's size even for HEAD, which sends the headers alone.
    answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    answer += "Cache-Control: no-store\r\n";
    answer += "X-Content-Type-Options: nosniff\r\n";
    answer += "X-Frame-Options: DENY\r\n";
    answer += "Referrer-Policy: no-referrer\r\n";
    answer += "Connection: close\r\n\r\n";
    if (!headOnly) {
        answer += body;
    }
    socket->write(answer);
    // disconnectFromHost waits for the written bytes to go out before closing.
    socket->disconnectFromHost();
}

HeadlessServer::HeadlessServer(bridge::BridgeRouter &router, QString pageFolder, QObject *parent)
    : QObject(parent), m_router(router), m_pageFolder(std::move(pageFolder)),
      m_token(QString::fromStdString(toHex(randomBytes32()))),
      m_sockets(QStringLiteral("Vestrel"), QWebSocketServer::NonSecureMode)
{
    // The WebSocket handshake gets the same time limit as a plain request head.
    m_sockets.setHandshakeTimeout(std::chrono::milliseconds(kRequestTimeoutMs));
    connect(&m_listener, &QTcpServer::newConnection, this, &HeadlessServer::acceptConnection);
    connect(&m_sockets, &QWebSocketServer::newConnection, this, &HeadlessServer::adoptBridgeClient);
    connect(&m_router, &bridge::BridgeRouter::pushed, this, &HeadlessServer::broadcast);
}

HeadlessServer::~HeadlessServer()
{
    // QPointer turns null for clients already deleted, so only live ones are aborted.
    for (const QPointer<QWebSocket> &client : m_clients) {
        if (client) {
            client->abort();
        }
    }
}

bool HeadlessServer::listen(uint16_t port)
{
    return m_listener.listen(QHostAddress::LocalHost, port);
}

uint16_t HeadlessServer::port() const
{
    return m_listener.serverPort();
}

QUrl HeadlessServer::pageUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    url.setPath(QStringLiteral("/"));
    // The token rides in the fragment, which browsers do not send, so plain page requests never
    // carry it.
    url.setFragment(QStringLiteral("token=") + m_token);
    return url;
}

void HeadlessServer::acceptConnection()
{
    while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
        // The socket deletes itself on disconnect; inspect removes this hook again when the socket
        // goes to the WebSocket server.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its request is dropped; one handed to the bridge is
        // no longer this timer's business.
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] {
            if (socket->property("vestrelInspected").toBool()) {
                return;
            }
            socket->abort();
        });
        // inspect runs on every readyRead, because a head may arrive over several reads.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { inspect(socket); });
    }
}

void HeadlessServer::inspect(QTcpSocket *socket)
{
    if (socket->property("vestrelInspected").toBool()) {
        return;
    }
    // Peek, so that a bridge request reaches the WebSocket handshake untouched.
    const QByteArray bytes = socket->peek(kMaxRequestHeadBytes);
    const std::optional<qsizetype> headLength = requestHeadLength(bytes);
    // With no complete head yet, only a peek that already fills kMaxRequestHeadBytes is refused; a
    // shorter one waits for the next readyRead.
    if (!headLength) {
        if (bytes.size() >= kMaxRequestHeadBytes) {
            socket->setProperty("vestrelInspected", true);
            socket->readAll();
            sendHttpAnswer(socket, 431, "Request Header Fields Too Large", "text/plain", "");
        }
        return;
    }
    socket->setProperty("vestrelInspected", true);
    // The property and the removed readyRead hook stop inspect from handling this socket again,
    // whichever branch follows.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

    const std::optional<HttpRequestHead> request = parseRequestHead(bytes.left(*headLength));
    const bool toBridge = request && request->target.path() == QLatin1String(kBridgePath);
    if (toBridge && isOwnHost(request->host) && mayOpenBridge(*request)) {
        // The delete-on-disconnect hook is removed before the socket is handed to the WebSocket
        // server.
        disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        m_sockets.handleConnection(socket);
        return;
    }
    // Everything else is answered over plain HTTP, once its head has been taken off the wire.
    socket->read(*headLength);
    if (!request) {
        sendHttpAnswer(socket, 400, "Bad Request", "text/plain", "");
    } else if (toBridge || !isOwnHost(request->host)) {
        sendHttpAnswer(socket, 403, "Forbidden", "text/plain", "");
    } else {
        answerPage(socket, *request);
    }
}

void HeadlessServer::setGeneratedFile(const QString &name, std::function<QByteArray()> make)
{
    // A later call with the same name replaces the earlier maker.
    m_generated[name] = std::move(make);
}

void HeadlessServer::setFileSource(std::function<std::optional<QByteArray>(const QString &name)> source)
{
    m_fileSource = std::move(source);
}

void HeadlessServer::answerPage(QTcpSocket *socket, const HttpRequestHead &request)
{
    const bool head = request.method == "HEAD";
    if (request.method != "GET" && !head) {
        sendHttpAnswer(socket, 405, "Method Not Allowed", "text/plain", "");
        return;
    }
    const QString name = pageFileName(request.target.path());
    if (auto generated = m_generated.find(name); generated != m_generated.end()) {
        // Generated entries win over the file source and the folder, and the maker is called anew
        // for each request.
        sendHttpAnswer(socket, 200, "OK", contentType(name), generated->second(), head);
        return;
    }
    if (const std::optional<QByteArray> made =
            m_fileSource && !name.isEmpty() ? m_fileSource(name) : std::nullopt) {
        sendHttpAnswer(socket, 200, "OK", contentType(name), *made, head);
        return;
    }
    QFile file(m_pageFolder + QLatin1Char('/') + name);
    // Missing, unreadable or oversized files all get the same 404.
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxPageFileBytes) {
        sendHttpAnswer(socket, 404, "Not Found", "text/plain", "", head);
        return;
    }
    sendHttpAnswer(socket, 200, "OK", contentType(name), file.read(kMaxPageFileBytes), head);
}

bool HeadlessServer::mayOpenBridge(const HttpRequestHead &request) const
{
    // All four must hold: a GET with the WebSocket upgrade, from the page's own origin, with the
    // token in the query string.
    return request.method == "GET" && request.upgradeToWebSocket && isOwnOrigin(request.origin) &&
           hasToken(request.target);
}

bool HeadlessServer::isOwnHost(const QByteArray &host) const
{
    // Another name pointing at 127.0.0.1 (DNS rebinding) is not this program's page.
    const QByteArray port = QByteArray::number(this->port());
    return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

bool HeadlessServer::isOwnOrigin(const QByteArray &origin) const
{
    const QByteArray port = QByteArray::number(this->port());
    // Origins are matched the same way with the http scheme, so an https origin or another port
    // fails.
    return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

bool HeadlessServer::hasToken(const QUrl &target) const
{
    // The value is fully decoded before comparing, so a percent-encoded token matches its plain
    // form.
    const QString given = QUrlQuery(target).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    return sameText(given, m_token);
}

void HeadlessServer::adoptBridgeClient()
{
    while (QWebSocket *client = m_sockets.nextPendingConnection()) {
        // Parenting to the server means clients still alive are destroyed with it.
        client->setParent(this);
        // Checked again on the finished handshake, whatever path led here.
        if (!isOwnOrigin(client->origin().toUtf8()) || !hasToken(client->requestUrl())) {
            client->close(QWebSocketProtocol::CloseCodePolicyViolated);
            client->deleteLater();
            continue;
        }
        client->setMaxAllowedIncomingMessageSize(bridge::kMaxCallBytes);
        client->setMaxAllowedIncomingFrameSize(bridge::kMaxCallBytes);
        m_clients.emplace_back(client);
        connect(client, &QWebSocket::textMessageReceived, this, [this, client](const QString &text) {
            // The answer may arrive after the client is gone; the guarded pointer then drops it.
            const QPointer<QWebSocket> to(client);
            m_router.handle(text.toStdString(), [to](const std::string &answer) {
                if (to) {
                    to->sendTextMessage(QString::fromStdString(answer));
                }
            });
        });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            // Removes this client together with any entries already nulled by deletion.
            std::erase_if(m_clients,
                          [client](const QPointer<QWebSocket> &known) { return !known || known == client; });
            client->deleteLater();
        });
    }
}

void HeadlessServer::broadcast(const QString &message)
{
    // Dead entries are skipped here and pruned when a client disconnects.
    for (const QPointer<QWebSocket> &client : m_clients) {
        if (client) {
            client->sendTextMessage(message);
        }
    }
}

} // namespace vestrel::host
