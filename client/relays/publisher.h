#pragma once
#include "client/common/async.h"
#include "client/common/bytes.h"
#include "client/nostr/event.h"
#include "client/relays/inbox_routing.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::nostr {
class PowMiner;
}
namespace vestrel::discovery {
class RelayRoutes;
}

namespace vestrel::relays {

class Outbox;
class RelayHub;

// Publishing through the outbox: every event is queued, sent to the relays its kind calls for,
// and removed once a relay took it. Gift wraps go where the inbox routing says (the inbox relays
// of their recipient and of the sender); everything else to the working list and the author's own
// write relays.
class Publisher {
public:
    // `ownPubkey` yields the unlocked user's key (empty while locked).
    Publisher(RelayHub &hub, Outbox &outbox, discovery::RelayRoutes &routes,
              std::function<std::string()> ownPubkey);
    ~Publisher();
    Publisher(const Publisher &) = delete;
    Publisher &operator=(const Publisher &) = delete;

    // Where an event goes. The same answer at first send and at every retry from the outbox, so
    // a wrap that waited in the outbox still reaches its recipient's inbox.
    std::vector<std::string> relaysFor(const nostr::Event &event);

    // Sends once to relaysFor(event); the number of relays that accepted.
    QCoro::Task<int> send(nostr::Event event);

    // Queues, sends, and removes from the outbox on acceptance; a failure leaves the event queued.
    // Returns the number of relays that accepted.
    QCoro::Task<int> sendQueued(nostr::Event event);

    // Queues events in one transaction, so that they are all durable before any network wait.
    void queue(const std::vector<nostr::Event> &events);
    // Sends an event that waits in the outbox and removes it there on acceptance; a failure
    // leaves it queued. Returns the number of relays that accepted.
    QCoro::Task<int> sendFromOutbox(nostr::Event event);

    // Signs (with proof of work: by default 16 bits for kinds 1, 42 and 1311, none otherwise),
    // then sendQueued; hands the signed event to the ingest callback; returns it.
    QCoro::Task<nostr::Event> publishEvent(nostr::EventTemplate tmpl, Bytes32 secretKey,
                                           std::optional<int> bits = std::nullopt);
    void setIngest(std::function<void(const nostr::Event &)> ingest) { m_ingest = std::move(ingest); }
    void setMiner(nostr::PowMiner *miner) { m_miner = miner; }

    // Delivers what waits in the outbox; returns how many were delivered. Never throws.
    QCoro::Task<int> flush();
    // Told of each event that a flush got delivered (Outbox::onDelivered); returns the stop function.
    std::function<void()> onDelivered(std::function<void(const nostr::Event &)> listener);

    // From now on, flushes whenever a relay opens after none was open. Returns at once. Each such
    // flush is a task of `background`, whose owner keeps the publisher, its hub and its outbox
    // alive until the task has ended.
    void flushWhenRelaysReturn(TaskSet background);

    static int defaultPowBits(int kind);

    // The one place that decides where private messages travel (shared with the chat's sending
    // and the live inbox subscription).
    InboxRouting &inboxRouting() { return m_inbox; }

private:
    RelayHub &m_hub;
    Outbox &m_outbox;
    discovery::RelayRoutes &m_routes;
    InboxRouting m_inbox;
    std::function<std::string()> m_ownPubkey;
    std::function<void(const nostr::Event &)> m_ingest;
    nostr::PowMiner *m_miner = nullptr;
    std::function<void()> m_stopWatching;
    TaskSet m_background;
    bool m_anyOpen = false;
};

} // namespace vestrel::relays
