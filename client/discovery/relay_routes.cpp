/*
 * Turns signed relay-list and inbox-relay events into per-key routes, and answers which relays to
 * read from, write to or deliver messages through. The parsers pull relay URLs from tags and drop
 * duplicates. RelayRoutes verifies the events and stores the results through a RouteStore. Lookups
 * fall back from the key's recorded list to the current working list, then to the defaults.
 * MemoryRouteStore keeps entries in vectors searched linearly by public key. The gather functions
 * cap both how many keys are examined and how many relays are returned.
 */
#include "client/discovery/relay_routes.h"

#include "client/nostr/kinds.h"

#include <algorithm>
#include <unordered_set>

namespace vestrel::discovery {
namespace {

void appendUnique(std::vector<std::string> &list, std::unordered_set<std::string> &seen, const std::string &v)
{
    // insert().second is true only the first time v is seen, so entries keep the order of their
    // first appearance.
    if (seen.insert(v).second)
        list.push_back(v);
}

} // namespace

std::optional<RelayRoute> routeFromRelayList(const nostr::Event &event)
{
    if (event.kind != nostr::Kind::RELAY_LIST)
        return std::nullopt;
    RelayRoute route;
    route.pubkey = event.pubkey;
    route.updatedAt = event.created_at;
    std::unordered_set<std::string> readSeen, writeSeen;
    for (const auto &tag : event.tags) {
        // Only tags named "r" with a non-empty URL in position 1 count; all others are skipped.
        if (tag.size() < 2 || tag[0] != "r" || tag[1].empty())
            continue;
        const std::string marker = tag.size() >= 3 ? tag[2] : std::string();
        if (marker == "read") {
            appendUnique(route.readRelays, readSeen, tag[1]);
        } else if (marker == "write") {
            appendUnique(route.writeRelays, writeSeen, tag[1]);
        } else {
            appendUnique(route.readRelays, readSeen, tag[1]);
            appendUnique(route.writeRelays, writeSeen, tag[1]);
        }
    }
    return route;
}

std::optional<std::vector<std::string>> inboxRelaysFromEvent(const nostr::Event &event)
{
    if (event.kind != nostr::Kind::INBOX_RELAYS)
        return std::nullopt;
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto &tag : event.tags) {
        // The limit counts relays already kept and is checked before each tag, so at most
        // kInboxRelayLimit come out.
        if (out.size() >= kInboxRelayLimit)
            break;
        // rfind("ws", 0) is a prefix test: only values beginning with "ws" are kept.
        if (tag.size() < 2 || tag[0] != "relay" || tag[1].rfind("ws", 0) != 0)
            continue;
        appendUnique(out, seen, tag[1]);
    }
    return out;
}

std::vector<std::string> withFallback(const std::vector<std::string> &recorded,
                                      const std::vector<std::string> &working,
                                      const std::vector<std::string> &defaults)
{
    // Takes the first non-empty list, so a key with a recorded but empty list falls through to the
    // working list.
    if (!recorded.empty())
        return recorded;
    if (!working.empty())
        return working;
    return defaults;
}

// Lists are merged in order, and the first occurrence of a value wins; once limit entries are
// collected, the rest is ignored.
std::vector<std::string> unionOf(const std::vector<std::vector<std::string>> &lists, size_t limit)
{
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto &list : lists)
        for (const auto &v : list) {
            if (out.size() >= limit)
                return out;
            appendUnique(out, seen, v);
        }
    return out;
}

nostr::EventTemplate relayListTemplate(const std::vector<std::string> &relays)
{
    nostr::EventTemplate t;
    t.kind = nostr::Kind::RELAY_LIST;
    // Plain "r" tags without a marker, which routeFromRelayList reads as both read and write
    // relays.
    for (const auto &r : relays)
        t.tags.push_back({"r", r});
    return t;
}

nostr::EventTemplate inboxRelaysTemplate(const std::vector<std::string> &relays, size_t limit)
{
    nostr::EventTemplate t;
    t.kind = nostr::Kind::INBOX_RELAYS;
    // Relays beyond limit are dropped, and the first ones are kept.
    for (size_t i = 0; i < relays.size() && i < limit; ++i)
        t.tags.push_back({"relay", relays[i]});
    return t;
}

// ---- MemoryRouteStore ----

std::optional<RelayRoute> MemoryRouteStore::route(const std::string &pubkey)
{
    // Each public key appears at most once, because putRoute replaces a matching entry in place
    // rather than adding another.
    for (const auto &r : m_routes)
        if (r.pubkey == pubkey)
            return r;
    return std::nullopt;
}

void MemoryRouteStore::putRoute(const RelayRoute &route)
{
    for (auto &r : m_routes)
        if (r.pubkey == route.pubkey) {
            r = route;
            return;
        }
    m_routes.push_back(route);
}

std::vector<std::string> MemoryRouteStore::inboxRelays(const std::string &pubkey)
{
    for (const auto &[key, list] : m_inbox)
        if (key == pubkey)
            return list;
    return {};
}

void MemoryRouteStore::setInboxRelays(const std::string &pubkey, const std::vector<std::string> &relays)
{
    for (auto &[key, list] : m_inbox)
        if (key == pubkey) {
            list = relays;
            return;
        }
    // Same replace-or-append rule as putRoute, applied to the inbox lists.
    m_inbox.emplace_back(pubkey, relays);
}

// ---- RelayRoutes ----

RelayRoutes::RelayRoutes(RouteStore &store, std::function<std::vector<std::string>()> workingList,
                         std::vector<std::string> defaults)
    : m_store(store), m_workingList(std::move(workingList)), m_defaults(std::move(defaults))
{}

bool RelayRoutes::recordRelayList(const nostr::Event &event)
{
    auto route = routeFromRelayList(event);
    // Anyone can hand us an event claiming to be someone's list: only a signed one counts.
    if (!route || !nostr::verifyEvent(event))
        return false;
    // An older event never overwrites a newer stored route; an event with an equal created_at does
    // replace it.
    if (auto stored = m_store.route(route->pubkey); stored && stored->updatedAt > route->updatedAt)
        return false;
    m_store.putRoute(*route);
    return true;
}

bool RelayRoutes::recordInboxRelays(const nostr::Event &event)
{
    auto relays = inboxRelaysFromEvent(event);
    if (!relays || !nostr::verifyEvent(event))
        return false;
    // No timestamp is compared for inbox lists, so the last verified event recorded wins.
    m_store.setInboxRelays(event.pubkey, *relays);
    return true;
}

std::vector<std::string> RelayRoutes::inboxRelaysOf(const std::string &pubkey)
{
    return withFallback(m_store.inboxRelays(pubkey),
                        m_workingList ? m_workingList() : std::vector<std::string>{}, m_defaults);
}

std::vector<std::string> RelayRoutes::readRelaysOf(const std::string &pubkey)
{
    const auto route = m_store.route(pubkey);
    // A known key with an empty readRelays list still falls back, through withFallback.
    return withFallback(route ? route->readRelays : std::vector<std::string>{},
                        m_workingList ? m_workingList() : std::vector<std::string>{}, m_defaults);
}

std::vector<std::string> RelayRoutes::writeRelaysOf(const std::string &pubkey)
{
    const auto route = m_store.route(pubkey);
    return withFallback(route ? route->writeRelays : std::vector<std::string>{},
                        m_workingList ? m_workingList() : std::vector<std::string>{}, m_defaults);
}

std::vector<std::string> RelayRoutes::inboxRelaysForMessage(const std::vector<std::string> &recipients,
                                                            const std::string &sender)
{
    std::vector<std::vector<std::string>> lists;
    // Each recipient's inboxes come first and the sender's last, so any cap in unionOf trims the
    // sender's relays first.
    for (const auto &r : recipients)
        lists.push_back(inboxRelaysOf(r));
    lists.push_back(inboxRelaysOf(sender));
    return unionOf(lists);
}

std::vector<std::string> RelayRoutes::gatherReadRelays(const std::vector<std::string> &keys)
{
    // Keys are deduplicated and cut to kGatherKeyLimit before any lookup. Keys without a route add
    // nothing, and there is no fallback here, so the result can be empty.
    const auto firstKeys = unionOf({keys}, kGatherKeyLimit);
    std::vector<std::vector<std::string>> lists;
    for (const auto &k : firstKeys)
        if (auto route = m_store.route(k))
            lists.push_back(route->readRelays);
    return unionOf(lists, kGatherRelayLimit);
}

std::vector<std::string> RelayRoutes::gatherWriteRelays(const std::vector<std::string> &keys)
{
    const auto firstKeys = unionOf({keys}, kGatherKeyLimit);
    std::vector<std::vector<std::string>> lists;
    for (const auto &k : firstKeys)
        if (auto route = m_store.route(k))
            lists.push_back(route->writeRelays);
    return unionOf(lists, kGatherRelayLimit);
}

} // namespace vestrel::discovery
