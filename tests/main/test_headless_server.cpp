// The headless server on a real 127.0.0.1 port: what it serves, and whom it lets reach the bridge.
#include "client/bridge/bridge_router.h"
#include "src/main/headless_options.h"
#include "src/main/headless_server.h"
#include "src/main/http_request_head.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

using namespace vestrel;
using namespace vestrel::host;

namespace {

// Upper bound for every wait in this file; each helper gives up after it and returns empty or
// false, so a silent server shows up as a failed comparison instead of a hung test.
constexpr int kWaitMs = 5000;

// Sends `request` as it is and returns everything the server answers before closing.
QByteArray rawExchange(uint16_t port, const QByteArray &request)
{
    // The server runs on this thread: wait through the event loop, never by blocking it.
    QTcpSocket socket;
    QByteArray answer;
    // Bytes are collected as they arrive because the server may answer and close at once; anything
    // read here is not seen again by the later readAll.
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    // On a failed connect the answer is empty, which statusOf turns into 0, so any status
    // comparison fails.
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, kWaitMs)) {
        return {};
    }
    socket.write(request);
    (void)QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, kWaitMs);
    // Picks up bytes that came in with the close but were not yet delivered through readyRead.
    answer += socket.readAll();
    return answer;
}

QByteArray get(uint16_t port, const QByteArray &path, const QByteArray &host = {},
               const QByteArray &method = "GET")
{
    const QByteArray hostLine = host.isEmpty() ? "127.0.0.1:" + QByteArray::number(port) : host;
    return rawExchange(port, method + ' ' + path + " HTTP/1.1\r\nHost: " + hostLine + "\r\n\r\n");
}

int statusOf(const QByteArray &answer)
{
    // A status line reads "HTTP/1.1 200 OK": nine bytes of "HTTP/1.1 " and then three digits, so
    // mid(9, 3) gives "200"; an empty answer yields 0.
    return answer.mid(9, 3).toInt();
}

QByteArray bodyOf(const QByteArray &answer)
{
    // The body is everything after the first blank line that ends the head.
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// Keeps the socket alive after openBridge returns so a test can go on sending over an accepted
// connection.
struct Connection {
    std::unique_ptr<QWebSocket> socket;
    bool connected = false;
};

Connection openBridge(uint16_t port, const QString &origin, const QString &token)
{
    Connection connection;
    // The origin given to QWebSocket is what the handshake presents to the server, so each test
    // row can pose as a different page.
    connection.socket = std::make_unique<QWebSocket>(origin);
    QUrl url(QStringLiteral("ws://127.0.0.1:%1/bridge").arg(port));
    // A null token leaves out the query entirely, while an empty one still sends "token=", which
    // lets the table tell "no token" from "empty token".
    if (!token.isNull()) {
        url.setQuery(QStringLiteral("token=") + token);
    }
    // The spies exist before open() so no early connected, disconnected or error signal is missed.
    QSignalSpy opened(connection.socket.get(), &QWebSocket::connected);
    QSignalSpy closed(connection.socket.get(), &QWebSocket::disconnected);
    // qOverload picks the signal from QWebSocket's overloaded error members.
    QSignalSpy failed(connection.socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
    connection.socket->open(url);
    (void)QTest::qWaitFor([&] { return opened.count() > 0 || closed.count() > 0 || failed.count() > 0; },
                          kWaitMs);
    // A refused handshake may still be torn down just after opening; give it a moment.
    QTest::qWait(100);
    // Counted as connected only if the handshake opened, nothing closed it during the extra wait,
    // and the socket is still in ConnectedState.
    connection.connected = opened.count() > 0 && closed.count() == 0 &&
                           connection.socket->state() == QAbstractSocket::ConnectedState;
    return connection;
}

// Sends one text call and returns the first text message received after it, parsed as a JSON
// object; a timeout gives an empty object.
QJsonObject exchange(QWebSocket &socket, const QByteArray &call)
{
    QSignalSpy received(&socket, &QWebSocket::textMessageReceived);
    socket.sendTextMessage(QString::fromUtf8(call));
    if (!QTest::qWaitFor([&] { return received.count() > 0; }, kWaitMs)) {
        return {};
    }
    // The first recorded signal, then its first argument, which is the message string.
    return QJsonDocument::fromJson(received.first().first().toString().toUtf8()).object();
}

} // namespace

class TestHeadlessServer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pageAddressCarriesThisRunsToken();
    void servesThePageFiles_data();
    void servesThePageFiles();
    void refusesOtherHostNames();
    void bridgeAnswersTheOwnPage();
    void bridgeRefusesWithoutTokenOrFromAnotherOrigin_data();
    void bridgeRefusesWithoutTokenOrFromAnotherOrigin();
    void bridgeRefusesPlainHttp();
    void oversizedRequestHeadIsRefused();
    void options_data();
    void options();

private:
    // Temporary page root holding the files the server serves; removed when reset.
    std::unique_ptr<QTemporaryDir> m_page;
    // The server is given this router by reference, so it must outlive the server.
    std::unique_ptr<bridge::BridgeRouter> m_router;
    std::unique_ptr<HeadlessServer> m_server;
    // Read by the boot.js generator at each request, so a change here shows in the next fetch.
    QByteArray m_bootJson = R"({"theme":"light"})";
};

void TestHeadlessServer::init()
{
    m_page = std::make_unique<QTemporaryDir>();
    QVERIFY(m_page->isValid());
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile file(m_page->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(QStringLiteral("index.html"), "<!doctype html><title>Vestrel</title>");
    write(QStringLiteral("app.js"), "console.log(1)");
    m_router = std::make_unique<bridge::BridgeRouter>();
    // Returns its arguments unchanged, letting the bridge test check a round trip that includes
    // non-ASCII text.
    m_router->add("test.echo", [](const bridge::Json &args) { return args; });
    m_server = std::make_unique<HeadlessServer>(*m_router, m_page->path());
    // Made at each request, from the preferences as they are then.
    m_server->setGeneratedFile(QStringLiteral("boot.js"),
                               [this] { return "window.vestrelBoot=" + m_bootJson + ";"; });
    // Port 0 lets the system pick a free port; a nonzero port() confirms the listen took one.
    QVERIFY(m_server->listen(0));
    QVERIFY(m_server->port() != 0);
}

void TestHeadlessServer::cleanup()
{
    // Destroyed in reverse order of creation, because the server refers to the router and serves
    // from the temporary directory.
    m_server.reset();
    m_router.reset();
    m_page.reset();
}

void TestHeadlessServer::pageAddressCarriesThisRunsToken()
{
    const QString address = m_server->pageUrl().toString();
    // The token travels in the fragment as 64 lowercase hex digits; the port in the address must
    // be the one actually bound.
    const QRegularExpression form(QStringLiteral("^http://127\\.0\\.0\\.1:(\\d+)/#token=([0-9a-f]{64})$"));
    const QRegularExpressionMatch match = form.match(address);
    QVERIFY2(match.hasMatch(), qPrintable(address));
    QCOMPARE(match.captured(1).toUInt(), uint(m_server->port()));
    QCOMPARE(match.captured(2), m_server->token());

    // A second server, never started, must still get its own token, so tokens differ between
    // instances.
    bridge::BridgeRouter otherRouter;
    HeadlessServer other(otherRouter, m_page->path());
    QVERIFY(other.token() != m_server->token());
}

void TestHeadlessServer::servesThePageFiles_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("entry") << QByteArray("GET") << QByteArray("/") << 200
                           << QByteArray("text/html; charset=utf-8")
                           << QByteArray("<!doctype html><title>Vestrel</title>");
    // The browser never sends the fragment; the query string here must not stop the file from
    // being found.
    QTest::newRow("entry with the token's fragment stripped by the browser")
        << QByteArray("GET") << QByteArray("/index.html?x=1") << 200 << QByteArray("text/html; charset=utf-8")
        << QByteArray("<!doctype html><title>Vestrel</title>");
    QTest::newRow("script") << QByteArray("GET") << QByteArray("/app.js") << 200
                            << QByteArray("text/javascript; charset=utf-8") << QByteArray("console.log(1)");
    QTest::newRow("generated start-up script")
        << QByteArray("GET") << QByteArray("/boot.js") << 200 << QByteArray("text/javascript; charset=utf-8")
        << QByteArray(R"(window.vestrelBoot={"theme":"light"};)");
    QTest::newRow("head") << QByteArray("HEAD") << QByteArray("/app.js") << 200
                          << QByteArray("text/javascript; charset=utf-8") << QByteArray();
    QTest::newRow("missing") << QByteArray("GET") << QByteArray("/nothing.js") << 404
                             << QByteArray("text/plain") << QByteArray();
    QTest::newRow("climbing out") << QByteArray("GET") << QByteArray("/../index.html") << 404
                                  << QByteArray("text/plain") << QByteArray();
    // %2e%2e%2f decodes to "../", so decoding the path must not let it escape the page directory.
    QTest::newRow("encoded climbing out") << QByteArray("GET") << QByteArray("/%2e%2e%2findex.html") << 404
                                          << QByteArray("text/plain") << QByteArray();
    QTest::newRow("hidden name") << QByteArray("GET") << QByteArray("/.index.html") << 404
                                 << QByteArray("text/plain") << QByteArray();
    // POST is answered with 405, not served like GET or HEAD.
    QTest::newRow("other method") << QByteArray("POST") << QByteArray("/") << 405 << QByteArray("text/plain")
                                  << QByteArray();
    // A target that does not start with "/" is a malformed request and gets 400.
    QTest::newRow("malformed") << QByteArray("GET") << QByteArray("no-slash") << 400
                               << QByteArray("text/plain") << QByteArray();
}

void TestHeadlessServer::servesThePageFiles()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);

    const QByteArray answer = get(m_server->port(), path, {}, method);
    QCOMPARE(statusOf(answer), status);
    // Error answers are checked too: every row expects its Content-Type, nosniff and no-store
    // headers.
    QVERIFY2(answer.contains("\r\nContent-Type: " + type + "\r\n"), answer.constData());
    QVERIFY(answer.contains("\r\nX-Content-Type-Options: nosniff\r\n"));
    QVERIFY(answer.contains("\r\nCache-Control: no-store\r\n"));
    // The HEAD row expects headers only, with an empty body.
    QCOMPARE(bodyOf(answer), body);
}

void TestHeadlessServer::refusesOtherHostNames()
{
    const QByteArray port = QByteArray::number(m_server->port());
    QCOMPARE(statusOf(get(m_server->port(), "/", "localhost:" + port)), 200);
    QCOMPARE(statusOf(get(m_server->port(), "/", "rebound.example:" + port)), 403);
    // The right address without the port is refused as well.
    QCOMPARE(statusOf(get(m_server->port(), "/", "127.0.0.1")), 403);
}

void TestHeadlessServer::bridgeAnswersTheOwnPage()
{
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(m_server->port());
    Connection page = openBridge(m_server->port(), origin, m_server->token());
    QVERIFY(page.connected);

    // bridge.operations lists the registered operation names, and the reply carries back the
    // call's id.
    const QJsonObject operations = exchange(*page.socket, R"({"id":1,"op":"bridge.operations"})");
    QCOMPARE(operations.value("id").toInt(), 1);
    const QJsonArray names = operations.value("result").toArray();
    QVERIFY(names.contains(QStringLiteral("test.echo")));
    // Only names registered on this router may appear.
    QVERIFY(!names.contains(QStringLiteral("ghost_status")));

    const QJsonObject echo = exchange(*page.socket, R"({"id":2,"op":"test.echo","args":{"a":"é"}})");
    QCOMPARE(echo.value("result").toObject().value("a").toString(), QStringLiteral("é"));

    // The spy exists before the push so the event cannot arrive unseen.
    QSignalSpy pushed(page.socket.get(), &QWebSocket::textMessageReceived);
    m_router->push("toast", {{"text", "ok"}});
    QVERIFY(QTest::qWaitFor([&] { return pushed.count() > 0; }, kWaitMs));
    QCOMPARE(QJsonDocument::fromJson(pushed.first().first().toString().toUtf8())
                 .object()
                 .value("event")
                 .toString(),
             QStringLiteral("toast"));
}

void TestHeadlessServer::bridgeRefusesWithoutTokenOrFromAnotherOrigin_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("token");
    // When true the row uses this run's real token, so only the origin can cause the refusal; when
    // false the token comes from the table.
    QTest::addColumn<bool>("ownToken");

    QTest::newRow("no token") << "own" << QString() << false;
    QTest::newRow("empty token") << "own"
                                 << "" << false;
    // The right length but not this run's token.
    QTest::newRow("wrong token") << "own" << QString(64, QLatin1Char('0')) << false;
    QTest::newRow("token prefix") << "own"
                                  << "prefix" << false;
    QTest::newRow("another origin") << "https://evil.example" << QString() << true;
    QTest::newRow("another port") << "http://127.0.0.1:1" << QString() << true;
    QTest::newRow("no origin") << "" << QString() << true;
}

void TestHeadlessServer::bridgeRefusesWithoutTokenOrFromAnotherOrigin()
{
    QFETCH(QString, origin);
    QFETCH(QString, token);
    QFETCH(bool, ownToken);
    // "own" stands for the server's own origin, which is known only once the port is bound.
    if (origin == QLatin1String("own")) {
        origin = QStringLiteral("http://127.0.0.1:%1").arg(m_server->port());
    }
    if (ownToken) {
        token = m_server->token();
    } else if (token == QLatin1String("prefix")) {
        // All but the last hex digit of the real token: a matching prefix must not be enough.
        token = m_server->token().left(63);
    }
    Connection stranger = openBridge(m_server->port(), origin, token);
    QVERIFY(!stranger.connected);
}

void TestHeadlessServer::bridgeRefusesPlainHttp()
{
    // The right token in a plain GET, without a WebSocket upgrade, must still be refused.
    const QByteArray path = "/bridge?token=" + m_server->token().toUtf8();
    QCOMPARE(statusOf(get(m_server->port(), path)), 403);
}

void TestHeadlessServer::oversizedRequestHeadIsRefused()
{
    // The padding alone reaches kMaxRequestHeadBytes, so with the request line and other headers
    // the head is larger than the limit.
    const QByteArray padding(kMaxRequestHeadBytes, 'a');
    const QByteArray answer = rawExchange(
        m_server->port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + padding + "\r\n\r\n");
    QCOMPARE(statusOf(answer), 431);
}

void TestHeadlessServer::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("port");

    QTest::newRow("headless") << QStringList{"--headless"} << true << 0;
    QTest::newRow("port") << QStringList{"--headless", "--port", "8731"} << true << 8731;
    // Order of arguments does not matter, and "--port=N" is accepted alongside "--port N".
    QTest::newRow("port with equals") << QStringList{"--port=8732", "--headless"} << true << 8732;
    QTest::newRow("port missing its value") << QStringList{"--headless", "--port"} << false << 0;
    // 70000 lies above the largest TCP port, 65535.
    QTest::newRow("port out of range") << QStringList{"--headless", "--port", "70000"} << false << 0;
    QTest::newRow("port not a number") << QStringList{"--headless", "--port", "abc"} << false << 0;
    QTest::newRow("unknown option") << QStringList{"--headless", "--verbose"} << false << 0;
    // Without "--headless" the arguments are rejected even if otherwise well formed.
    QTest::newRow("no headless") << QStringList{"--port", "1"} << false << 0;
}

void TestHeadlessServer::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(int, port);
    QString error;
    // On failure the result is empty and error must hold a message; on success the port defaults
    // to 0 when "--port" is absent.
    const std::optional<HeadlessOptions> options = parseHeadlessOptions(arguments, error);
    QCOMPARE(options.has_value(), valid);
    if (valid) {
        QCOMPARE(int(options->port), port);
    } else {
        QVERIFY(!error.isEmpty());
    }
}

// Runs the tests with a QCoreApplication and no GUI; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestHeadlessServer)
#include "test_headless_server.moc"
