#pragma once
#include "client/chat/chat_sender.h"

#include <memory>
#include <set>

namespace vestrel::discovery {
class RelayRoutes;
}
namespace vestrel::relays {
class Publisher;
class RelayHub;
} // namespace vestrel::relays

namespace vestrel::chat {

class RumorKeeper;

// Sends private wraps through the outbox and the relay hub: the wraps are queued first (durable
// ones), the newest inbox-relay list of each recipient is looked up once per session, then every
// wrap goes at once to the inbox relays of its recipient and of the user; each accepted wrap leaves the
// outbox (and the kept rumor is forgotten).
//
// The hub, publisher, routes and keeper belong to the account session, which keeps them alive
// until the tasks it runs have ended; a send holds this object through a shared pointer.
class RelaySender final : public ChatSender, public std::enable_shared_from_this<RelaySender> {
public:
    RelaySender(relays::RelayHub &hub, relays::Publisher &publisher, discovery::RelayRoutes &routes,
                std::shared_ptr<RumorKeeper> keeper = nullptr);

    QCoro::Task<int> send(std::vector<nostr::Event> wraps, std::string peer, bool durable) override;
    void queue(const std::vector<nostr::Event> &wraps) override;
    std::function<void()> onDelivered(std::function<void(const nostr::Event &wrap)> listener) override;

private:
    QCoro::Task<void> refreshInboxRelays(std::vector<std::string> keys);

    relays::RelayHub &m_hub;
    relays::Publisher &m_publisher;
    discovery::RelayRoutes &m_routes;
    std::shared_ptr<RumorKeeper> m_keeper;
    std::set<std::string> m_refreshed;
};

} // namespace vestrel::chat
