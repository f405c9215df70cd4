/*
 * Runs one HTTP GET or POST through Qt's network manager and folds every outcome into an
 * HttpResponse. The coroutine waits on a Settled that the reply's finished signal fills, bounded
 * by the request's time limit, while a progress handler aborts the reply once the received count
 * passes maxBytes.
 */
#include "client/common/http_fetch.h"

#include "client/common/async.h"

#include <QCoro/QCoroSignal>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <chrono>

namespace vestrel {

QCoro::Task<HttpResponse> httpFetch(QNetworkAccessManager &nam, HttpRequest request)
{
    HttpResponse response;
    const QUrl url(QString::fromStdString(request.url));
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty() ||
        (request.method != "GET" && request.method != "POST")) {
        response.error = "bad-url";
        co_return response;
    }
    QNetworkRequest req(url);
    req.setTransferTimeout(request.timeoutMs);
    // Always goes to the network and stores nothing in Qt's cache, so each answer is fresh.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);

    Settled done;
    bool tooLarge = false;
    // The QPointer becomes null if the reply object is destroyed during the wait, which the check
    // after the wait relies on.
    QPointer<QNetworkReply> reply = request.method == "POST" ? nam.post(req, request.body) : nam.get(req);
    const qint64 maxBytes = request.maxBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, &done,
                     [&tooLarge, reply, maxBytes](qint64 received, qint64) {
                         if (received > maxBytes && reply) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::finished, &done, &Settled::settle);
    // A reply that has already finished needs no wait.
    if (!reply->isFinished())
        co_await waitSettled(done, std::chrono::milliseconds(request.timeoutMs));

    if (!reply) {
        response.error = "aborted";
        co_return response;
    }
    // Detaches both handlers, so the abort below and any later signal no longer reach this frame's
    // flag or Settled.
    QObject::disconnect(reply, nullptr, &done, nullptr);
    if (!reply->isFinished()) {
        // The whole exchange has one limit, however slowly the other side drips its answer.
        reply->abort();
        reply->deleteLater();
        response.error = "timeout";
        co_return response;
    }
    reply->deleteLater();
    // Read before the size and error checks, so a too-large or failed answer still reports any
    // status it got.
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (tooLarge) {
        response.error = "too-large";
        co_return response;
    }
    // A 404 sets a reply error but also a status, so it continues and ends with ok false and error
    // "status 404".
    if (reply->error() != QNetworkReply::NoError && response.status == 0) {
        response.error = reply->errorString().toStdString();
        co_return response;
    }
    // Reads one byte past the limit: with maxBytes 262144, getting 262145 bytes proves the answer
    // too large.
    response.body = reply->read(maxBytes + 1);
    if (response.body.size() > maxBytes) {
        response.body.clear();
        response.error = "too-large";
        co_return response;
    }
    response.ok = response.status >= 200 && response.status <= 299;
    if (!response.ok)
        response.error = "status " + std::to_string(response.status);
    co_return response;
}

} // namespace vestrel
