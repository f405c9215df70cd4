#include "client/relays/http_transport.h"

#include "client/relays/relay_connection_wait.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <memory>
#include <unordered_set>

namespace vestrel::relays {
namespace {

std::optional<nostr::Event> eventOfValue(const nlohmann::json &v)
{
    const nlohmann::json *candidate = nullptr;
    if (v.is_array() && v.size() >= 3 && v[0] == "EVENT" && v[2].is_object())
        candidate = &v[2];
    else if (v.is_object() && v.contains("id") && v.contains("kind") && v["kind"].is_number() &&
             v.contains("pubkey"))
        candidate = &v;
    if (!candidate || !candidate->contains("sig") || !candidate->contains("id"))
        return std::nullopt;
    auto e = nostr::eventFromJson(*candidate);
    if (!e || e->sig.empty() || !nostr::verifyEvent(*e))
        return std::nullopt;
    return e;
}

} // namespace

HttpTransport::HttpTransport(qint64 maxBodyBytes, QObject *parent) : QObject(parent), m_maxBody(maxBodyBytes)
{}

std::string HttpTransport::httpAddress(const std::string &relayUrl)
{
    if (relayUrl.rfind("wss://", 0) == 0)
        return "https://" + relayUrl.substr(6);
    if (relayUrl.rfind("ws://", 0) == 0)
        return "http://" + relayUrl.substr(5);
    return relayUrl;
}

std::vector<nostr::Event> HttpTransport::parseQueryBody(const QByteArray &body)
{
    std::vector<QByteArray> lines;
    for (const QByteArray &line : body.split('\n')) {
        const QByteArray t = line.trimmed();
        if (!t.isEmpty())
            lines.push_back(t);
    }
    if (lines.size() <= 1)
        lines = {body};
    std::vector<nostr::Event> out;
    std::unordered_set<std::string> ids;
    for (const QByteArray &line : lines) {
        const auto v =
            nlohmann::json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        if (v.is_discarded())
            continue;
        auto e = eventOfValue(v);
        if (e && ids.insert(e->id).second)
            out.push_back(std::move(*e));
    }
    return out;
}

bool HttpTransport::isAcceptance(int status, const QByteArray &body)
{
    if (status < 200 || status > 299)
        return false;
    const auto v = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!v.is_discarded() && v.is_array() && v.size() >= 3 && v[0] == "OK" && v[2].is_boolean())
        return v[2].get<bool>();
    return body.toLower().contains("ok") || status == 200;
}

QCoro::Task<std::vector<HttpTransport::Answer>> HttpTransport::postAll(std::vector<std::string> relayUrls,
                                                                       QByteArray payload, int timeoutMs)
{
    struct State {
        Settled done;
        std::vector<Answer> answers;
        std::vector<QPointer<QNetworkReply>> replies;
        size_t pending = 0;
    };
    auto state = std::make_shared<State>();
    state->answers.resize(relayUrls.size());
    const qint64 maxBody = m_maxBody;
    for (size_t i = 0; i < relayUrls.size(); ++i) {
        const QUrl url(QString::fromStdString(httpAddress(relayUrls[i])));
        const QString scheme = url.scheme();
        if (!url.isValid() || (scheme != "http" && scheme != "https"))
            continue;
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Accept", "application/nostr+json, application/json");
        request.setTransferTimeout(timeoutMs);
        QNetworkReply *reply = m_nam.post(request, payload);
        reply->setParent(this);
        state->replies.push_back(reply);
        ++state->pending;
        std::weak_ptr<State> weak = state;
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, maxBody](qint64 received, qint64) {
                             if (received > maxBody)
                                 reply->abort();
                         });
        QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply, i, maxBody] {
            reply->deleteLater();
            auto s = weak.lock();
            if (!s)
                return;
            if (reply->error() == QNetworkReply::NoError) {
                s->answers[i].status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                s->answers[i].body = reply->read(maxBody);
            }
            if (--s->pending == 0)
                s->done.settle();
        });
    }
    if (state->pending == 0)
        co_return state->answers;
    co_await waitSettled(state->done, std::chrono::milliseconds(timeoutMs));
    // The whole operation has one time limit: whatever is still running is abandoned.
    for (auto &r : state->replies)
        if (r && r->isRunning()) {
            r->disconnect();
            r->abort();
            r->deleteLater();
        }
    co_return state->answers;
}

QCoro::Task<std::vector<nostr::Event>> HttpTransport::query(std::vector<std::string> relayUrls,
                                                            nostr::Filter filter, int timeoutMs)
{
    nlohmann::ordered_json req =
        nlohmann::ordered_json::array({"REQ", "vestrel-http", nostr::filterToJson(filter)});
    const QByteArray payload = QByteArray::fromStdString(req.dump());
    const auto answers = co_await postAll(std::move(relayUrls), payload, timeoutMs);
    std::vector<nostr::Event> out;
    std::unordered_set<std::string> ids;
    for (const auto &a : answers) {
        if (a.status < 200 || a.status > 299)
            continue;
        for (auto &e : parseQueryBody(a.body))
            if (ids.insert(e.id).second)
                out.push_back(std::move(e));
    }
    co_return out;
}

QCoro::Task<int> HttpTransport::publish(std::vector<std::string> relayUrls, nostr::Event event, int timeoutMs)
{
    const QByteArray payload = QByteArray::fromStdString("[\"EVENT\"," + nostr::eventToJsonText(event) + "]");
    const auto answers = co_await postAll(std::move(relayUrls), payload, timeoutMs);
    int accepted = 0;
    for (const auto &a : answers)
        if (isAcceptance(a.status, a.body))
            ++accepted;
    co_return accepted;
}

} // namespace vestrel::relays
