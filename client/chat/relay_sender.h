#pragma once
#include "client/chat/chat_sender.h"

#include <memory>

namespace vestrel::relays {
class Publisher;
}

namespace vestrel::chat {

class RumorKeeper;

// Sends private wraps through the outbox and the publisher: the wraps are queued first (durable
// ones), the newest inbox-relay list of each recipient is looked up once per session, then every
// wrap goes at once where the publisher's inbox routing sends it (the inbox relays of its
// recipient and of the user); each accepted wrap leaves the outbox (and the kept rumor is
// forgotten).
//
// The publisher and keeper belong to the account session, which keeps them alive until the tasks
// it runs have ended; a send holds this object through a shared pointer.
class RelaySender final : public ChatSender, public std::enable_shared_from_this<RelaySender> {
public:
    explicit RelaySender(relays::Publisher &publisher, std::shared_ptr<RumorKeeper> keeper = nullptr);

    QCoro::Task<int> send(std::vector<nostr::Event> wraps, std::string peer, bool durable) override;
    void queue(const std::vector<nostr::Event> &wraps) override;
    std::function<void()> onDelivered(std::function<void(const nostr::Event &wrap)> listener) override;

private:
    relays::Publisher &m_publisher;
    std::shared_ptr<RumorKeeper> m_keeper;
};

} // namespace vestrel::chat
