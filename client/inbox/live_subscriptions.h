#pragma once
#include "client/common/async.h"
#include "client/inbox/event_router.h"
#include "client/nostr/filter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vestrel::relays {
class InboxRouting;
class RelayHub;
} // namespace vestrel::relays

namespace vestrel::inbox {

// The account's live subscriptions, every arriving event handed to the router. The inbox (the gift
// wraps addressed to the user, on the relays the inbox routing names) is its own subscription and
// needs nobody else: private messages arrive whether or not the feed runs. Other parts declare
// what they want to hear as a named interest (the feed's filters, say), replaced whole when it
// changes, and route the kinds they own.
//
// Lifetime: the hub and the inbox routing belong to the account session, as does this object, which
// closes every subscription it made when it goes. What the hub calls back holds a guard of this
// object, never a bare `this` (the guard rule of client/README.md).
class LiveSubscriptions {
public:
    // The inbox's limit per relay (paged back, see relays::kInboxPageBack).
    static constexpr int kInboxLimit = 200;
    // How far back the inbox looks by default: gift wraps carry times up to two days in the past.
    static constexpr int64_t kInboxLookBackS = 50 * 3600;

    LiveSubscriptions(relays::RelayHub &hub, relays::InboxRouting &routing, EventRouter &router);
    ~LiveSubscriptions();
    LiveSubscriptions(const LiveSubscriptions &) = delete;
    LiveSubscriptions &operator=(const LiveSubscriptions &) = delete;

    // The gift wraps addressed to `self` since `since` (seconds), replacing any inbox open.
    void openInbox(std::string self, int64_t since);
    void closeInbox();
    bool inboxOpen() const { return bool(m_closeInbox); }
    // The inbox made again on the relays the routing names now (after a relay recovery or a change
    // of the working list); nothing when it is closed.
    void reopenInbox();

    // The subscription of `name`, replaced by one to `filters` on the working list.
    void replace(const std::string &name, std::vector<nostr::Filter> filters);
    void close(const std::string &name);
    // Every subscription closes (the account goes or locks).
    void closeAll();

    EventRouter &router() { return m_router; }

private:
    std::function<void(const nostr::Event &, const std::string &)> arrival();

    relays::RelayHub &m_hub;
    relays::InboxRouting &m_routing;
    EventRouter &m_router;
    std::string m_self;
    int64_t m_since = 0;
    std::function<void()> m_closeInbox;
    std::map<std::string, std::function<void()>> m_interests;
    Lifetime m_life; // last: its guards end before the members above go
};

} // namespace vestrel::inbox
