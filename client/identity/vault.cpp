/*
 * Keeps one identity's secret keys, phrases and data key sealed as entries in the database and
 * installs them in memory on unlock. Entries are sealed under the device key (plain copies, before
 * codes), under the key derived from the user's code (the -pin entries), or, for the data key,
 * under a key derived from the account's secret key. Creation and restoration seal under the
 * device key; setPins re-seals under the code key and removes the plain copies in one transaction,
 * and unlockWithPin converts any plain copies left over. Each successful unlock builds a Session,
 * installs it, informs the data-key sink and then runs the sealing migration. Code attempts pass
 * one at a time through m_attempts, and failures are counted in meta to drive the lock-out.
 */
#include "client/identity/vault.h"

#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/common/user_error.h"
#include "client/identity/bip39.h"
#include "client/identity/mnemonic.h"
#include "client/identity/vault_crypto.h"
#include "client/nostr/keys.h"
#include "client/store/database.h"

#include <QString>

#include <algorithm>
#include <array>

namespace vestrel::identity {

namespace {
constexpr const char *kNsec = "nsec";
constexpr const char *kMnemonic = "mnemonic";
constexpr const char *kNsecBackup = "nsec-backup";
constexpr const char *kMnemonicBackup = "mnemonic-backup";
constexpr const char *kNsecPin = "nsec-pin";
constexpr const char *kMnemonicPin = "mnemonic-pin";
constexpr const char *kNsecBackupPin = "nsec-backup-pin";
constexpr const char *kMnemonicBackupPin = "mnemonic-backup-pin";
constexpr const char *kNsecPrf = "nsec-prf";
constexpr const char *kMnemonicPrf = "mnemonic-prf";
constexpr const char *kPinSalt = "pin-salt";
constexpr const char *kDataKey = "data-key";
constexpr const char *kDataKeyPin = "data-key-pin";
// The data key under a key made from the account's own secret key: restoring the same account
// from its phrase (a forgotten code) opens the same stored history.
constexpr const char *kDataKeyAccount = "data-key-account";

constexpr int kFailureThreshold = 5;
constexpr int64_t kBaseLockoutMs = 30'000;
constexpr int64_t kMaxLockoutMs = 900'000;

constexpr const char *kLocked = "coffre verrouillé";
constexpr const char *kHistoryUnreachable =
    "ces mots n’ouvrent pas les données de cet appareil : rien n’a été remplacé";

Bytes keyBytes(const Bytes32 &key)
{
    return Bytes(key.begin(), key.end());
}

Bytes textBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Only exactly 32 bytes become a key; any other length gives nothing, and the source buffer is
// wiped either way.
std::optional<Bytes32> toKey(std::optional<Bytes> bytes)
{
    if (!bytes)
        return std::nullopt;
    std::optional<Bytes32> key;
    if (bytes->size() == 32) {
        key.emplace();
        std::copy(bytes->begin(), bytes->end(), key->begin());
    }
    wipe(*bytes);
    return key;
}

// The bytes are overwritten before the optional is emptied, so reset does not leave them behind.
void wipeOptional(std::optional<Bytes32> &key)
{
    if (key)
        wipe(*key);
    key.reset();
}

int codeLength(const std::string &code)
{
    // Counts Unicode code points, not bytes: "é" is two UTF-8 bytes but counts as one.
    return int(QString::fromStdString(code).toUcs4().size());
}

// A missing or non-boolean value reads as false.
bool metaFlag(store::Database &meta, const char *key)
{
    const auto value = meta.getMeta(key, false);
    return value.is_boolean() ? value.get<bool>() : false;
}

// A missing or non-numeric value reads as 0, so a damaged counter restarts from zero.
int64_t metaInt(store::Database &meta, const char *key)
{
    const auto value = meta.getMeta(key, 0);
    return value.is_number() ? value.get<int64_t>() : 0;
}

// The key that keeps the data key for whoever holds the account's secret key.
Bytes32 accountWrappingKey(const Bytes32 &secretKey)
{
    static constexpr std::string_view kLabel = "vestrel data key of the account";
    // HMAC-SHA-512 keyed by the secret key over a fixed label; only the first 32 of its 64 bytes
    // are kept.
    Wiped<Bytes> mac(hmacSha512(secretKey.data(), secretKey.size(),
                                reinterpret_cast<const uint8_t *>(kLabel.data()), kLabel.size()));
    Bytes32 key{};
    std::copy(mac->begin(), mac->begin() + 32, key.begin());
    return key;
}

void sealForAccount(VaultEntries &entries, const Bytes32 &secretKey, const Bytes32 &dataKey, int64_t nowMs)
{
    Wiped<Bytes32> wrapping(accountWrappingKey(secretKey));
    Wiped<Bytes> raw(Bytes(dataKey.begin(), dataKey.end()));
    entries.seal(kDataKeyAccount, *wrapping, *raw, nowMs);
}

std::optional<Bytes32> openForAccount(VaultEntries &entries, const Bytes32 &secretKey)
{
    Wiped<Bytes32> wrapping(accountWrappingKey(secretKey));
    return toKey(entries.open(kDataKeyAccount, *wrapping));
}

// A typed phrase as the list writes it: normalised, and accents restored to words typed without them.
std::string canonicalPhrase(std::string_view typed)
{
    Wiped<std::string> normalized(normalizeMnemonic(typed));
    // A phrase already valid is kept as written; only an invalid one goes through restoreAccents,
    // whose result the caller still validates.
    if (validateMnemonic(*normalized))
        return *normalized;
    return restoreAccents(*normalized);
}

bool matchesHash(const std::string &a, const std::string &b)
{
    // Different lengths return false at once; equal lengths are compared in constant time.
    return a.size() == b.size() && equalConstantTime(reinterpret_cast<const uint8_t *>(a.data()),
                                                     reinterpret_cast<const uint8_t *>(b.data()), a.size());
}
} // namespace

// What one successful unlock installs, in one step.
struct IdentityVault::Session {
    Bytes32 secretKey{};
    std::string pubkey;
    Bytes32 vaultKey{};
    Bytes32 dataKey{};
    ~Session()
    {
        wipe(secretKey);
        wipe(vaultKey);
        wipe(dataKey);
    }
};

IdentityVault::IdentityVault(store::Database &db, DeviceKeyStore &deviceKeys, const Clock &clock)
    : m_db(db), m_entries(db), m_deviceKeys(deviceKeys), m_clock(clock)
{}

IdentityVault::~IdentityVault()
{
    wipeOptional(m_secretKey);
    wipeOptional(m_vaultKey);
    wipeOptional(m_dataKey);
}

void IdentityVault::setDataKeySink(std::function<void(const std::optional<Bytes32> &)> sink)
{
    m_dataKeySink = std::move(sink);
}

void IdentityVault::setSealingMigration(std::function<QCoro::Task<>()> migration)
{
    m_migration = std::move(migration);
}

// The old keys are wiped before being replaced; the Session wipes its own copies when it is
// destroyed.
void IdentityVault::install(Session &session)
{
    wipeOptional(m_secretKey);
    wipeOptional(m_vaultKey);
    wipeOptional(m_dataKey);
    m_secretKey = session.secretKey;
    m_pubkey = session.pubkey;
    m_vaultKey = session.vaultKey;
    m_dataKey = session.dataKey;
    // The sink receives the new data key on every unlock, not only the first.
    if (m_dataKeySink)
        m_dataKeySink(m_dataKey);
}

QCoro::Task<> IdentityVault::runMigration()
{
    if (m_migration)
        co_await m_migration();
}

void IdentityVault::requireSessionKey() const
{
    // Checks the key entries are read with, not the secret key.
    if (!m_vaultKey)
        throw UserError(kLocked);
}

// ---- creation and restoration ----

QCoro::Task<CreatedIdentity> IdentityVault::createIdentity()
{
    MnemonicAccount main = newMnemonicAccount();
    // A second, independent account is made as the backup, with its own phrase.
    MnemonicAccount backup = newMnemonicAccount();
    // The device key is obtained, or made, before anything is written.
    Wiped<Bytes32> deviceKey(co_await getOrCreateDeviceKey(m_deviceKeys));
    Session session;
    session.dataKey = randomBytes32();
    const int64_t now = nowMs();
    // Every entry and meta value is written in one transaction, so a failure leaves no partial
    // identity.
    m_db.transaction([&] {
        Wiped<Bytes> sec(keyBytes(main.secretKey));
        Wiped<Bytes> backupSec(keyBytes(backup.secretKey));
        Wiped<Bytes> dataKey(keyBytes(session.dataKey));
        m_entries.seal(kNsec, *deviceKey, *sec, now);
        m_entries.seal(kNsecBackup, *deviceKey, *backupSec, now);
        m_entries.seal(kMnemonic, *deviceKey, textBytes(main.phrase), now);
        m_entries.seal(kMnemonicBackup, *deviceKey, textBytes(backup.phrase), now);
        m_entries.seal(kDataKey, *deviceKey, *dataKey, now);
        // The data key is also sealed for the account, so restoring this phrase later reaches the
        // same history.
        sealForAccount(m_entries, main.secretKey, session.dataKey, now);
        m_db.setMeta("pubkey", main.pubkey);
        m_db.setMeta("backup.pubkey", backup.pubkey);
        m_db.setMeta("identity.created_at", now);
    });

    session.secretKey = main.secretKey;
    session.pubkey = main.pubkey;
    // Until codes are set the device key is the vault key, so readers open the plain entries.
    session.vaultKey = *deviceKey;
    install(session);
    co_await runMigration();

    CreatedIdentity created;
    created.pubkey = main.pubkey;
    created.mnemonic = main.phrase;
    created.backupPubkey = backup.pubkey;
    created.backupMnemonic = backup.phrase;
    co_return created;
}

QCoro::Task<std::string> IdentityVault::restoreFromMnemonic(std::string phrase)
{
    Wiped<std::string> normalized(canonicalPhrase(phrase));
    wipe(phrase);
    // Validated after canonicalPhrase, which may have restored accents to a phrase typed without
    // them.
    if (!validateMnemonic(*normalized))
        throw UserError("phrase mnémonique invalide");
    MnemonicAccount main = accountFromMnemonic(*normalized);
    // The device key of the vault made at start-up: never a new one, which would orphan the
    // entries and the data key already kept under the old.
    Wiped<Bytes32> deviceKey(co_await loadDeviceKey(m_deviceKeys));
    Session session;
    // Data sealed by this vault before stays readable; taken first, so that nothing is written
    // when it cannot be.
    session.dataKey = keptDataKey(main.secretKey, *deviceKey);
    const int64_t now = nowMs();
    m_db.transaction([&] {
        // Only the main account is written; backup entries are left as they are.
        Wiped<Bytes> sec(keyBytes(main.secretKey));
        m_entries.seal(kNsec, *deviceKey, *sec, now);
        m_entries.seal(kMnemonic, *deviceKey, textBytes(main.phrase), now);
        // Until codes are set, the data key is reached through the device key, as for a new vault.
        Wiped<Bytes> dataKey(keyBytes(session.dataKey));
        m_entries.seal(kDataKey, *deviceKey, *dataKey, now);
        sealForAccount(m_entries, main.secretKey, session.dataKey, now);
        m_db.setMeta("pubkey", main.pubkey);
    });

    session.secretKey = main.secretKey;
    session.pubkey = main.pubkey;
    session.vaultKey = *deviceKey;
    install(session);
    co_await runMigration();
    co_return main.pubkey;
}

Bytes32 IdentityVault::keptDataKey(const Bytes32 &secretKey, const Bytes32 &deviceKey)
{
    // The vault made at start-up, not protected yet.
    if (auto key = toKey(m_entries.open(kDataKey, deviceKey)))
        return *key;
    // A data-key entry that exists but does not open under the device key stops the restore before
    // any write.
    if (m_entries.has(kDataKey))
        throw UserError(std::string(kDataKey) + " illisible");
    // The same account as the one whose code was forgotten.
    if (auto key = openForAccount(m_entries, secretKey))
        return *key;
    // History kept under a key these words do not reach: replacing it would make it unreadable.
    if (m_entries.has(kDataKeyPin) || m_entries.has(kDataKeyAccount) || m_entries.has(kNsecPin))
        throw UserError(kHistoryUnreachable);
    // A fresh data key is made only when no protected history exists at all.
    return randomBytes32();
}

Bytes32 IdentityVault::unwrapOrCreateDataKey(const char *id, const Bytes32 &wrappingKey)
{
    // The first case opens an existing entry; only an absent one leads to a new key sealed under
    // the wrapping key.
    if (auto key = toKey(m_entries.open(id, wrappingKey)))
        return *key;
    // One that is there but does not open is never replaced: what it sealed would be lost.
    if (m_entries.has(id))
        throw UserError(std::string(id) + " illisible");
    Bytes32 key = randomBytes32();
    Wiped<Bytes> raw(keyBytes(key));
    m_entries.seal(id, wrappingKey, *raw, nowMs());
    return key;
}

// ---- backup account and readers ----

std::optional<Bytes> IdentityVault::readFirst(const std::vector<const char *> &ids)
{
    requireSessionKey();
    for (const char *id : ids) {
        // The first id that opens under the current vault key wins, so the order of ids puts the
        // code copy before the PRF and plain ones.
        if (auto plain = m_entries.open(id, *m_vaultKey))
            return plain;
    }
    return std::nullopt;
}

std::string IdentityVault::exportMnemonic()
{
    auto plain = readFirst({kMnemonicPin, kMnemonicPrf, kMnemonic});
    if (!plain)
        throw UserError("phrase absente");
    Wiped<Bytes> bytes(std::move(*plain));
    return toString(*bytes);
}

std::string IdentityVault::exportBackupMnemonic()
{
    auto plain = readFirst({kMnemonicBackupPin, kMnemonicBackup});
    if (!plain)
        throw UserError("phrase de secours absente");
    Wiped<Bytes> bytes(std::move(*plain));
    return toString(*bytes);
}

Bytes32 IdentityVault::getBackupSecretKey()
{
    auto key = toKey(readFirst({kNsecBackupPin, kNsecBackup}));
    if (!key)
        throw UserError("compte de secours absent");
    return *key;
}

QCoro::Task<BackupKeyInfo> IdentityVault::ensureBackupKey(std::optional<std::string> phrase)
{
    requireSessionKey();
    // Without a phrase an existing readable backup is returned unchanged (created false); with a
    // phrase the backup is always replaced.
    if (!phrase) {
        try {
            Wiped<Bytes32> existing(getBackupSecretKey());
            co_return BackupKeyInfo{nostr::getPublicKey(*existing), false};
        } catch (const UserError &) {
            // No readable backup account: a new one is made below.
        }
    }
    Wiped<std::string> normalized;
    if (phrase) {
        *normalized = normalizeMnemonic(*phrase);
        wipe(*phrase);
        if (!validateMnemonic(*normalized))
            throw UserError("mots du compte de secours invalides");
    } else {
        *normalized = generateMnemonic();
    }
    MnemonicAccount backup = accountFromMnemonic(*normalized);
    const bool pin = isPinEnabled();
    const int64_t now = nowMs();
    Wiped<Bytes> sec(keyBytes(backup.secretKey));
    // Sealed as the kind of entry the vault currently reads, under m_vaultKey, which is the code
    // key once codes are on.
    m_entries.seal(pin ? kNsecBackupPin : kNsecBackup, *m_vaultKey, *sec, now);
    m_entries.seal(pin ? kMnemonicBackupPin : kMnemonicBackup, *m_vaultKey, textBytes(backup.phrase), now);
    m_db.setMeta("backup.pubkey", backup.pubkey);
    co_return BackupKeyInfo{backup.pubkey, true};
}

// ---- in-memory keys ----

Bytes32 IdentityVault::getSecretKey() const
{
    if (!m_secretKey)
        throw UserError(kLocked);
    return *m_secretKey;
}

std::optional<Bytes32> IdentityVault::peekSecretKey() const
{
    return m_secretKey;
}

std::string IdentityVault::getLocalPubkey() const
{
    if (!m_pubkey)
        throw UserError("identité absente");
    return *m_pubkey;
}

std::optional<std::string> IdentityVault::peekLocalPubkey() const
{
    return m_pubkey;
}

std::string IdentityVault::secretKeyHex() const
{
    Wiped<Bytes32> sec(getSecretKey());
    return toHex(*sec);
}

bool IdentityVault::hasVault()
{
    return m_entries.has(kNsec) || m_entries.has(kNsecPin) || m_entries.has(kNsecPrf);
}

bool IdentityVault::isPinEnabled()
{
    return metaFlag(m_db, "pin.enabled");
}

bool IdentityVault::isWebAuthnEnabled()
{
    return metaFlag(m_db, "webauthn.enabled");
}

bool IdentityVault::isPrfEnabled()
{
    return metaFlag(m_db, "webauthn.prf");
}

// ---- codes ----

QCoro::Task<> IdentityVault::setPins(std::string code, std::string panicCode)
{
    Wiped<std::string> secretCode(std::move(code));
    Wiped<std::string> panic(std::move(panicCode));
    checkCodePair(*secretCode, *panic);
    if (!m_secretKey)
        throw UserError(kLocked);

    Bytes salt = randomBytes(kPinSaltSize);
    // A random code nobody knows, whose guard hash is stored beside the panic one, so the stored
    // pair always holds two hashes.
    const std::string decoy = toHex(randomBytes(16));
    // The three derivations run side by side on worker threads; nothing is written until all are done.
    auto pinKeyTask = derivePinKey(*secretCode, salt);
    auto panicTask = derivePinKey(*panic, salt);
    auto decoyTask = derivePinKey(decoy, salt);
    Wiped<Bytes32> pinKey(co_await std::move(pinKeyTask));
    Wiped<Bytes32> panicGuard(co_await std::move(panicTask));
    const Bytes32 decoyGuard = co_await std::move(decoyTask);
    // The vault may have been locked while the keys were derived.
    if (!m_secretKey || !m_vaultKey || !m_dataKey)
        throw UserError(kLocked);

    const int64_t now = nowMs();
    std::array<std::string, 2> guards = {toHex(*panicGuard), toHex(decoyGuard)};
    // The low bit of one random byte decides the order, so a guard's position says nothing about
    // which one is real.
    if (randomBytes(1)[0] & 1)
        std::swap(guards[0], guards[1]);
    // All or nothing: a vault left half converted could lose its plain copies without its coded ones.
    m_db.transaction([&] {
        // The salt is stored unsealed, since it is needed before any code key exists.
        m_entries.put(kPinSalt, {salt, {}, now});
        {
            Wiped<Bytes> sec(keyBytes(*m_secretKey));
            m_entries.seal(kNsecPin, *pinKey, *sec, now);
            Wiped<Bytes> dataKey(keyBytes(*m_dataKey));
            m_entries.seal(kDataKeyPin, *pinKey, *dataKey, now);
        }
        // For each target the first source readable under the current vault key is re-sealed under
        // the code key; a source that opens nothing is skipped.
        const std::array<std::pair<std::vector<const char *>, const char *>, 3> copies = {{
            {{kMnemonicPin, kMnemonicPrf, kMnemonic}, kMnemonicPin},
            {{kMnemonicBackupPin, kMnemonicBackup}, kMnemonicBackupPin},
            {{kNsecBackupPin, kNsecBackup}, kNsecBackupPin},
        }};
        for (const auto &[sources, target] : copies) {
            if (auto plain = readFirst(sources)) {
                Wiped<Bytes> bytes(std::move(*plain));
                m_entries.seal(target, *pinKey, *bytes, now);
            }
        }
        m_db.setMeta("pin.enabled", true);
        m_db.setMeta("pin.guards", nlohmann::json::array({guards[0], guards[1]}));
        // The single legacy duress hash is cleared; from now on the panic code is recognised only
        // through the guards.
        m_db.setMeta("pin.duress-hash", nullptr);
        m_db.setMeta("pin.fails", 0);
        // Same data key from now on, reachable through the code; the plain copies go.
        deletePlainCopies();
    });
    // Set after the transaction commits, so readers switch to the code key only once the coded
    // entries exist.
    wipeOptional(m_vaultKey);
    m_vaultKey = *pinKey;
    co_await runMigration();
}

void IdentityVault::deletePlainCopies()
{
    for (const char *id : {kNsec, kMnemonic, kNsecBackup, kMnemonicBackup, kDataKey})
        m_entries.remove(id);
}

void IdentityVault::refuseDuringLockOut()
{
    const int64_t lockUntil = metaInt(m_db, "pin.lock-until");
    const int64_t now = nowMs();
    if (now < lockUntil) {
        // Rounds up: 1500 ms left shows 2s, and 1 ms shows 1s.
        const int64_t seconds = (lockUntil - now + 999) / 1000;
        throw UserError("trop d\u2019essais, attends " + std::to_string(seconds) + "s");
    }
}

QCoro::Task<std::string> IdentityVault::unlockWithPin(std::string code)
{
    Wiped<std::string> entered(std::move(code));
    // One code at a time: an attempt sent beside others waits for their failures to be counted,
    // so that a burst of guesses meets the lock-out like guesses typed one by one.
    auto turn = co_await m_attempts.take();
    if (!turn)
        throw UserError(kLocked); // the vault went away meanwhile
    // The code's key and its guard hash are the same derivation: one run serves both checks.
    Wiped<Bytes32> pinKey(co_await deriveEnteredKey(*entered));
    // A wrong code does not open nsec-pin; its derived key, in hex, is then compared with the
    // guard hashes.
    auto secret = toKey(m_entries.open(kNsecPin, *pinKey));
    if (!secret) {
        const std::string guard = toHex(*pinKey);
        bool duress = false;
        const auto guards = m_db.getMeta("pin.guards", nlohmann::json::array());
        if (guards.is_array()) {
            for (const auto &g : guards)
                duress = (g.is_string() && matchesHash(g.get<std::string>(), guard)) || duress;
        }
        const auto legacy = m_db.getMeta("pin.duress-hash", nullptr);
        if (legacy.is_string() && matchesHash(legacy.get<std::string>(), guard))
            duress = true;
        if (duress) {
            // The panic code clears the failure count and answers "duress" without installing any
            // key.
            resetFailures();
            co_return "duress";
        }
        // Any other wrong code counts towards the lock-out before the error is thrown.
        countFailure();
        throw UserError("PIN invalide");
    }

    Session session;
    session.secretKey = *secret;
    wipe(*secret);
    resetFailures();
    std::optional<Bytes32> deviceKey;
    // The device key is loaded only when plain copies remain to be read or converted.
    if (m_entries.has(kNsec) || m_entries.has(kDataKey)) {
        try {
            deviceKey = co_await m_deviceKeys.load();
        } catch (const DeviceKeyUnavailable &) {
            // The plain copies stay until the device key can be read again.
        }
    }
    // A vault whose codes were set by an older version keeps its data key under the device key.
    if (auto key = toKey(m_entries.open(kDataKeyPin, *pinKey))) {
        // A data key already sealed under the code key is used as is.
        session.dataKey = *key;
        wipe(*key);
    } else if (auto legacy = deviceKey ? toKey(m_entries.open(kDataKey, *deviceKey)) : std::nullopt) {
        session.dataKey = *legacy;
        wipe(*legacy);
        Wiped<Bytes> raw(keyBytes(session.dataKey));
        // The older data key is re-sealed under the code key, so later unlocks find data-key-pin
        // first.
        m_entries.seal(kDataKeyPin, *pinKey, *raw, nowMs());
    } else {
        // Neither copy opens: an existing unreadable data-key-pin throws, and only an absent one
        // is replaced by a new key.
        session.dataKey = unwrapOrCreateDataKey(kDataKeyPin, *pinKey);
    }
    // Leftover plain copies are moved under the code key; without a device key only those already
    // converted are removed.
    if (m_entries.has(kNsec))
        convertPlainCopies(*pinKey, deviceKey);
    if (deviceKey)
        wipe(*deviceKey);
    session.pubkey = nostr::getPublicKey(session.secretKey);
    session.vaultKey = *pinKey;
    install(session);
    // Runs after install, because it reads the newly installed secret and data keys.
    keepDataKeyForAccount();
    co_await runMigration();
    co_return "ok";
}

QCoro::Task<Bytes32> IdentityVault::deriveEnteredKey(const std::string &code)
{
    // Refused before the slow derivation, so a locked-out attempt costs nothing.
    refuseDuringLockOut();
    const auto salt = m_entries.get(kPinSalt);
    // Without a salt or a coded secret key no code can be checked.
    if (!salt || !m_entries.has(kNsecPin))
        throw UserError("PIN non configuré");
    Bytes32 key = co_await derivePinKey(code, salt->data);
    // Counters may have moved while the key was derived (another program on the same profile).
    try {
        refuseDuringLockOut();
    } catch (...) {
        // The derived key is wiped before the lock-out error goes up.
        wipe(key);
        throw;
    }
    co_return key;
}

QCoro::Task<> IdentityVault::verifyCode(std::string code)
{
    Wiped<std::string> entered(std::move(code));
    auto turn = co_await m_attempts.take();
    if (!turn)
        throw UserError(kLocked);
    // Only checks the code of an unlocked vault; on success no key or entry changes.
    requireSessionKey();
    Wiped<Bytes32> pinKey(co_await deriveEnteredKey(*entered));
    auto secret = toKey(m_entries.open(kNsecPin, *pinKey));
    if (!secret) {
        countFailure();
        throw UserError("PIN invalide");
    }
    wipeOptional(secret);
    resetFailures();
}

void IdentityVault::keepDataKeyForAccount()
{
    if (!m_secretKey || !m_dataKey)
        return;
    auto kept = openForAccount(m_entries, *m_secretKey);
    // Both keys are 32 bytes, so comparing kept->size() bytes covers the whole key.
    const bool same = kept && equalConstantTime(kept->data(), m_dataKey->data(), kept->size());
    wipeOptional(kept);
    if (same)
        return;
    // Sealed only when missing or different, so an unchanged key is not rewritten on every unlock.
    sealForAccount(m_entries, *m_secretKey, *m_dataKey, nowMs());
}

void IdentityVault::convertPlainCopies(const Bytes32 &pinKey, const std::optional<Bytes32> &deviceKey)
{
    const std::array<std::pair<const char *, const char *>, 5> pairs = {{
        {kNsec, kNsecPin},
        {kMnemonic, kMnemonicPin},
        {kNsecBackup, kNsecBackupPin},
        {kMnemonicBackup, kMnemonicBackupPin},
        {kDataKey, kDataKeyPin},
    }};
    for (const auto &[plainId, pinId] : pairs) {
        // An existing code copy is never overwritten; only a missing one is made from the plain
        // copy.
        if (!m_entries.has(pinId) && deviceKey) {
            if (auto plain = m_entries.open(plainId, *deviceKey)) {
                Wiped<Bytes> bytes(std::move(*plain));
                m_entries.seal(pinId, pinKey, *bytes, nowMs());
            }
        }
        // A plain copy goes only once its protected copy exists, so nothing is lost on a bad read.
        if (m_entries.has(pinId))
            m_entries.remove(plainId);
    }
}

void IdentityVault::countFailure()
{
    const int64_t fails = metaInt(m_db, "pin.fails") + 1;
    m_db.setMeta("pin.fails", fails);
    if (fails >= kFailureThreshold) {
        // Example: 4 failures set no lock; 5 gives 30 s, 6 gives 60 s, 9 gives 480 s; from 10 on,
        // 30000 << 5 = 960000 is capped at 900000 (15 minutes).
        const int64_t doublings = std::min<int64_t>(fails - kFailureThreshold, 5);
        const int64_t wait = std::min(kMaxLockoutMs, kBaseLockoutMs << doublings);
        m_db.setMeta("pin.lock-until", nowMs() + wait);
    }
}

void IdentityVault::resetFailures()
{
    // Both the count and the lock end are cleared, so the next failure starts again from one.
    m_db.setMeta("pin.fails", 0);
    m_db.setMeta("pin.lock-until", 0);
}

// ---- device key and biometrics ----

QCoro::Task<std::string> IdentityVault::unlockWithMasterKey()
{
    // This unlock applies only to vaults with neither codes nor PRF, whose secret still sits under
    // the device key.
    if (isPinEnabled())
        throw UserError("coffre protégé par un code");
    if (isPrfEnabled())
        throw UserError("coffre protégé par la biométrie");
    if (!m_entries.has(kNsec))
        throw UserError("coffre vide");
    Wiped<Bytes32> deviceKey(co_await loadDeviceKey(m_deviceKeys));
    auto secret = toKey(m_entries.read(kNsec, *deviceKey, kDeviceKeyWrongText));
    if (!secret)
        throw UserError(kDeviceKeyWrongText);
    Session session;
    session.secretKey = *secret;
    wipe(*secret);
    // Throws if an existing data key does not open; makes and seals one only when none exists.
    session.dataKey = unwrapOrCreateDataKey(kDataKey, *deviceKey);
    session.pubkey = nostr::getPublicKey(session.secretKey);
    session.vaultKey = *deviceKey;
    install(session);
    keepDataKeyForAccount();
    co_await runMigration();
    co_return session.pubkey;
}

QCoro::Task<std::string> IdentityVault::unlockWithWebAuthn()
{
    throw UserError("WebAuthn indisponible");
    co_return std::string();
}

QCoro::Task<> IdentityVault::registerWebAuthn()
{
    throw UserError("WebAuthn indisponible");
    co_return;
}

// Clears only memory; stored entries stay, and the sink is told there is no data key.
void IdentityVault::lockVault()
{
    wipeOptional(m_secretKey);
    wipeOptional(m_vaultKey);
    wipeOptional(m_dataKey);
    m_pubkey.reset();
    if (m_dataKeySink)
        m_dataKeySink(std::nullopt);
}

QCoro::Task<> IdentityVault::destroyDeviceKey()
{
    co_await m_deviceKeys.destroy();
}

void checkCodePair(const std::string &code, const std::string &panicCode)
{
    // Lengths are in code points, and both codes must reach PIN_MIN.
    if (codeLength(code) < PIN_MIN || codeLength(panicCode) < PIN_MIN)
        throw UserError("Code trop court : 6 chiffres minimum");
    // Compared byte for byte, so the same code written with different normalisation counts as
    // different.
    if (code == panicCode)
        throw UserError("le PIN de panique doit différer");
}

Bytes parseSecret(std::string_view hex)
{
    // An optional 0x or 0X prefix is dropped before the length check.
    if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X'))
        hex.remove_prefix(2);
    if (hex.size() % 2 != 0)
        throw UserError("hex impair");
    std::string lower(hex);
    // Only 'A' to 'F' are lowered; any other character reaches fromHex unchanged.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'F' ? c + 32 : c); });
    auto bytes = fromHex(lower);
    // The lowered copy holds the secret and is wiped whether or not decoding succeeded.
    wipe(lower);
    if (!bytes)
        throw UserError("hex invalide");
    return *bytes;
}

} // namespace vestrel::identity
