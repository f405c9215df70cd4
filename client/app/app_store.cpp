/*
 * Keeps the application's lifecycle state in one JSON object and moves it between the boot,
 * onboarding, pins, lock and app phases as the vault and the bridge's calls dictate. Every change
 * goes through update, which merges the fields and tells the change listener; every failing
 * operation goes through fail, which records the text in `error` and throws. boot picks the first
 * phase once from what the vault and database hold, and the onboarding, restore, code and
 * biometric paths end in enterApp, which fills the account fields, resumes unfinished onboarding
 * and starts the services. setHidden, with AutoLock, decides when lockIfProtected returns the
 * session to the lock phase and empties the account fields.
 */
#include "client/app/app_store.h"

#include "client/app/app_services.h"
#include "client/common/user_error.h"
#include "client/identity/pin_key.h"
#include "client/identity/vault.h"
#include "client/nostr/nip19.h"
#include "client/store/database.h"
#include "client/store/preference_keys.h"
#include "client/store/preferences.h"

#include <algorithm>
#include <array>

namespace vestrel::app {

namespace {

// setTab refuses any name not in this list.
constexpr std::array<const char *, 5> kTabs = {"feed", "messages", "groups", "moi", "settings"};

// Converts the database's plain nlohmann::json into the ordered Json type by dumping and parsing
// it again, because the two types are distinct; null is returned directly without a parse.
Json nullable(const nlohmann::json &value)
{
    return value.is_null() ? Json(nullptr) : Json::parse(value.dump());
}

} // namespace

AppStore::AppStore(identity::IdentityVault &vault, store::Database &db, store::Preferences &prefs,
                   AppServices &services, const Clock &wall, const Clock &monotonic)
    : m_vault(vault), m_db(db), m_prefs(prefs), m_services(services), m_autoLock(wall, monotonic)
{
    // lockDelay and pinShort are read from the preferences here, so they hold real values before
    // boot runs; the other fields are placeholders that boot or enterApp overwrites.
    m_state = {{"phase", "boot"},
               {"pubkey", nullptr},
               {"npub", ""},
               {"mnemonicOnce", nullptr},
               {"backupMnemonicOnce", nullptr},
               {"pinReady", false},
               {"webauthnReady", false},
               {"webauthnOk", false},
               {"error", nullptr},
               {"decoy", false},
               {"migrationFrom", nullptr},
               {"emergency", nullptr},
               {"weights", nullptr},
               {"tab", "feed"},
               {"lockDelay", store::prefs::lockDelay(m_prefs)},
               {"pinShort", store::prefs::pinShort(m_prefs)},
               {"interactions", 0},
               {"lockUntil", 0},
               {"follows", Json::array()},
               {"profiles", Json::object()},
               {"mutes", Json::array()},
               {"hidden", false}};
}

// The merge is shallow: a nested array or object replaces the stored one whole. The listener hears
// the full state after every call, even when no value actually changed.
void AppStore::update(const Json &fields)
{
    for (const auto &[key, value] : fields.items())
        m_state[key] = value;
    if (m_onChange)
        m_onChange(m_state);
}

// Only a UserError's text is kept. Any other std::exception, or a UserError with an empty message,
// gives the fallback; for example, a std::runtime_error inside setPins shows "codes invalides".
void AppStore::fail(std::exception_ptr failure, const char *fallback)
{
    std::string text;
    try {
        std::rethrow_exception(failure);
    } catch (const UserError &error) {
        text = error.what();
    } catch (const std::exception &) {
    }
    if (text.empty())
        text = fallback;
    update({{"error", text}});
    // fail always throws, so code placed after a caller's catch block runs only when the try
    // succeeded.
    throw UserError(text);
}

bool AppStore::isProtected() const
{
    return m_state["pinReady"].get<bool>() || m_state["webauthnReady"].get<bool>();
}

// migrationFrom is taken only when the stored meta is an object with a "from" key. The caller's
// extra fields are applied last, so they override these defaults. Pending onboarding is resumed
// before the services are started.
void AppStore::enterApp(Json extra)
{
    const std::string pubkey = m_vault.getLocalPubkey();
    const nlohmann::json migration = m_db.getMeta("migration.incoming", nullptr);
    Json fields = {{"phase", "app"},
                   {"pubkey", pubkey},
                   {"npub", nostr::npubEncode(pubkey)},
                   {"error", nullptr},
                   {"webauthnOk", m_vault.webAuthnAvailable()},
                   {"migrationFrom", migration.is_object() && migration.contains("from")
                                         ? nullable(migration["from"])
                                         : Json(nullptr)}};
    for (const auto &[key, value] : extra.items())
        fields[key] = value;
    update(fields);
    resumeOnboarding();
    m_services.startAll();
}

// Only string entries count: a stored ["lists", 3] gives ["lists"]. A non-empty list marks the
// account onboarded before the names go to the services. Database errors end the call quietly, but
// an exception from the services' resumeOnboarding is not caught here.
void AppStore::resumeOnboarding()
{
    std::vector<std::string> pending;
    try {
        const nlohmann::json stored = m_db.getMeta(kOnboardingPending, nlohmann::json::array());
        for (const auto &name : stored.is_array() ? stored : nlohmann::json::array())
            if (name.is_string())
                pending.push_back(name.get<std::string>());
        if (pending.empty())
            return;
        m_db.setMeta("onboarded", true);
    } catch (const std::exception &) {
        return;
    }
    m_services.resumeOnboarding(pending);
}

// Removes every entry equal to `name`, duplicates included. Example: ["a","b"] with "a" writes
// ["b"], with "b" as well the key is removed, and with "c" nothing is written. A non-array value
// or a database error is left untouched.
void AppStore::onboardingStepDone(const std::string &name)
{
    try {
        const nlohmann::json stored = m_db.getMeta(kOnboardingPending, nlohmann::json::array());
        if (!stored.is_array())
            return;
        nlohmann::json rest = nlohmann::json::array();
        for (const auto &entry : stored)
            if (entry != name)
                rest.push_back(entry);
        if (rest.empty())
            m_db.removeMeta(kOnboardingPending);
        else if (rest.size() != stored.size())
            m_db.setMeta(kOnboardingPending, rest);
    } catch (const std::exception &) {
    }
}

QCoro::Task<> AppStore::boot()
{
    if (m_booted)
        co_return;
    // The flag is set before awaiting, so a second call made while the first is still running also
    // returns at once.
    m_booted = true;
    co_await runBoot();
}

QCoro::Task<> AppStore::runBoot()
{
    bool hasVault = false;
    try {
        hasVault = m_vault.hasVault();
        if (!hasVault) {
            // With no vault, a fresh identity is made and its phrases are put in state once for
            // the onboarding screens.
            const identity::CreatedIdentity created = co_await m_vault.createIdentity();
            update({{"phase", "onboarding"},
                    {"pubkey", created.pubkey},
                    {"npub", nostr::npubEncode(created.pubkey)},
                    {"mnemonicOnce", created.mnemonic},
                    {"backupMnemonicOnce", created.backupMnemonic}});
            co_return;
        }
        update({{"weights", nullable(m_db.getMeta("rank.weights", nullptr))}});
        // When a code or biometrics protect the vault, it stays closed and the lock screen gets
        // the stored lock-out time for its countdown.
        if (m_vault.isPinEnabled() || m_vault.isWebAuthnEnabled()) {
            Json fields = lockOutFields();
            fields.update(Json{{"phase", "lock"},
                               {"pinReady", m_vault.isPinEnabled()},
                               {"webauthnReady", m_vault.isWebAuthnEnabled()},
                               {"webauthnOk", m_vault.webAuthnAvailable()}});
            update(fields);
            co_return;
        }
        const std::string pubkey = co_await m_vault.unlockWithMasterKey();
        const Json who = {{"pubkey", pubkey}, {"npub", nostr::npubEncode(pubkey)}};
        // Only a stored value of exactly true counts as onboarded; a missing or any other value
        // sends the user back to onboarding.
        if (m_db.getMeta("onboarded", false) != true) {
            Json fields = who;
            fields["phase"] = "onboarding";
            update(fields);
            co_return;
        }
        Json fields = who;
        // The account is onboarded but has no codes: the pins phase asks for them, and
        // finishLaunchPins completes it.
        fields["phase"] = "pins";
        fields["pinReady"] = false;
        update(fields);
    } catch (const std::exception &error) {
        const auto *user = dynamic_cast<const UserError *>(&error);
        // Only a UserError with a non-empty message is shown; any other failure shows
        // kDefaultBootError.
        const std::string text = user && *user->what() ? user->what() : kDefaultBootError;
        bool locked = false;
        try {
            // hasVault stays false when hasVault() itself threw, so such a failure lands on
            // onboarding rather than on the lock screen.
            locked = hasVault && (m_vault.isPinEnabled() || m_vault.isWebAuthnEnabled());
        } catch (const std::exception &) {
        }
        update({{"phase", locked ? "lock" : "onboarding"}, {"error", text}});
    }
}

QCoro::Task<> AppStore::completeOnboarding(std::vector<std::string> packs, std::string code,
                                           std::string panicCode)
{
    try {
        // The code pair is checked first, so an invalid pair changes neither the vault nor the
        // database.
        identity::checkCodePair(code, panicCode);
        // A start whose new account could not be made (the panic code's) makes it now.
        if (!m_vault.peekSecretKey() && !m_vault.hasVault())
            co_await m_vault.createIdentity();
        // What onboarding still has to do is written before the codes: a program ended anywhere
        // after this finishes those steps when the application is next entered.
        m_db.setMeta("packs", packs);
        m_db.setMeta(kOnboardingPending, m_services.onboardingNames());
        co_await m_vault.setPins(std::move(code), std::move(panicCode));
    } catch (...) {
        fail(std::current_exception(), "codes invalides");
    }
    // onboarded is written only after the codes are stored; an interrupted run before this point
    // restarts onboarding at the next boot.
    m_db.setMeta("onboarded", true);
    m_services.runOnboarding();
    // The phrases were shown once, during onboarding; from now on only the code reveals them.
    enterApp({{"pinReady", true},
              {"webauthnReady", m_vault.isWebAuthnEnabled()},
              {"mnemonicOnce", nullptr},
              {"backupMnemonicOnce", nullptr}});
}

QCoro::Task<> AppStore::restoreAccount(std::string phrase, std::string backupPhrase, std::string code,
                                       std::string panicCode)
{
    try {
        // The codes are checked before anything of the vault is replaced.
        identity::checkCodePair(code, panicCode);
        co_await m_vault.restoreFromMnemonic(std::move(phrase));
        // The backup phrase is used only when it has a character other than whitespace; an empty
        // or blank phrase skips the backup key.
        if (backupPhrase.find_first_not_of(" \t\r\n") != std::string::npos)
            co_await m_vault.ensureBackupKey(std::move(backupPhrase));
        co_await m_vault.setPins(std::move(code), std::move(panicCode));
        m_db.setMeta("onboarded", true);
        m_db.removeMeta(kOnboardingPending); // a restored account is not a new one
    } catch (...) {
        fail(std::current_exception(), "phrase invalide");
    }
    // The phrases shown at the first start were those of the account just replaced.
    enterApp({{"pinReady", true},
              {"webauthnReady", m_vault.isWebAuthnEnabled()},
              {"mnemonicOnce", nullptr},
              {"backupMnemonicOnce", nullptr}});
}

QCoro::Task<> AppStore::finishLaunchPins(std::string code, std::string panicCode)
{
    try {
        co_await m_vault.setPins(std::move(code), std::move(panicCode));
    } catch (...) {
        fail(std::current_exception(), "codes invalides");
    }
    enterApp({{"pinReady", true},
              {"webauthnReady", m_vault.isWebAuthnEnabled()},
              {"decoy", m_db.getMeta("session.decoy", false) == true}});
}

QCoro::Task<> AppStore::unlock(std::string code)
{
    // One attempt at a time, the panic sequence included: a code sent beside another waits until
    // that one's failure is counted or its account is open.
    auto turn = co_await m_attempts.take();
    // A code that arrives when the app phase is already open is dropped without being tried.
    if (!turn || phase() == "app")
        co_return;
    // The length is measured before the code is moved into the vault.
    const bool shortCode = code.size() < size_t(identity::PIN_MIN);
    std::string result;
    try {
        result = co_await m_vault.unlockWithPin(std::move(code));
    } catch (...) {
        // The lock-out is read again after the failed attempt, so the countdown includes any
        // lock-out this failure caused.
        update(lockOutFields());
        fail(std::current_exception(), "PIN invalide");
    }
    // Any result other than "ok" is handled as the panic code.
    if (result != "ok") {
        // The panic code leaves the vault locked; the kill switch opens the decoy account. The
        // answer is the same as for the right code.
        if (!m_panic)
            fail(std::make_exception_ptr(UserError("PIN invalide")), "PIN invalide");
        Json decoy;
        try {
            decoy = co_await m_panic();
        } catch (const std::exception &) {
            // A panic hook that throws is treated like one that yields no fields: the first-start
            // screen.
            decoy = nullptr;
        }
        // The short-code flag of the real account is dropped from the preferences of the decoy
        // session.
        m_prefs.remove(store::prefs::kPinShort);
        // Firing never shows an error: without a new account, the screen of a first start.
        if (!decoy.is_object()) {
            landOnFirstStart();
            co_return;
        }
        decoy["lockUntil"] = 0;
        enterApp(std::move(decoy));
        co_return;
    }
    // Example: if PIN_MIN were 6, a correct 4-digit code sets the preference to "1" and pinShort
    // to true, while a 6-digit code clears both.
    if (shortCode)
        m_prefs.set(store::prefs::kPinShort, "1");
    else
        m_prefs.remove(store::prefs::kPinShort);
    enterApp({{"pinReady", true},
              {"webauthnReady", m_vault.isWebAuthnEnabled()},
              {"pinShort", shortCode},
              {"lockUntil", 0}});
}

// A non-number value or a database error gives 0, meaning no lock-out.
Json AppStore::lockOutFields()
{
    int64_t until = 0;
    try {
        const nlohmann::json value = m_db.getMeta("pin.lock-until", 0);
        until = value.is_number() ? value.get<int64_t>() : 0;
    } catch (const std::exception &) {
    }
    return {{"lockUntil", until}};
}

void AppStore::landOnFirstStart()
{
    // The vault is locked before the fields are reset. tab, lockDelay, weights and hidden keep
    // their values.
    m_vault.lockVault();
    update({{"phase", "onboarding"},
            {"pubkey", nullptr},
            {"npub", ""},
            {"pinReady", false},
            {"webauthnReady", false},
            {"pinShort", false},
            {"decoy", false},
            {"error", nullptr},
            {"mnemonicOnce", nullptr},
            {"backupMnemonicOnce", nullptr},
            {"emergency", nullptr},
            {"migrationFrom", nullptr},
            {"interactions", 0},
            {"lockUntil", 0},
            {"follows", Json::array()},
            {"profiles", Json::object()},
            {"mutes", Json::array()}});
}

QCoro::Task<> AppStore::unlockBiometric()
{
    try {
        co_await m_vault.unlockWithWebAuthn();
    } catch (const UserError &error) {
        // A UserError with the text "annulé" returns without recording an error or changing the
        // phase.
        if (std::string(error.what()) == "annulé")
            co_return;
        fail(std::current_exception(), "biométrie refusée");
    } catch (...) {
        fail(std::current_exception(), "biométrie refusée");
    }
    enterApp({{"webauthnReady", true}, {"webauthnOk", true}});
}

QCoro::Task<> AppStore::setPinPair(std::string code, std::string panicCode)
{
    try {
        co_await m_vault.setPins(std::move(code), std::move(panicCode));
    } catch (...) {
        fail(std::current_exception(), "codes invalides");
    }
    // Setting a new pair clears the short-code flag, both in the preferences and in state.
    m_prefs.remove(store::prefs::kPinShort);
    update({{"pinReady", true}, {"pinShort", false}, {"error", nullptr}});
}

QCoro::Task<> AppStore::enableWebAuthn()
{
    try {
        co_await m_vault.registerWebAuthn();
    } catch (...) {
        fail(std::current_exception(), "biométrie refusée");
    }
    update({{"webauthnReady", true}, {"webauthnOk", true}, {"error", nullptr}});
}

bool AppStore::lockIfProtected()
{
    // Nothing happens outside the app phase, without a lock method, or while the picker grace
    // runs; the false result tells the caller so.
    if (phase() != "app" || !isProtected() || m_autoLock.graceRunning())
        return false;
    m_vault.lockVault();
    // Nothing of the account stays readable behind the lock screen.
    for (const auto &listener : m_lockListeners)
        listener();
    Json fields = lockOutFields();
    fields.update(Json{{"phase", "lock"},
                       {"error", nullptr},
                       {"pubkey", nullptr},
                       {"npub", ""},
                       {"mnemonicOnce", nullptr},
                       {"backupMnemonicOnce", nullptr},
                       {"emergency", nullptr},
                       {"migrationFrom", nullptr},
                       {"interactions", 0},
                       {"follows", Json::array()},
                       {"profiles", Json::object()},
                       {"mutes", Json::array()}});
    update(fields);
    return true;
}

QCoro::Task<Json> AppStore::revealMnemonic(std::optional<std::string> code)
{
    if (m_vault.isPinEnabled()) {
        // A missing code throws directly rather than through fail, so `error` is not set.
        if (!code)
            throw UserError("PIN invalide");
        co_await m_vault.verifyCode(std::move(*code));
    }
    Json phrases = {{"main", m_vault.exportMnemonic()}, {"backup", ""}};
    try {
        // Only a UserError becomes the empty backup phrase; any other exception reaches the
        // caller.
        phrases["backup"] = m_vault.exportBackupMnemonic();
    } catch (const UserError &) {
        // No backup account yet: nothing to show for it.
    }
    co_return phrases;
}

bool AppStore::setLockDelay(int seconds)
{
    const auto &delays = store::prefs::kLockDelays;
    if (std::find(delays.begin(), delays.end(), seconds) == delays.end())
        return false;
    // The delay is stored as decimal text, for example "300".
    m_prefs.set(store::prefs::kLockDelay, std::to_string(seconds));
    update({{"lockDelay", seconds}});
    return true;
}

bool AppStore::setTab(const std::string &tab)
{
    if (std::find(kTabs.begin(), kTabs.end(), tab) == kTabs.end())
        return false;
    update({{"tab", tab}});
    return true;
}

void AppStore::setHidden(bool hidden)
{
    // State and its listener change only when the visibility actually flips, but the visibility
    // listeners and AutoLock are told on every call.
    if (m_hidden != hidden) {
        m_hidden = hidden;
        // The page marks nothing read while the window is out of sight.
        update({{"hidden", hidden}});
    }
    for (const auto &listener : m_visibilityListeners)
        listener(hidden);
    const int delay = store::prefs::lockDelay(m_prefs);
    // The delay is read fresh from the preferences each time. hidden() returns true only for a
    // delay of 0, and shown() returns true when the hidden time reached the delay.
    if (hidden ? m_autoLock.hidden(delay) : m_autoLock.shown(delay))
        lockIfProtected();
}

} // namespace vestrel::app
