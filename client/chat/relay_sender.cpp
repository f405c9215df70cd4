#include "client/chat/relay_sender.h"

#include "client/chat/rumor_keeper.h"
#include "client/discovery/relay_routes.h"
#include "client/relays/publisher.h"
#include "client/relays/relay_hub.h"

namespace vestrel::chat {

RelaySender::RelaySender(relays::RelayHub &hub, relays::Publisher &publisher, discovery::RelayRoutes &routes,
                         std::shared_ptr<RumorKeeper> keeper)
    : m_hub(hub), m_publisher(publisher), m_routes(routes), m_keeper(std::move(keeper))
{}

QCoro::Task<void> RelaySender::refreshInboxRelays(std::string peer)
{
    if (!m_refreshed.insert(peer).second)
        co_return;
    nostr::Filter filter;
    filter.kinds = std::vector<int>{10050};
    filter.authors = std::vector<std::string>{peer};
    filter.limit = 1;
    if (auto event = co_await m_hub.get(filter))
        m_routes.recordInboxRelays(*event);
}

QCoro::Task<int> RelaySender::send(std::vector<nostr::Event> wraps, std::string peer, bool durable)
{
    const auto self = shared_from_this();
    try {
        if (durable)
            m_publisher.queue(wraps);
        co_await refreshInboxRelays(peer);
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
