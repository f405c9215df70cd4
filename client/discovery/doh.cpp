/*
 * Turns DNS-over-HTTPS JSON answers into host addresses and TXT texts. Pure helpers build the
 * query address, pick the `data` fields of matching `Answer` entries and unquote TXT strings.
 * DohResolver sends each query through `lookup` with the configured time and size limits, walking
 * its resolver list from a shared rotating index. resolveA is the base of both probe and
 * keepReachable. Only a successful A lookup moves the index, so resolveTxt starts wherever the
 * last A success left it.
 */
#include "client/discovery/doh.h"

#include "client/common/json_input.h"

#include <QHostAddress>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace vestrel::discovery {
namespace {

// Record type numbers as they appear in the JSON `type` field of each answer entry; entries of any
// other type are skipped.
constexpr int kTypeA = 1;
constexpr int kTypeTxt = 16;

} // namespace

std::optional<std::vector<std::string>> dohAnswerData(const QByteArray &body, int type)
{
    const auto j = parseOutsideJson(std::string_view(body.constData(), static_cast<size_t>(body.size())));
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    std::vector<std::string> out;
    const auto answers = j.find("Answer");
    // A well-formed object with no `Answer` array is a valid empty answer, not a failure: callers
    // treat it as a resolver that replied, and that ends their resolver walk.
    if (answers == j.end() || !answers->is_array())
        return out;
    for (const auto &a : *answers) {
        if (!a.is_object())
            continue;
        const auto t = a.find("type");
        const auto data = a.find("data");
        // Each entry needs an integer `type` equal to the one asked for and a string `data`; an
        // entry of another type or with malformed fields is dropped on its own without failing the
        // whole answer.
        if (t == a.end() || !t->is_number_integer() || t->get<int>() != type || data == a.end() ||
            !data->is_string())
            continue;
        out.push_back(data->get<std::string>());
    }
    return out;
}

// Example: for the data "ab" "c\"d" the result is abc"d; data with no quote, such as v=x, is
// returned unchanged; "ab" "cd stops at the unclosed string and yields ab.
std::string unquoteTxt(const std::string &data)
{
    std::string out;
    bool found = false;
    size_t i = 0;
    while (i < data.size()) {
        if (data[i] != '"') {
            ++i;
            continue;
        }
        // One quoted string: up to the next quote that is not escaped.
        size_t j = i + 1;
        std::string piece;
        bool closed = false;
        while (j < data.size()) {
            // Only an escaped quote is restored; any other backslash pair is kept as its two
            // characters, and a backslash as the last character is copied as is.
            if (data[j] == '\\' && j + 1 < data.size()) {
                if (data[j + 1] == '"')
                    piece += '"';
                else
                    piece.append(data, j, 2);
                j += 2;
                continue;
            }
            if (data[j] == '"') {
                closed = true;
                break;
            }
            piece += data[j++];
        }
        // An unclosed string ends the scan: the pieces already joined are kept, or the raw data is
        // returned when no string closed.
        if (!closed)
            break;
        out += piece;
        found = true;
        i = j + 1;
    }
    return found ? out : data;
}

std::string dohQueryUrl(const std::string &resolver, const std::string &name, const char *type)
{
    // Only the name is percent-encoded; the resolver address is used exactly as configured.
    const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(name));
    return resolver + "?name=" + encoded.toStdString() + "&type=" + type;
}

std::string relayHost(const std::string &relayUrl)
{
    const QUrl url(QString::fromStdString(relayUrl));
    // An unparsable address, or one without a host part, gives an empty host, which probe and
    // keepReachable treat as not resolvable.
    return url.isValid() ? url.host().toStdString() : std::string();
}

DohResolver::DohResolver(std::vector<std::string> resolvers, const Clock &clock, DohSettings settings)
    : m_resolvers(std::move(resolvers)), m_clock(clock), m_settings(settings),
      m_nam(std::make_unique<QNetworkAccessManager>())
{}

DohResolver::~DohResolver() = default;

QCoro::Task<HttpResponse> DohResolver::lookup(const std::string &resolver, const std::string &name,
                                              const char *type)
{
    HttpRequest req;
    req.url = dohQueryUrl(resolver, name, type);
    // Asks for the JSON answer form and asks intermediaries not to serve a cached copy.
    req.headers = {{"Accept", "application/dns-json"}, {"Cache-Control", "no-cache"}};
    req.timeoutMs = m_settings.timeoutMs;
    req.maxBytes = m_settings.maxBytes;
    co_return co_await httpFetch(*m_nam, std::move(req));
}

QCoro::Task<DohAResult> DohResolver::resolveA(std::string name)
{
    DohAResult result;
    result.host = name;
    const size_t n = m_resolvers.size();
    // Example with three resolvers and m_index 4: the walk starts at 1 and goes 1, 2, 0; if
    // resolver 2 answers, m_index becomes 0. With no resolvers the loop never runs, so the modulo
    // below is never reached and the result fails with the unavailable error.
    const size_t start = n ? m_index % n : 0;
    std::string lastError;
    for (size_t i = 0; i < n; ++i) {
        const size_t idx = (start + i) % n;
        // Held by value because the coroutine suspends before the name is stored in the result.
        const std::string resolver = m_resolvers[idx];
        const auto response = co_await lookup(resolver, name, "A");
        if (!response.ok) {
            // A status of 0 (no HTTP reply at all) leaves the previous error text in place, so the
            // reported error is the last HTTP status or parse failure seen.
            if (response.status != 0)
                lastError = "DoH " + std::to_string(response.status);
            continue;
        }
        auto data = dohAnswerData(response.body, kTypeA);
        if (!data) {
            lastError = "DoH réponse illisible";
            continue;
        }
        // Only IPv4 literals are kept. An answer with none still counts as success, so callers
        // also check that `ipv4` is non-empty.
        for (auto &d : *data)
            if (QHostAddress(QString::fromStdString(d)).protocol() == QAbstractSocket::IPv4Protocol)
                result.ipv4.push_back(std::move(d));
        result.ok = true;
        result.resolver = resolver;
        m_index = (idx + 1) % n;
        co_return result;
    }
    result.error = lastError.empty() ? "DoH indisponible" : lastError;
    co_return result;
}

QCoro::Task<std::vector<std::string>> DohResolver::resolveTxt(std::string name)
{
    const size_t n = m_resolvers.size();
    const size_t start = n ? m_index % n : 0;
    for (size_t i = 0; i < n; ++i) {
        const std::string resolver = m_resolvers[(start + i) % n];
        const auto response = co_await lookup(resolver, name, "TXT");
        // Unlike resolveA, this walk never moves the rotating index and keeps no error text; a
        // failed or unparsable reply just passes on to the next resolver.
        if (!response.ok)
            continue;
        auto data = dohAnswerData(response.body, kTypeTxt);
        if (!data)
            continue;
        std::vector<std::string> texts;
        for (const auto &d : *data)
            texts.push_back(unquoteTxt(d));
        co_return texts;
    }
    co_return std::vector<std::string>{};
}

QCoro::Task<DohProbe> DohResolver::probe(std::string firstRelay)
{
    DohProbe probe;
    const std::string host = relayHost(firstRelay);
    // An address with no host gives a failed probe with zero latency and no resolver.
    if (host.empty())
        co_return probe;
    // The latency covers the whole resolveA walk, including any resolvers that failed before one
    // answered.
    const int64_t started = m_clock.nowMs();
    const auto a = co_await resolveA(host);
    probe.latencyMs = m_clock.nowMs() - started;
    probe.ok = a.ok && !a.ipv4.empty();
    probe.resolver = a.resolver;
    co_return probe;
}

QCoro::Task<std::vector<std::string>> DohResolver::keepReachable(std::vector<std::string> relays)
{
    // Every host is looked up at once; each lookup is bounded by the resolvers' time limits.
    std::vector<std::optional<QCoro::Task<DohAResult>>> lookups;
    std::vector<bool> literal;
    for (const auto &r : relays) {
        const std::string host = relayHost(r);
        // An address literal needs no lookup and counts as reachable; an empty host is neither a
        // literal nor looked up, so its relay is dropped.
        const bool isAddress = !QHostAddress(QString::fromStdString(host)).isNull();
        literal.push_back(isAddress);
        if (host.empty() || isAddress)
            lookups.emplace_back(std::nullopt);
        else
            lookups.emplace_back(resolveA(host));
    }
    std::vector<std::string> kept;
    for (size_t i = 0; i < relays.size(); ++i) {
        bool reachable = literal[i];
        if (lookups[i]) {
            // Results are collected in input order, so the kept relays keep their original order.
            const auto a = co_await std::move(*lookups[i]);
            reachable = a.ok && !a.ipv4.empty();
        }
        if (reachable)
            kept.push_back(relays[i]);
    }
    // Falling back to the full input keeps the caller from ending with no relays when every lookup
    // fails.
    co_return kept.empty() ? relays : kept;
}

} // namespace vestrel::discovery
