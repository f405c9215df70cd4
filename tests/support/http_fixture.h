#pragma once
// A small HTTP/1.1 server on 127.0.0.1 standing in for outside web services in tests
// (DNS-over-HTTPS resolvers, web files, JSON-RPC endpoints, public lists).
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>
#include <vector>

namespace vestrel::test {

struct HttpFixtureRequest {
    QByteArray method;
    QString path; // without the query
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
};

struct HttpFixtureReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    bool hang = false; // never answer (for time limits)
};

class HttpFixture : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpFixtureReply(const HttpFixtureRequest &)>;

    explicit HttpFixture(QObject *parent = nullptr);
    ~HttpFixture() override;

    // "http://127.0.0.1:<port>" + path.
    QString url(const QString &path = "/") const;
    std::string urlStd(const QString &path = "/") const { return url(path).toStdString(); }
    quint16 port() const { return m_server.serverPort(); }

    // Answers requests for `path` (any query); unknown paths get 404.
    void route(const QString &path, Handler handler);
    void routeText(const QString &path, const QByteArray &body, int status = 200);

    const std::vector<HttpFixtureRequest> &requests() const { return m_requests; }
    int count(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

private:
    void onConnection();

    QTcpServer m_server;
    QMap<QString, Handler> m_routes;
    std::vector<HttpFixtureRequest> m_requests;
};

} // namespace vestrel::test
