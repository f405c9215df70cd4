#include "client/app/kill_switch.h"

#include "client/app/account_session.h"
#include "client/app/app_store.h"
#include "client/common/async.h"
#include "client/common/hex.h"
#include "client/common/user_error.h"
#include "client/identity/duress_account.h"
#include "client/identity/vault.h"
#include "client/relays/outbox.h"
#include "client/relays/publisher.h"
#include "client/store/database.h"
#include "client/store/secure_wipe.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <limits>

namespace vestrel::app {

namespace {

using Json = nlohmann::ordered_json;

std::optional<identity::PreparedKillSwitch> storedRecord(store::Database &db)
{
    try {
        return identity::PreparedKillSwitch::fromJson(db.getMeta(identity::kPreparedKey, nullptr));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The stored record when it was prepared for `account`: one left by an account that a restored
// one replaced counts as none.
std::optional<identity::PreparedKillSwitch> storedRecordOf(store::Database &db, const std::string &account)
{
    auto prepared = storedRecord(db);
    if (!prepared || account.empty() || prepared->migration.pubkey != account)
        return std::nullopt;
    return prepared;
}

std::string metaPubkey(store::Database &db)
{
    try {
        const nlohmann::json value = db.getMeta("pubkey", nullptr);
        return value.is_string() ? value.get<std::string>() : std::string();
    } catch (const std::exception &) {
        return {};
    }
}

// One race of the publications when firing: how many relays took each event, filled in as the
// answers come; what has not answered when the time is up counts as refused.
struct PublishRace {
    Settled done;
    size_t pending = 0;
};

constexpr int kCreateAttempts = 3;
constexpr const char *kNoNewAccount = "nouveau compte impossible";

} // namespace

KillSwitch::KillSwitch(AccountSession &account, AppStore &app, KillSwitchHooks hooks, const Clock &clock)
    : m_account(account), m_app(app), m_hooks(std::move(hooks)), m_clock(clock)
{
    m_prepareTimer.setSingleShot(true);
    m_decoyTimer.setSingleShot(true);
    QObject::connect(&m_prepareTimer, &QTimer::timeout,
                     [this] { m_account.background().start(refreshEmergency()); });
    QObject::connect(&m_decoyTimer, &QTimer::timeout,
                     [this] { m_account.background().start(deliverDecoyOutbox()); });
}

KillSwitch::~KillSwitch()
{
    m_prepareTimer.stop();
    m_decoyTimer.stop();
}

bool KillSwitch::decoy()
{
    try {
        return m_account.database().getMeta(identity::kDecoySessionKey, false) == true;
    } catch (const std::exception &) {
        return false;
    }
}

void KillSwitch::setEmergency(const Json &value)
{
    m_app.setFields({{"emergency", value}});
}

void KillSwitch::enter()
{
    if (decoy()) {
        setEmergency(nullptr);
        m_account.background().start(deliverDecoyOutbox());
        return;
    }
    const auto prepared =
        storedRecordOf(m_account.database(), m_account.vault().peekLocalPubkey().value_or(std::string()));
    setEmergency(prepared ? prepared->emergency() : Json(nullptr));
}

void KillSwitch::schedule()
{
    if (m_firing || decoy() || !m_account.vault().peekSecretKey())
        return;
    const bool prepared =
        storedRecordOf(m_account.database(), m_account.vault().peekLocalPubkey().value_or(std::string()))
            .has_value();
    m_prepareTimer.start(prepared ? kPrepareDelayMs : kFirstPrepareDelayMs);
}

QCoro::Task<> KillSwitch::refreshEmergency()
{
    identity::IdentityVault &vault = m_account.vault();
    store::Database &db = m_account.database();
    if (m_firing || decoy() || !vault.peekSecretKey())
        co_return;
    const LifeGuard alive = m_life.guard();
    try {
        const identity::BackupKeyInfo backup = co_await vault.ensureBackupKey();
        if (!alive)
            co_return;
        if (m_firing)
            co_return;
        const auto previous = storedRecord(db);
        const int64_t now = m_clock.nowS();
        Wiped<Bytes32> secret(vault.getSecretKey());
        const identity::PreparedKillSwitch prepared = identity::prepareKillSwitch(
            *secret, backup.pubkey, m_hooks.follows(), now, previous ? previous->alertDelayS : 0);
        db.setMeta(identity::kPreparedKey, prepared.toJson());

        const std::string hash = identity::successorHash(backup.pubkey);
        const nlohmann::json published = db.getMeta(identity::kSuccessorPublishedKey, nullptr);
        if (!published.is_object() || published.value("hash", std::string()) != hash) {
            const nostr::Event commitment =
                nostr::finalizeEvent(identity::successorCommitmentTemplate(backup.pubkey, now), *secret);
            m_account.outbox().enqueue(commitment);
            db.setMeta(identity::kSuccessorPublishedKey, {{"hash", hash}, {"at", commitment.created_at}});
            // Failures are left to the outbox's retries.
            m_account.background().start(m_account.publisher().sendFromOutbox(commitment));
        }
        setEmergency(prepared.emergency());
    } catch (const std::exception &error) {
        if (!alive)
            co_return;
        qWarning("[vestrel] compte de secours non préparé : %s", error.what());
        setEmergency(nullptr);
    }
}

bool KillSwitch::setDuressAlertDelay(int64_t seconds)
{
    auto prepared =
        storedRecordOf(m_account.database(), m_account.vault().peekLocalPubkey().value_or(std::string()));
    if (!prepared)
        return false;
    prepared->alertDelayS = identity::normalizeAlertDelay(seconds);
    m_account.database().setMeta(identity::kPreparedKey, prepared->toJson());
    setEmergency(prepared->emergency());
    return true;
}

QCoro::Task<> KillSwitch::publishRacing(std::vector<nostr::Event> events)
{
    if (events.empty())
        co_return;
    auto race = std::make_shared<PublishRace>();
    race->pending = events.size();
    relays::Publisher &publisher = m_account.publisher();
    for (const auto &event : events) {
        // Each leaves the outbox once a relay took it; one that no relay took stays for the retries.
        auto one = [](std::shared_ptr<PublishRace> race, relays::Publisher &publisher,
                      nostr::Event event) -> QCoro::Task<> {
            try {
                co_await publisher.sendFromOutbox(std::move(event));
            } catch (const std::exception &) {
            }
            if (--race->pending == 0)
                race->done.settle();
        };
        m_account.background().start(one(race, publisher, event));
    }
    co_await waitSettled(race->done, std::chrono::milliseconds(kPublishRaceMs));
}

QCoro::Task<Json> KillSwitch::fire()
{
    store::Database &db = m_account.database();
    identity::IdentityVault &vault = m_account.vault();
    m_prepareTimer.stop();
    m_firing = true;
    // The vault is locked: the account is the one the database names.
    const auto prepared = storedRecordOf(db, metaPubkey(db));
    std::vector<nostr::Event> events;
    if (prepared)
        events = {prepared->migration, prepared->decoyProfile, prepared->contactsHandoff};
    const int64_t delay = prepared ? prepared->alertDelayS : 0;
    const LifeGuard alive = m_life.guard();

    // The account goes first, before any wait: a program killed from here on finds no key to open.
    // The alerts are signed already; immediate ones wait in the outbox, plain, for the new account.
    if (m_hooks.quiesce)
        m_hooks.quiesce();
    try {
        store::wipeAndRefill(db, [&] {
            if (delay == 0)
                for (const auto &event : events)
                    m_account.outbox().enqueue(event);
        });
    } catch (const std::exception &) {
        // The erasing steps after the wipe failed; the tables were emptied in their transaction.
    }
    try {
        co_await vault.destroyDeviceKey();
    } catch (const std::exception &) {
    }
    if (!alive)
        co_return Json(nullptr);
    if (m_hooks.resetStores)
        m_hooks.resetStores();

    // A new account, tried again when making it fails; without one the caller lands on a first start.
    bool created = false;
    for (int attempt = 0; attempt < kCreateAttempts && !created; ++attempt) {
        try {
            co_await vault.createIdentity();
            created = true;
        } catch (const std::exception &) {
        }
        if (!alive)
            co_return Json(nullptr);
    }
    m_firing = false;
    if (m_hooks.restartServices)
        m_hooks.restartServices();
    if (!created)
        throw UserError(kNoNewAccount);
    if (delay > 0) {
        const int64_t notBefore = m_clock.nowS() + delay;
        for (const auto &event : events) {
            try {
                m_account.outbox().enqueue(event, notBefore);
            } catch (const std::exception &) {
            }
        }
    }
    db.setMeta("onboarded", true);
    db.setMeta(identity::kDecoySessionKey, true);
    // Only now, with nothing of the old account left, do the alerts leave.
    if (delay == 0) {
        co_await publishRacing(events);
        if (!alive)
            co_return Json(nullptr);
        // The alerts the relays took left the outbox: no copy of them stays in the file.
        try {
            store::eraseFreedTraces(db);
        } catch (const std::exception &) {
        }
    }
    // Entering the application delivers the outbox (enter() in the decoy session).
    co_return Json{{"decoy", true},
                   {"pinReady", false},
                   {"webauthnReady", false},
                   {"pinShort", false},
                   {"emergency", nullptr},
                   {"migrationFrom", nullptr},
                   {"error", nullptr},
                   {"mnemonicOnce", nullptr},
                   {"backupMnemonicOnce", nullptr},
                   {"interactions", 0},
                   {"follows", Json::array()},
                   {"mutes", Json::array()},
                   {"profiles", Json::object()}};
}

QCoro::Task<> KillSwitch::deliverDecoyOutbox()
{
    const LifeGuard alive = m_life.guard();
    co_await m_account.publisher().flush();
    if (!alive)
        co_return;
    armDecoyTimer();
}

void KillSwitch::armDecoyTimer()
{
    std::vector<store::OutboxRecord> rows;
    try {
        rows = m_account.database().outboxQueue().all();
    } catch (const std::exception &) {
    }
    if (rows.empty()) {
        m_decoyTimer.stop();
        return;
    }
    const int64_t now = m_clock.nowS();
    bool due = false;
    int64_t earliest = std::numeric_limits<int64_t>::max();
    for (const auto &row : rows) {
        if (!row.not_before || *row.not_before <= now)
            due = true;
        else
            earliest = std::min(earliest, *row.not_before);
    }
    const int64_t waitMs = due ? kDecoyRetryMs : std::min<int64_t>((earliest - now) * 1000, kDecoyMaxWaitMs);
    m_decoyTimer.start(int(waitMs));
}

} // namespace vestrel::app
