#include "client/chat/relay_sender.h"

#include "client/chat/rumor_keeper.h"
#include "client/discovery/relay_routes.h"
#include "client/relays/publisher.h"
#include "client/relays/relay_hub.h"

#include <algorithm>

namespace vestrel::chat {

namespace {
// As long as the hub waits for one event.
constexpr int kInboxLookupMs = 4000;
} // namespace

RelaySender::RelaySender(relays::RelayHub &hub, relays::Publisher &publisher, discovery::RelayRoutes &routes,
                         std::shared_ptr<RumorKeeper> keeper)
    : m_hub(hub), m_publisher(publisher), m_routes(routes), m_keeper(std::move(keeper))
{}

void RelaySender::queue(const std::vector<nostr::Event> &wraps)
{
    m_publisher.queue(wraps);
}

std::function<void()> RelaySender::onDelivered(std::function<void(const nostr::Event &wrap)> listener)
{
    return m_publisher.onDelivered(std::move(listener));
}

QCoro::Task<void> RelaySender::refreshInboxRelays(std::vector<std::string> keys)
{
    std::vector<std::string> unknown;
    for (auto &key : keys)
        if (!key.empty() && m_refreshed.insert(key).second)
            unknown.push_back(std::move(key));
    if (unknown.empty())
        co_return;
    // One query for every recipient not looked up yet in this session; the newest list of each
    // is recorded last, so it is the one kept.
    nostr::Filter filter;
    filter.kinds = std::vector<int>{10050};
    filter.authors = unknown;
    filter.limit = int(unknown.size()) * 2;
    auto events = co_await m_hub.queryOn(m_hub.list(), filter, kInboxLookupMs);
    std::sort(events.begin(), events.end(),
              [](const nostr::Event &a, const nostr::Event &b) { return a.created_at < b.created_at; });
    for (const auto &event : events)
        m_routes.recordInboxRelays(event);
}

QCoro::Task<int> RelaySender::send(std::vector<nostr::Event> wraps, std::string peer, bool durable)
{
    const auto self = shared_from_this();
    try {
        if (durable)
            m_publisher.queue(wraps);
        // Each wrap goes to the inbox relays of its own recipient (its `p` tag): in a group, every
        // member's list is looked up, not only the first one's.
        std::vector<std::string> recipients{peer};
        for (const auto &wrap : wraps)
            if (auto p = wrap.tagValue("p"))
                recipients.push_back(*p);
        co_await refreshInboxRelays(std::move(recipients));
        // QCoro tasks run up to their first wait when made: every wrap is on its way before
        // the first answer is awaited.
        std::vector<QCoro::Task<int>> sending;
        for (const auto &wrap : wraps)
            sending.push_back(durable ? m_publisher.sendFromOutbox(wrap) : m_publisher.send(wrap));
        int first = 0;
        for (size_t i = 0; i < sending.size(); ++i) {
            const int accepted = co_await std::move(sending[i]);
            if (i == 0)
                first = accepted;
            if (accepted > 0 && durable && m_keeper)
                m_keeper->forget(wraps[i].id);
        }
        co_return first;
    } catch (const std::exception &) {
        co_return 0;
    }
}

} // namespace vestrel::chat
