#pragma once
#include "client/bridge/bridge_protocol.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

namespace vestrel::bridge {
class BridgeRouter;
class StateFeed;
} // namespace vestrel::bridge

namespace vestrel::relays {

class RelayHub;

// What the network page needs beyond the hub: the number of events waiting in the outbox, and
// what follows a change of the working list made by the user (the user's relay lists published
// again, the live subscriptions moved to the new list).
struct RelayPageHooks {
    std::function<int64_t()> outboxCount;
    std::function<void()> listChanged;
};

// The `relays` bridge namespace, for the network pill, the context panel and the network page:
//   relays.state  → {"relays":[{"url","status"}…], "open", "total", "outbox"}
//   relays.add    {"url"} → true; refused with the `relay.insecure` text, false when present
//   relays.remove {"url"} → true; false when absent or when it is the last relay
// Every change of a status or of the list, and of the outbox count (read every few seconds),
// reaches the page as a patch of the "relays" store. The hub and the router must outlive this
// object, which must outlive every call of its operations.
class RelayOperations : public QObject {
    Q_OBJECT
public:
    static constexpr int kOutboxPollMs = 2000;

    RelayOperations(bridge::BridgeRouter &router, RelayHub &hub, RelayPageHooks hooks);
    ~RelayOperations() override;

    bridge::Json state() const;

private:
    void publish();

    RelayHub &m_hub;
    RelayPageHooks m_hooks;
    std::unique_ptr<bridge::StateFeed> m_feed;
    std::function<void()> m_stopListening;
    QTimer m_outboxPoll;
};

} // namespace vestrel::relays
