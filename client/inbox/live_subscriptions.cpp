/*
 * Owns the close callbacks for the subscriptions it opens on the relay hub: one for the inbox and
 * one for each named interest. Every subscription delivers through the same arrival callback,
 * which forwards to the event router only while this object's lifetime guard holds. Opening or
 * replacing a subscription first closes the one it replaces, and the destructor closes them all.
 */
#include "client/inbox/live_subscriptions.h"

#include "client/nostr/kinds.h"
#include "client/relays/inbox_routing.h"
#include "client/relays/relay_hub.h"

namespace vestrel::inbox {

LiveSubscriptions::LiveSubscriptions(relays::RelayHub &hub, relays::InboxRouting &routing,
                                     EventRouter &router)
    : m_hub(hub), m_routing(routing), m_router(router)
{}

LiveSubscriptions::~LiveSubscriptions()
{
    closeAll();
}

std::function<void(const nostr::Event &, const std::string &)> LiveSubscriptions::arrival()
{
    // The guard is captured, not this, so a hub callback that arrives after this object is gone
    // finds the guard expired and delivers nothing.
    return [alive = m_life.guard(), router = &m_router](const nostr::Event &event, const std::string &) {
        if (alive)
            router->deliver(event);
    };
}

void LiveSubscriptions::openInbox(std::string self, int64_t since)
{
    closeInbox();
    m_self = std::move(self);
    m_since = since;
    // An empty self leaves the inbox closed, which also makes reopenInbox do nothing until a real
    // user is given.
    if (m_self.empty())
        return;
    nostr::Filter filter;
    filter.kinds = std::vector<int>{nostr::Kind::GIFT_WRAP};
    filter.tags["p"] = {m_self};
    filter.since = m_since;
    filter.limit = kInboxLimit;
    m_closeInbox = m_hub.subscribe({filter}, arrival(), m_routing.readRelays(m_self), relays::kInboxPageBack);
}

void LiveSubscriptions::closeInbox()
{
    if (m_closeInbox)
        std::exchange(m_closeInbox, nullptr)();
}

void LiveSubscriptions::reopenInbox()
{
    if (m_closeInbox)
        openInbox(m_self, m_since);
}

void LiveSubscriptions::replace(const std::string &name, std::vector<nostr::Filter> filters)
{
    close(name);
    if (!filters.empty())
        m_interests[name] = m_hub.subscribe(std::move(filters), arrival());
}

void LiveSubscriptions::close(const std::string &name)
{
    const auto it = m_interests.find(name);
    if (it == m_interests.end())
        return;
    // The entry is erased before its closer runs, so the map is already consistent if the closer
    // calls back into this object.
    const auto closing = std::move(it->second);
    m_interests.erase(it);
    if (closing)
        closing();
}

void LiveSubscriptions::closeAll()
{
    closeInbox();
    while (!m_interests.empty())
        close(m_interests.begin()->first);
}

} // namespace vestrel::inbox
