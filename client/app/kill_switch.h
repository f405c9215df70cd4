#pragma once
#include "client/common/async.h"
#include "client/common/clock.h"
#include "client/nostr/event.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vestrel::app {

class AccountSession;
class AppStore;

// What the kill switch needs of the rest of the core.
struct KillSwitchHooks {
    // The current follow list.
    std::function<std::vector<std::string>()> follows;
    // Before the wipe: everything that could still read or write the old account stops (its
    // subscriptions, its fetches).
    std::function<void()> quiesce;
    // After the wipe: the stores forget the old account in memory.
    std::function<void()> resetStores;
    // The services of the application start again for the new account when it is entered.
    std::function<void()> restartServices;
};

// The duress account's kill switch: preparing it while the user is unlocked, firing it on the
// panic code, and the decoy session that follows.
//
// Preparing (`refreshEmergency`) signs, from the current secret key, the migration to the backup
// account, a bland profile and the hand-off of the follows, keeps them in meta
// `killswitch.prepared`, and publishes the successor commitment once per backup key.
//
// Firing first wipes the database (the alerts, already signed, queued again in the same
// transaction), erases what the file still held and destroys the device key, then makes a new
// account (tried again when that fails), and only then publishes the alerts (in parallel, each
// given 2500 ms; or deferred by the chosen delay), so that nothing of the old account survives a
// program killed while they wait. It hands back the fields the decoy session opens with.
//
// The decoy session delivers its outbox every 30 s while rows are due, and wakes at the earliest
// `not_before` of the deferred ones; after a restart, entering the application arms the same.
//
// Coroutines guard after each resume (`Lifetime`): one that outlives this object returns at
// its next step. The account session outlives the tasks it runs.
class KillSwitch {
public:
    static constexpr int kPrepareDelayMs = 4000;
    static constexpr int kFirstPrepareDelayMs = 300;
    static constexpr int kPublishRaceMs = 2500;
    static constexpr int kDecoyRetryMs = 30000;
    // The longest single wait of the decoy outbox timer (a day): it then looks again.
    static constexpr int64_t kDecoyMaxWaitMs = 24LL * 3600 * 1000;

    KillSwitch(AccountSession &account, AppStore &app, KillSwitchHooks hooks,
               const Clock &clock = systemClock());
    ~KillSwitch();
    KillSwitch(const KillSwitch &) = delete;
    KillSwitch &operator=(const KillSwitch &) = delete;

    // Entering the application: `emergency` from the stored record; in the decoy session, the
    // outbox delivery instead of any preparation.
    void enter();
    // Prepares in 4 s (300 ms when nothing is prepared yet); a new request replaces a pending one.
    // Nothing in the decoy session or without an unlocked account.
    void schedule();
    bool pending() const { return m_prepareTimer.isActive(); }
    QCoro::Task<> refreshEmergency();
    // Rewrites the delay of the prepared record (0, 6 h or 24 h); false when nothing is prepared.
    bool setDuressAlertDelay(int64_t seconds);

    // The panic code was accepted: fires and returns the fields of the decoy session's state.
    // Never throws for a publication or storage failure; only a new account that cannot be made
    // after the wipe leaves it without one (it throws then, with nothing of the old one left).
    QCoro::Task<nlohmann::ordered_json> fire();

    bool decoy();
    // The decoy outbox timer, when armed: its next wake in ms (-1 when stopped).
    int decoyWakeMs() const { return m_decoyTimer.isActive() ? m_decoyTimer.interval() : -1; }

private:
    // Sends events that wait in the outbox, each given 2500 ms; what no relay took stays queued.
    QCoro::Task<> publishRacing(std::vector<nostr::Event> events);
    QCoro::Task<> deliverDecoyOutbox();
    void armDecoyTimer();
    void setEmergency(const nlohmann::ordered_json &value);

    AccountSession &m_account;
    AppStore &m_app;
    KillSwitchHooks m_hooks;
    const Clock &m_clock;
    QTimer m_prepareTimer;
    QTimer m_decoyTimer;
    // While firing, nothing is prepared: not for the old account, and not for the new one.
    bool m_firing = false;
    Lifetime m_life;
};

} // namespace vestrel::app
