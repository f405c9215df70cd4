#include "client/relays/inbox_routing.h"

#include "client/discovery/relay_routes.h"
#include "client/nostr/kinds.h"
#include "client/nostr/relay_url.h"
#include "client/relays/relay_hub.h"

#include <algorithm>

namespace vestrel::relays {

namespace {
// As long as the hub waits for one event.
constexpr int kLookUpMs = 4000;
} // namespace

std::vector<std::string> normalizedRelays(const std::vector<std::string> &relays)
{
    std::vector<std::string> out;
    for (const auto &r : relays) {
        try {
            out.push_back(nostr::normalizeURL(r));
        } catch (const std::invalid_argument &) {
        }
    }
    return discovery::unionOf({out});
}

InboxRouting::InboxRouting(RelayHub &hub, discovery::RelayRoutes &routes) : m_hub(hub), m_routes(routes) {}

std::vector<std::string> InboxRouting::relaysForWrap(const nostr::Event &wrap, const std::string &sender)
{
    std::vector<std::string> recipients;
    if (auto p = wrap.tagValue("p"))
        recipients.push_back(*p);
    return normalizedRelays(m_routes.inboxRelaysForMessage(recipients, sender));
}

std::vector<std::string> InboxRouting::readRelays(const std::string &self)
{
    return discovery::unionOf({m_routes.inboxRelaysOf(self), m_hub.list()});
}

QCoro::Task<void> InboxRouting::lookUp(std::vector<std::string> keys)
{
    std::vector<std::string> unknown;
    for (auto &key : keys)
        if (!key.empty() && m_lookedUp.insert(key).second)
            unknown.push_back(std::move(key));
    if (unknown.empty())
        co_return;
    try {
        // One query for every key not looked up yet; the newest list of each is recorded last, so
        // it is the one kept.
        nostr::Filter filter;
        filter.kinds = std::vector<int>{nostr::Kind::INBOX_RELAYS};
        filter.authors = unknown;
        filter.limit = int(unknown.size()) * 2;
        auto events = co_await m_hub.queryOn(m_hub.list(), filter, kLookUpMs);
        std::sort(events.begin(), events.end(),
                  [](const nostr::Event &a, const nostr::Event &b) { return a.created_at < b.created_at; });
        for (const auto &event : events)
            m_routes.recordInboxRelays(event);
    } catch (const std::exception &) {
        // Unknown lists: the wraps go to the working list, as inboxRelaysForMessage says.
    }
}

} // namespace vestrel::relays
