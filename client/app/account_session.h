#pragma once
#include "client/common/async.h"
#include "client/messaging/open_message.h"
#include "client/messaging/payload.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::store {
class CheckpointAside;
class Database;
class SealedData;
class Sealing;
} // namespace vestrel::store

namespace vestrel::identity {
class DeviceKeyStore;
class IdentityVault;
} // namespace vestrel::identity

namespace vestrel::discovery {
struct Endpoints;
class RelayRoutes;
class RouteStore;
} // namespace vestrel::discovery

namespace vestrel::inbox {
class EventRouter;
class LiveSubscriptions;
} // namespace vestrel::inbox

namespace vestrel::relays {
class Outbox;
class Publisher;
class RelayHub;
} // namespace vestrel::relays

namespace vestrel::app {

struct AccountOptions {
    QString dataFolder;
    // An endpoints file replacing the built-in outside addresses (else VESTREL_ENDPOINTS).
    std::optional<std::string> endpointsFile;
    // When not empty: the working list and every key's fall-back, with discovery off.
    std::vector<std::string> relays;
};

// One profile's account with everything private messaging needs: the database, the vault and
// the sealing layer, relay routing, the outbox and publishing, and the live subscriptions with
// the router that hands what arrives to the stores. The profile's core (ProfileCore) is built on
// it; the command line's relay and outbox commands use it alone.
//
// Lifetime: background work (the outbox flush when relays return, relay-drop recovery) runs in
// the session's TaskSet. Destroying the session stops everything that could start more; the
// parts that tasks still running touch are destroyed only once those tasks have ended. Calls
// the caller awaits (unlock, flushOutbox, settle) must end before the session dies.
class AccountSession {
public:
    explicit AccountSession(AccountOptions options);
    ~AccountSession();
    AccountSession(const AccountSession &) = delete;
    AccountSession &operator=(const AccountSession &) = delete;

    // Unlocks the vault: with the secret code when one is set (throws UserError otherwise),
    // else with the device key. A panic code leaves the vault locked and throws.
    QCoro::Task<void> unlock(std::optional<std::string> code = std::nullopt);
    std::string pubkey() const;

    // Called after a relay recovery installed a new working list (after the inbox subscription,
    // when there is one, was reopened on it): the owners of other subscriptions replace theirs.
    void setOnRelaysReplaced(std::function<void()> listener) { m_onRelaysReplaced = std::move(listener); }

    // Delivers what waits in the outbox; returns how many were delivered.
    QCoro::Task<int> flushOutbox();
    // For long-running sessions: delivers the outbox whenever a relay opens after none was open.
    void keepOutboxFlowing();
    // For long-running sessions: when no relay opens, looks for fresh relay lists (relay drops)
    // as the desktop program does. Nothing happens when the relays were given explicitly.
    void keepRelaysReachable();
    // On entering the application: arms the relay-drop watcher, then probes name resolution and
    // runs relay-drop recovery when it works. True when recovery ran.
    QCoro::Task<bool> recoverOnEntry();
    // False when the relays were given explicitly: no other relay is looked for then.
    bool findsRelays() const { return m_endpoints != nullptr; }
    // The relays our own published list names join the working list (not with explicit relays).
    void addOwnReadRelays();
    // Waits (at most `limitMs`) for the background work in progress (a delivery run, a relay
    // recovery) to end, before the session closes.
    QCoro::Task<void> settle(int limitMs = 20000);

    relays::RelayHub &hub() { return *m_hub; }
    relays::Outbox &outbox() { return *m_outbox; }
    discovery::RelayRoutes &routes() { return *m_routes; }
    relays::Publisher &publisher() { return *m_publisher; }
    // Where every event of the live subscriptions goes, by kind.
    inbox::EventRouter &events() { return *m_events; }
    // The account's live subscriptions: the inbox of gift wraps and the interests of the stores.
    inbox::LiveSubscriptions &live() { return *m_live; }
    store::Database &database() { return *m_db; }
    identity::IdentityVault &vault() { return *m_vault; }
    store::SealedData &sealedData() { return *m_sealedData; }
    // The session's background tasks: work started here may touch every part of the session.
    TaskSet &background() { return m_background; }

private:
    struct Recovery;
    struct Parts;

    std::unique_ptr<store::Database> m_db;
    std::unique_ptr<store::CheckpointAside> m_checkpoints; // gone before the database closes
    std::unique_ptr<identity::DeviceKeyStore> m_deviceKeys;
    std::unique_ptr<store::Sealing> m_sealing;
    // Sensitive rows and meta values at rest; re-sealed by the vault after every new data key.
    std::unique_ptr<store::SealedData> m_sealedData;
    std::unique_ptr<identity::IdentityVault> m_vault;
    std::unique_ptr<relays::RelayHub> m_hub;
    std::unique_ptr<discovery::RouteStore> m_routeStore;
    std::unique_ptr<discovery::RelayRoutes> m_routes;
    std::unique_ptr<relays::Outbox> m_outbox;
    std::unique_ptr<relays::Publisher> m_publisher;
    std::unique_ptr<inbox::EventRouter> m_events;
    std::unique_ptr<inbox::LiveSubscriptions> m_live;
    std::unique_ptr<discovery::Endpoints> m_endpoints; // null when the relays were given explicitly
    std::unique_ptr<Recovery> m_recovery;
    std::function<void()> m_onRelaysReplaced;
    TaskSet m_background;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // for callbacks of the parts
};

} // namespace vestrel::app
