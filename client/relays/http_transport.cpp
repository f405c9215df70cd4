/*
 * Talks to relays with plain HTTP POST instead of WebSocket. postAll turns each ws or wss address
 * into http or https, starts one httpFetch per relay with the same payload, time limit and body
 * cap, and collects the answers in relay order. query sends a REQ, merges the events of every 2xx
 * answer without duplicate ids and trims them to the filter's limit; publish sends an EVENT and
 * counts the relays whose answer reads as acceptance.
 */
#include "client/relays/http_transport.h"

#include "client/common/http_fetch.h"
#include "client/common/json_input.h"
#include "client/relays/relay_pool.h"

#include <QNetworkReply>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace vestrel::relays {
namespace {

std::optional<nostr::Event> eventOfValue(const nlohmann::json &v)
{
    const nlohmann::json *candidate = nullptr;
    // Either a relay frame ["EVENT", subscription, event] or a bare event object is accepted.
    if (v.is_array() && v.size() >= 3 && v[0] == "EVENT" && v[2].is_object())
        candidate = &v[2];
    else if (v.is_object() && v.contains("id") && v.contains("kind") && v["kind"].is_number() &&
             v.contains("pubkey"))
        candidate = &v;
    if (!candidate || !candidate->contains("sig") || !candidate->contains("id"))
        return std::nullopt;
    auto e = nostr::eventFromJson(*candidate);
    // Only events with a signature that passes verifyEvent are returned; the rest are dropped
    // silently.
    if (!e || e->sig.empty() || !nostr::verifyEvent(*e))
        return std::nullopt;
    return e;
}

} // namespace

HttpTransport::HttpTransport(qint64 maxBodyBytes, QObject *parent) : QObject(parent), m_maxBody(maxBodyBytes)
{}

void HttpTransport::abortAll()
{
    // Aborting finishes a reply at once, which resumes the request waiting for it.
    for (QNetworkReply *reply : m_nam.findChildren<QNetworkReply *>())
        reply->abort();
}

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
    // With one non-blank line or none, the whole body is parsed as one value; otherwise each line
    // is read as its own JSON value.
    if (lines.size() <= 1)
        lines = {body};
    std::vector<nostr::Event> out;
    // Duplicate ids within one body are dropped here; query drops them across relays as well.
    std::unordered_set<std::string> ids;
    for (const QByteArray &line : lines) {
        const auto v = parseOutsideJson(std::string_view(line.constData(), static_cast<size_t>(line.size())));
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
    const auto v = parseOutsideJson(std::string_view(body.constData(), static_cast<size_t>(body.size())));
    // A relay "OK" frame decides by its flag, even when the flag is false.
    if (!v.is_discarded() && v.is_array() && v.size() >= 3 && v[0] == "OK" && v[2].is_boolean())
        return v[2].get<bool>();
    // Otherwise a body containing "ok" in any case, or a bare 200, counts: a 201 with "OK" is
    // accepted, a 204 with an empty body is not.
    return body.toLower().contains("ok") || status == 200;
}

QCoro::Task<std::vector<HttpTransport::Answer>> HttpTransport::postAll(std::vector<std::string> relayUrls,
                                                                       QByteArray payload, int timeoutMs)
{
    // Every request starts at once; each is bounded by the same time limit for its whole
    // exchange and by the size limit on its body.
    std::vector<QCoro::Task<HttpResponse>> running;
    running.reserve(relayUrls.size());
    for (const auto &relayUrl : relayUrls) {
        HttpRequest request;
        request.url = httpAddress(relayUrl);
        request.method = "POST";
        request.body = payload;
        request.headers = {{"Content-Type", "application/json"},
                           {"Accept", "application/nostr+json, application/json"}};
        request.timeoutMs = timeoutMs;
        request.maxBytes = m_maxBody;
        running.push_back(httpFetch(m_nam, std::move(request)));
    }
    std::vector<Answer> answers(running.size());
    for (size_t i = 0; i < running.size(); ++i) {
        // Awaited in relay order, so answers[i] belongs to relayUrls[i]; the whole wait lasts as
        // long as the slowest request.
        const HttpResponse response = co_await std::move(running[i]);
        // No response (status 0) or an over-size body leaves that slot default-constructed.
        if (response.status != 0 && response.error != "too-large")
            answers[i] = {response.status, response.body};
    }
    co_return answers;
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
    // As over WebSocket: at most the filter's limit, the newest.
    const size_t cap = filter.limit
                           ? std::min(kMaxQueryEvents, static_cast<size_t>(std::max(*filter.limit, 0)))
                           : kMaxQueryEvents;
    // Example: limit 20 and 35 merged events are sorted newest first and cut to 20; a negative
    // limit gives a cap of 0. Under the cap, events keep their arrival order.
    if (out.size() > cap) {
        std::sort(out.begin(), out.end(),
                  [](const nostr::Event &a, const nostr::Event &b) { return a.created_at > b.created_at; });
        out.resize(cap);
    }
    co_return out;
}

QCoro::Task<int> HttpTransport::publish(std::vector<std::string> relayUrls, nostr::Event event, int timeoutMs)
{
    // The payload is the ["EVENT", event] frame used over WebSocket.
    const QByteArray payload = QByteArray::fromStdString("[\"EVENT\"," + nostr::eventToJsonText(event) + "]");
    const auto answers = co_await postAll(std::move(relayUrls), payload, timeoutMs);
    int accepted = 0;
    for (const auto &a : answers)
        if (isAcceptance(a.status, a.body))
            ++accepted;
    co_return accepted;
}

} // namespace vestrel::relays
