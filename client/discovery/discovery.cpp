/*
 * Finds relay addresses by querying several outside channels at once (HTTPS drop files, DNS TXT
 * records over HTTPS, ENS text records, a Nostr query and public relay lists), then merges the
 * results. Signed drops are opened against the configured trust and kept only from the newest
 * signing time at or after the stored one. Without such a drop, the stored relays, defaults and
 * cleaned candidate addresses are used. A newer drop is saved through the state store, so the next
 * search starts from it.
 */
#include "client/discovery/discovery.h"

#include "client/common/http_fetch.h"
#include "client/discovery/doh.h"
#include "client/discovery/ens.h"
#include "client/discovery/relay_routes.h"
#include "client/nostr/kinds.h"

#include <algorithm>

namespace vestrel::discovery {
namespace {

std::string joinLines(const std::vector<std::string> &texts)
{
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Newline only between texts, so one text comes back unchanged and none gives an empty
        // string.
        if (i)
            out += '\n';
        out += texts[i];
    }
    return out;
}

// Results keep the order of the tasks; the tasks were started when created, so awaiting them in
// turn still lets them run together.
template <typename T> QCoro::Task<std::vector<T>> awaitAll(std::vector<QCoro::Task<T>> tasks)
{
    std::vector<T> out;
    out.reserve(tasks.size());
    for (auto &t : tasks)
        out.push_back(co_await std::move(t));
    co_return out;
}

} // namespace

MergeOutcome mergeDiscovery(const std::vector<ChannelDrops> &found,
                            const std::vector<std::string> &candidates, const DropState &stored,
                            const std::vector<std::string> &defaults)
{
    MergeOutcome outcome;
    int64_t newest = -1;
    bool any = false;
    for (const auto &c : found)
        for (const auto &d : c.drops)
            if (d.t >= stored.signedAt) {
                newest = any ? std::max(newest, d.t) : d.t;
                any = true;
            }
    if (any) {
        std::vector<std::vector<std::string>> lists;
        std::vector<std::string> channels;
        for (const auto &c : found)
            for (const auto &d : c.drops)
                if (d.t == newest) {
                    lists.push_back(d.relays);
                    if (std::find(channels.begin(), channels.end(), c.channel) == channels.end())
                        channels.push_back(c.channel);
                }
        const auto dropRelays = unionOf(lists);
        outcome.newState = DropState{newest, dropRelays};
        // Saved state holds only the drop relays; the result also adds the defaults, with
        // kDiscoverRelayLimit passed as the cap.
        outcome.result.relays = unionOf({dropRelays, defaults}, kDiscoverRelayLimit);
        outcome.result.channels = std::move(channels);
        outcome.result.signedAt = newest;
        return outcome;
    }
    // No fresh signed drop: newState stays empty, so nothing is saved, and the list is built from
    // the stored relays, the defaults and the candidates cleanCandidate accepts.
    std::vector<std::string> cleaned;
    for (const auto &c : candidates)
        if (auto ok = cleanCandidate(c))
            cleaned.push_back(*ok);
    outcome.result.relays = unionOf({stored.lastRelays, defaults, cleaned}, kDiscoverRelayLimit);
    if (!cleaned.empty())
        outcome.result.channels = {"legacy"};
    outcome.result.signedAt = 0;
    return outcome;
}

Discovery::Discovery(Endpoints endpoints, DohResolver &doh, EnsClient &ens, DropStateStore &state,
                     const Clock &clock, DiscoverySettings settings)
    : m_endpoints(std::move(endpoints)), m_doh(doh), m_ens(ens), m_state(state), m_clock(clock),
      m_settings(settings), m_nam(std::make_unique<QNetworkAccessManager>())
{
    // Without a usable trust, open yields nothing and the Nostr channel is skipped, so only
    // candidate addresses can add relays.
    m_trust = dropTrustFrom(m_endpoints.dropKey, m_endpoints.dropSigners);
}

Discovery::~Discovery() = default;

std::vector<Drop> Discovery::open(const std::string &text) const
{
    if (!m_trust)
        return {};
    // Drops are checked against the current time in seconds from the injected clock.
    return openDrops(text, *m_trust, m_clock.nowS());
}

QCoro::Task<std::string> Discovery::fetchText(std::string url, int timeoutMs, qint64 maxBytes)
{
    HttpRequest req;
    req.url = std::move(url);
    req.headers = {{"Cache-Control", "no-cache"}};
    req.timeoutMs = timeoutMs;
    req.maxBytes = maxBytes;
    const auto response = co_await httpFetch(*m_nam, std::move(req));
    // Any failure, timeout or non-2xx answer becomes an empty string, so one failing source does
    // not fail the whole search.
    co_return response.ok ? response.body.toStdString() : std::string();
}

QCoro::Task<Discovery::Found> Discovery::httpsChannel()
{
    std::vector<QCoro::Task<std::string>> fetches;
    for (const auto &url : m_endpoints.dropTextUrls)
        fetches.push_back(fetchText(url, m_settings.textTimeoutMs, m_settings.textMaxBytes));
    Found found;
    for (const auto &text : co_await awaitAll(std::move(fetches)))
        for (auto &d : open(text))
            found.drops.push_back(std::move(d));
    co_return found;
}

QCoro::Task<Discovery::Found> Discovery::dnsChannel()
{
    std::vector<QCoro::Task<std::vector<std::string>>> lookups;
    for (const auto &name : m_endpoints.dropDnsNames)
        lookups.push_back(m_doh.resolveTxt(name));
    Found found;
    for (const auto &texts : co_await awaitAll(std::move(lookups))) {
        const std::string joined = joinLines(texts);
        for (auto &d : open(joined))
            found.drops.push_back(std::move(d));
        for (auto &a : findWssAddresses(joined))
            found.candidates.push_back(std::move(a));
    }
    co_return found;
}

QCoro::Task<Discovery::Found> Discovery::ensChannel()
{
    std::vector<QCoro::Task<std::string>> records;
    for (const auto &name : m_endpoints.ensNames)
        records.push_back(m_ens.textRecord(name, m_endpoints.ensTextKey));
    Found found;
    for (const auto &text : co_await awaitAll(std::move(records)))
        for (auto &d : open(text))
            found.drops.push_back(std::move(d));
    co_return found;
}

QCoro::Task<Discovery::Found> Discovery::nostrChannel(QueryFn query)
{
    Found found;
    // Skipped without a query function, without Nostr drops enabled, or with no signers to filter
    // the authors by.
    if (!query || !m_endpoints.dropNostr || !m_trust || m_trust->signers.empty())
        co_return found;
    nostr::Filter f;
    f.kinds = std::vector<int>{nostr::Kind::APP_DATA};
    f.authors = m_trust->signers;
    f.tags["d"] = {kDropEventTag};
    // Asks only for app-data events by the trusted signers carrying the drop d tag, at most five.
    f.limit = 5;
    std::vector<nostr::Event> events;
    try {
        events = co_await query(f);
    } catch (const std::exception &) {
        co_return found;
    }
    std::vector<std::string> contents;
    for (const auto &e : events)
        contents.push_back(e.content);
    found.drops = open(joinLines(contents));
    co_return found;
}

QCoro::Task<Discovery::Found> Discovery::publicLists()
{
    std::vector<QCoro::Task<std::string>> fetches;
    for (const auto &url : m_endpoints.publicRelayLists)
        fetches.push_back(fetchText(url, m_settings.publicListTimeoutMs, m_settings.publicListMaxBytes));
    Found found;
    for (const auto &text : co_await awaitAll(std::move(fetches)))
        for (auto &a : findWssAddresses(text))
            found.candidates.push_back(std::move(a));
    co_return found;
}

QCoro::Task<DiscoverResult> Discovery::discover(QueryFn query)
{
    // Started together; each is bounded by its own time limits.
    auto https = httpsChannel();
    auto dns = dnsChannel();
    auto ens = ensChannel();
    auto nostr = nostrChannel(std::move(query));
    auto lists = publicLists();

    std::vector<ChannelDrops> found;
    std::vector<std::string> candidates;
    // Files each channel's drops under its name and pools the candidates of all channels; public
    // lists are filed as "legacy", the name the fallback reports when candidates are used.
    auto take = [&](const char *channel, Found f) {
        found.push_back({channel, std::move(f.drops)});
        for (auto &c : f.candidates)
            candidates.push_back(std::move(c));
    };
    // Awaited in a fixed order; each was started above, so the order only sets how results are
    // collected.
    take("https", co_await std::move(https));
    take("dns", co_await std::move(dns));
    take("ens", co_await std::move(ens));
    take("nostr", co_await std::move(nostr));
    take("legacy", co_await std::move(lists));

    // The stored state is read after the channels answer, so the comparison uses the latest saved
    // drop time.
    const DropState stored = m_state.load();
    auto outcome = mergeDiscovery(found, candidates, stored, m_endpoints.defaultRelays);
    if (outcome.newState) {
        try {
            m_state.save(*outcome.newState);
        } catch (const std::exception &) {
            // The list is still good for this run; the next search simply starts from older state.
        }
    }
    co_return outcome.result;
}

} // namespace vestrel::discovery
