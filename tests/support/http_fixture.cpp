/*
 * Serves HTTP on the loopback at a port the system picks, answering each request from the handler
 * registered for its exact path, or with a 404. Each connection gathers bytes in its own buffer
 * until the header block and the Content-Length body are complete. It then parses method, path,
 * query, lower-cased headers and body, records the request, and writes one reply with Connection:
 * close before disconnecting. Routes are looked up when each request completes, so a route added
 * later applies to later requests.
 */
#include "support/http_fixture.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

namespace vestrel::test {
namespace {

// Only 200, 404 and 500 get their usual reason phrase; any other status is sent with the generic
// word "Status".
QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

HttpFixture::HttpFixture(QObject *parent) : QObject(parent)
{
    // Port 0 lets the system choose a free port, which url() and port() read back from the server.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &HttpFixture::onConnection);
}

HttpFixture::~HttpFixture() = default;

QString HttpFixture::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void HttpFixture::route(const QString &path, Handler handler)
{
    // Registering the same path again replaces the earlier handler.
    m_routes[path] = std::move(handler);
}

void HttpFixture::routeText(const QString &path, const QByteArray &body, int status)
{
    route(path, [body, status](const HttpFixtureRequest &) {
        HttpFixtureReply r;
        r.status = status;
        r.body = body;
        r.contentType = "text/plain";
        return r;
    });
}

// The query is not part of the recorded path, so requests to /a?x=1 and /a?x=2 both count for
// "/a".
int HttpFixture::count(const QString &path) const
{
    int n = 0;
    for (const auto &r : m_requests)
        n += r.path == path ? 1 : 0;
    return n;
}

void HttpFixture::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Parenting to the fixture frees sockets still open when the fixture is destroyed; a
        // disconnect frees them earlier through deleteLater.
        socket->setParent(this);
        // One buffer per connection, kept alive by the lambda that captures it, since data may
        // arrive over several readyRead signals.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            // The header block is not complete yet; the next readyRead appends more and tries
            // again.
            if (headerEnd < 0)
                return;
            // Splitting on '\n' and trimming each line also removes the '\r' of each CRLF.
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            HttpFixtureRequest req;
            // A request line such as "GET /q?name=x HTTP/1.1" splits into method, target and
            // version.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.method = first.value(0);
            const QUrl target(QString::fromUtf8(first.value(1)));
            req.path = target.path();
            req.query = QUrlQuery(target.query(QUrl::FullyEncoded));
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                // Lines without a colon, or starting with one, are skipped.
                if (colon > 0)
                    req.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
            }
            // A missing Content-Length counts as an empty body.
            const qsizetype length = req.headers.value("content-length", "0").toLongLong();
            // Example: a header block ending at offset 100 with Content-Length 20 needs 124
            // buffered bytes before the request is handled.
            if (buffer->size() < headerEnd + 4 + length)
                return;
            req.body = buffer->mid(headerEnd + 4, length);
            buffer->clear();
            // Recorded before routing, so unknown paths and hung replies still show up in
            // requests() and count().
            m_requests.push_back(req);
            HttpFixtureReply reply;
            auto it = m_routes.find(req.path);
            if (it == m_routes.end()) {
                reply.status = 404;
                reply.body = "not found";
                reply.contentType = "text/plain";
            } else {
                reply = it.value()(req);
            }
            // The socket stays open with no answer, so the client's own time limit runs out.
            if (reply.hang)
                return;
            QByteArray out =
                "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) + "\r\n";
            out += "Content-Type: " + reply.contentType + "\r\n";
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n";
            out += reply.body;
            socket->write(out);
            socket->disconnectFromHost();
        });
    }
}

} // namespace vestrel::test
