#include "client/app/account_session.h"

#include "client/app/drop_recovery_hub.h"
#include "client/common/user_error.h"
#include "client/discovery/discovery.h"
#include "client/discovery/doh.h"
#include "client/discovery/drop_recovery.h"
#include "client/discovery/drop_state_store.h"
#include "client/discovery/endpoints.h"
#include "client/discovery/ens.h"
#include "client/discovery/relay_routes.h"
#include "client/discovery/relay_routes_store.h"
#include "client/identity/device_key.h"
#include "client/identity/vault.h"
#include "client/inbox/event_router.h"
#include "client/inbox/live_subscriptions.h"
#include "client/relays/outbox.h"
#include "client/relays/publisher.h"
#include "client/relays/relay_hub.h"
#include "client/store/checkpoint_aside.h"
#include "client/store/database.h"
#include "client/store/preferences.h"
#include "client/store/sealed_data.h"
#include "client/store/sealing.h"

namespace vestrel::app {

// Relay-drop recovery and its status watcher, built only for sessions that may need them.
struct AccountSession::Recovery {
    Recovery(const discovery::Endpoints &endpoints, store::Database &db, relays::RelayHub &hub,
             std::function<void()> reopen, TaskSet background)
        : doh(endpoints.dohResolvers), ens(endpoints.ethRpc, endpoints.ensRegistry), state(db),
          discovery(endpoints, doh, ens, state),
          recovery(discovery, doh, app::recoveryHooksFor(hub, std::move(reopen))),
          watch(std::make_unique<app::HubDropWatch>(hub, recovery, std::move(background)))
    {}
    discovery::DohResolver doh;
    discovery::EnsClient ens;
    discovery::DatabaseDropStateStore state;
    discovery::Discovery discovery;
    discovery::DropRecovery recovery;
    std::unique_ptr<app::HubDropWatch> watch; // gone first at teardown: no new recovery starts
};

// What the session's background tasks may still touch when the session dies, in the order of
// the session's members, so that they are destroyed in the same order.
struct AccountSession::Parts {
    std::unique_ptr<store::Database> db;
    std::unique_ptr<identity::DeviceKeyStore> deviceKeys;
    std::unique_ptr<store::Sealing> sealing;
    std::unique_ptr<store::SealedData> sealedData;
    std::unique_ptr<identity::IdentityVault> vault;
    std::unique_ptr<relays::RelayHub> hub;
    std::unique_ptr<discovery::RouteStore> routeStore;
    std::unique_ptr<discovery::RelayRoutes> routes;
    std::unique_ptr<relays::Outbox> outbox;
    std::unique_ptr<relays::Publisher> publisher;
    std::unique_ptr<inbox::EventRouter> events;
    std::unique_ptr<inbox::LiveSubscriptions> live;
    std::unique_ptr<discovery::Endpoints> endpoints;
    std::unique_ptr<Recovery> recovery;
};

AccountSession::AccountSession(AccountOptions options)
{
    std::vector<std::string> defaults = options.relays;
    if (defaults.empty()) {
        m_endpoints = std::make_unique<discovery::Endpoints>(discovery::loadEndpoints(options.endpointsFile));
        defaults = m_endpoints->defaultRelays;
    }

    m_db = store::Database::openInFolder(options.dataFolder);
    // A burst of arrivals written slice by slice never waits for the journal's copy to the file.
    m_checkpoints = std::make_unique<store::CheckpointAside>(*m_db);
    // Opening the preferences removes what an older storage of discreet settings left there, as
    // every start of the program does.
    store::Preferences preferences(m_db.get());
    m_deviceKeys = identity::defaultDeviceKeyStore(options.dataFolder);
    m_sealing = std::make_unique<store::Sealing>();
    m_vault = std::make_unique<identity::IdentityVault>(*m_db, *m_deviceKeys);
    // The parts' callbacks hold the parts they reach, never the session: background tasks that end
    // after the session may still call them (the parts outlive those tasks, the session does not).
    m_vault->setDataKeySink(
        [sealing = m_sealing.get()](const std::optional<Bytes32> &key) { sealing->setDataKey(key); });
    m_sealedData = std::make_unique<store::SealedData>(*m_db, *m_sealing);
    m_vault->setSealingMigration(
        [sealed = m_sealedData.get()]() -> QCoro::Task<> { return sealed->migratePlainDataToSealed(); });

    relays::RelayHubSettings settings;
    settings.initialRelays = defaults;
    m_hub = std::make_unique<relays::RelayHub>(systemClock(), settings);
    m_hub->setRelays(defaults);
    m_routeStore = std::make_unique<discovery::DatabaseRouteStore>(*m_db);
    m_routes = std::make_unique<discovery::RelayRoutes>(
        *m_routeStore, [hub = m_hub.get()] { return hub->list(); }, defaults);
    m_outbox = std::make_unique<relays::Outbox>(*m_db, *m_sealing);
    m_publisher = std::make_unique<relays::Publisher>(*m_hub, *m_outbox, *m_routes, [vault = m_vault.get()] {
        return vault->peekLocalPubkey().value_or("");
    });
    m_events = std::make_unique<inbox::EventRouter>();
    m_live = std::make_unique<inbox::LiveSubscriptions>(*m_hub, m_publisher->inboxRouting(), *m_events);
}

AccountSession::~AccountSession()
{
    // Nothing may start any more: no callback reaches this object, no watcher fires, no relay
    // status is reported.
    m_alive.reset();
    if (m_live)
        m_live->closeAll();
    if (m_recovery)
        m_recovery->watch.reset();
    if (m_hub)
        m_hub->shutdown();
    if (m_vault)
        m_vault->lockVault();
    if (m_background.running() == 0)
        return;
    // Tasks still run (bounded by their network limits): the parts they touch go with the last.
    auto parts = std::make_shared<Parts>();
    parts->db = std::move(m_db);
    parts->deviceKeys = std::move(m_deviceKeys);
    parts->sealing = std::move(m_sealing);
    parts->sealedData = std::move(m_sealedData);
    parts->vault = std::move(m_vault);
    parts->hub = std::move(m_hub);
    parts->routeStore = std::move(m_routeStore);
    parts->routes = std::move(m_routes);
    parts->outbox = std::move(m_outbox);
    parts->publisher = std::move(m_publisher);
    parts->events = std::move(m_events);
    parts->live = std::move(m_live);
    parts->endpoints = std::move(m_endpoints);
    parts->recovery = std::move(m_recovery);
    m_background.whenIdle([parts] {});
}

QCoro::Task<void> AccountSession::unlock(std::optional<std::string> code)
{
    if (!m_vault->hasVault())
        throw UserError("aucune identité dans ce profil");
    if (m_vault->isPinEnabled()) {
        if (!code)
            throw UserError("code requis");
        const std::string result = co_await m_vault->unlockWithPin(*code);
        wipe(*code);
        if (result != "ok")
            throw UserError("PIN invalide");
    } else {
        co_await m_vault->unlockWithMasterKey();
    }
    // The relays our own published list names come back into the working list.
    if (m_endpoints)
        for (const auto &relay : m_routes->gatherReadRelays({pubkey()}))
            m_hub->addRelay(relay);
}

std::string AccountSession::pubkey() const
{
    return m_vault->getLocalPubkey();
}

QCoro::Task<int> AccountSession::flushOutbox()
{
    co_return co_await m_publisher->flush();
}

void AccountSession::keepRelaysReachable()
{
    if (!m_endpoints || m_recovery)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_recovery = std::make_unique<Recovery>(
        *m_endpoints, *m_db, *m_hub,
        [this, alive] {
            if (!alive.lock())
                return;
            m_live->reopenInbox();
            if (m_onRelaysReplaced)
                m_onRelaysReplaced();
        },
        m_background);
}

QCoro::Task<bool> AccountSession::recoverOnEntry()
{
    keepRelaysReachable();
    if (!m_recovery)
        co_return false;
    co_return co_await m_recovery->recovery.recoverOnEntry();
}

void AccountSession::addOwnReadRelays()
{
    if (!m_endpoints)
        return;
    for (const auto &relay : m_routes->gatherReadRelays({pubkey()}))
        m_hub->addRelay(relay);
}

void AccountSession::keepOutboxFlowing()
{
    m_publisher->flushWhenRelaysReturn(m_background);
}

QCoro::Task<void> AccountSession::settle(int limitMs)
{
    co_await m_background.drained(std::chrono::milliseconds(limitMs));
}

} // namespace vestrel::app
