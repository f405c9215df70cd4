#pragma once
// One bounded HTTP request: a time limit for the whole exchange and a limit on the body read.
// Used for the outside sources of relay discovery (DNS-over-HTTPS, drop files, JSON-RPC, public
// relay lists). Never throws: a failure comes back as a response with ok == false.
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>

#include <QCoro/QCoroTask>

#include <string>
#include <utility>
#include <vector>

namespace vestrel {

struct HttpRequest {
    std::string url;            // http or https only
    std::string method = "GET"; // "GET" or "POST"
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    int timeoutMs = 4000;
    qint64 maxBytes = 256 * 1024;
};

struct HttpResponse {
    bool ok = false; // answered with a 2xx status and a body within the limit
    int status = 0;  // 0 when no HTTP answer came
    QByteArray body;
    std::string error; // "timeout", "too-large", "bad-url" or the network error text
};

// `nam` must outlive the call; the request never waits longer than its time limit.
QCoro::Task<HttpResponse> httpFetch(QNetworkAccessManager &nam, HttpRequest request);

} // namespace vestrel
