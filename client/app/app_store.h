#pragma once
#include "client/app/auto_lock.h"
#include "client/common/clock.h"
#include "client/identity/one_at_a_time.h"

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::store {
class Database;
class Preferences;
} // namespace vestrel::store

namespace vestrel::identity {
class IdentityVault;
}

namespace vestrel::app {

class AppServices;
using Json = nlohmann::ordered_json;

// The application store (`useApp` on the bridge): which of the five screens shows (the phase),
// how a cold start reaches a usable session, onboarding and the two codes, the lock screen and
// the auto-lock. It drives the vault and, once the user is in, starts the registered services.
//
// Operations that fail store the error's text in `error` and throw it again (UserError), so
// the bridge answers it too.
class AppStore {
public:
    AppStore(identity::IdentityVault &vault, store::Database &db, store::Preferences &prefs,
             AppServices &services, const Clock &wall = systemClock(),
             const Clock &monotonic = monotonicClock());

    // The lifecycle fields, `tab`, `lockDelay`, `pinShort` and `interactions`.
    const Json &state() const { return m_state; }
    std::string phase() const { return m_state["phase"].get<std::string>(); }

    // The start-up sequence. Runs once per run: a later call (a page that reloads) changes
    // nothing and returns at once.
    QCoro::Task<> boot();
    QCoro::Task<> completeOnboarding(std::vector<std::string> packs, std::string code, std::string panicCode);
    // The onboarding steps not finished yet (their names), kept in this meta key from before the
    // codes are set until each step's lasting effect is in place; entering the application runs
    // them again, so a new account cut short by the end of the program still gets its lists
    // published and its packs followed.
    static constexpr const char *kOnboardingPending = "onboarding.pending";
    // An onboarding step's lasting effect is in place: it no longer runs again on entry.
    void onboardingStepDone(const std::string &name);
    QCoro::Task<> restoreAccount(std::string phrase, std::string backupPhrase, std::string code,
                                 std::string panicCode);
    QCoro::Task<> finishLaunchPins(std::string code, std::string panicCode);
    QCoro::Task<> unlock(std::string code);
    QCoro::Task<> unlockBiometric();
    QCoro::Task<> setPinPair(std::string code, std::string panicCode);
    QCoro::Task<> enableWebAuthn();
    // Locks when in the application, protected, and outside the picker grace; true when it did.
    // Locking forgets the account's fields here and tells the lock listeners, which empty the
    // other stores; they are filled again when the application is entered after the unlock.
    bool lockIfProtected();
    // Told each time the session locks.
    void onLock(std::function<void()> listener) { m_lockListeners.push_back(std::move(listener)); }
    // {"main","backup"}: the phrases of both accounts ("" for a backup account never made). When a
    // secret code protects the account, only with that code (a wrong one counts like one typed on
    // the lock screen).
    QCoro::Task<Json> revealMnemonic(std::optional<std::string> code = std::nullopt);
    // One of 0, 60, 300, 900, 3600 seconds; false otherwise.
    bool setLockDelay(int seconds);
    // One of the five tabs; false otherwise.
    bool setTab(const std::string &tab);
    // The window (or the page) was hidden or shown again.
    void setHidden(bool hidden);
    bool hidden() const { return m_hidden; }
    // Told each time the window is hidden (true) or shown (false).
    void onVisibility(std::function<void(bool hidden)> listener)
    {
        m_visibilityListeners.push_back(std::move(listener));
    }
    AutoLock &autoLock() { return m_autoLock; }

    // Fields other stores keep in `useApp` (the follows, the profiles shown, the hidden people):
    // set like the store's own, and told the same way.
    void setFields(const Json &fields) { update(fields); }

    // The panic code was accepted: fires the kill switch and yields the fields the decoy session
    // enters the application with. Without it (or when it fails) the panic code is refused like
    // any wrong code: whatever happens, it never opens the real account.
    void setPanic(std::function<QCoro::Task<Json>()> panic) { m_panic = std::move(panic); }

    // Told after every change, with the new state.
    void setOnChange(std::function<void(const Json &)> onChange) { m_onChange = std::move(onChange); }

    static constexpr const char *kDefaultBootError = "démarrage impossible";

private:
    void update(const Json &fields);
    // Sets `error` to the failure's text (or `fallback`) and throws it as a UserError.
    [[noreturn]] void fail(std::exception_ptr failure, const char *fallback);
    void enterApp(Json extra);
    void resumeOnboarding();
    // The lock-out in force (ms on the wall clock, 0 for none), for the lock screen's countdown.
    Json lockOutFields();
    // The panic code could not open a new account: the first start's screen, with nothing of the
    // old account in memory and no error shown.
    void landOnFirstStart();
    bool isProtected() const;
    QCoro::Task<> runBoot();

    identity::IdentityVault &m_vault;
    store::Database &m_db;
    store::Preferences &m_prefs;
    AppServices &m_services;
    AutoLock m_autoLock;
    Json m_state;
    bool m_booted = false;
    bool m_hidden = false;
    std::vector<std::function<void(bool)>> m_visibilityListeners;
    std::function<void(const Json &)> m_onChange;
    std::function<QCoro::Task<Json>()> m_panic;
    std::vector<std::function<void()>> m_lockListeners;
    // Lock-screen attempts, the panic sequence included, one at a time.
    identity::OneAtATime m_attempts;
};

} // namespace vestrel::app
