#pragma once
#include "client/common/bytes.h"
#include "client/common/clock.h"
#include "client/identity/device_key.h"
#include "client/identity/one_at_a_time.h"
#include "client/identity/pin_key.h"
#include "client/identity/vault_entries.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::store {
class Database;
}

namespace vestrel::identity {

// What a new identity hands back once; the caller shows the phrases and drops the record.
struct CreatedIdentity {
    std::string pubkey;
    std::string mnemonic;
    std::string backupPubkey;
    std::string backupMnemonic;
    ~CreatedIdentity()
    {
        wipe(mnemonic);
        wipe(backupMnemonic);
    }
};

struct BackupKeyInfo {
    std::string pubkey;
    bool created = false;
};

// The identity vault: the main and backup accounts, their phrases, the codes and the attempt limits.
//
// Entries live in the `vault` table, meta values in `meta`. They follow the layout of the vault: "nsec",
// "mnemonic", "nsec-backup", "mnemonic-backup" under the device key until codes are set, their "-pin" copies
// under the key of the secret code, "pin-salt". Stored data is sealed with one random data key per vault,
// made with the identity and kept wrapped under each protection ("data-key" under the device key,
// "data-key-pin" under the code's key), so changing the codes or unlocking another way always yields the same
// data key.
//
// While unlocked the vault holds the secret key, the public key, the key that protects its entries in
// this session and the data key; locking wipes all four.
//
// Lifetime: the owner outlives the tasks. The vault's coroutines read and write its keys and its
// device key store after each resume, so the account session that owns it keeps it until the last
// of them has ended.
class IdentityVault {
public:
    IdentityVault(store::Database &db, DeviceKeyStore &deviceKeys, const Clock &clock = systemClock());
    ~IdentityVault();
    IdentityVault(const IdentityVault &) = delete;
    IdentityVault &operator=(const IdentityVault &) = delete;

    // The sealing layer: told the data key on every unlock and on lock (none), and its re-seal of
    // plain data, run once the key is installed by every unlock, a new or restored identity and
    // new codes.
    void setDataKeySink(std::function<void(const std::optional<Bytes32> &)> sink);
    void setSealingMigration(std::function<QCoro::Task<>()> migration);

    QCoro::Task<CreatedIdentity> createIdentity();
    QCoro::Task<std::string> restoreFromMnemonic(std::string phrase);
    QCoro::Task<BackupKeyInfo> ensureBackupKey(std::optional<std::string> phrase = std::nullopt);

    std::string exportMnemonic();
    std::string exportBackupMnemonic();
    Bytes32 getBackupSecretKey();

    Bytes32 getSecretKey() const;
    std::optional<Bytes32> peekSecretKey() const;
    std::string getLocalPubkey() const;
    std::optional<std::string> peekLocalPubkey() const;
    std::string secretKeyHex() const;
    std::optional<Bytes32> dataKey() const { return m_dataKey; }

    bool hasVault();
    bool isPinEnabled();
    bool isWebAuthnEnabled();
    bool isPrfEnabled();
    // This desktop has no platform authenticator.
    bool webAuthnAvailable() const { return false; }

    QCoro::Task<> setPins(std::string code, std::string panicCode);
    // "ok", or "duress" when the panic code was entered (the vault then stays locked). Attempts
    // run one at a time; the lock-out is checked before and after each derivation.
    QCoro::Task<std::string> unlockWithPin(std::string code);
    // Checks the secret code of an unlocked vault (before showing the phrases, say), with the
    // same lock-out and failure count as the lock screen; throws "PIN invalide" otherwise.
    QCoro::Task<> verifyCode(std::string code);
    QCoro::Task<std::string> unlockWithWebAuthn();
    QCoro::Task<std::string> unlockWithMasterKey();
    QCoro::Task<> registerWebAuthn();
    void lockVault();

    // Destroys the device key for good (wipe of an account).
    QCoro::Task<> destroyDeviceKey();

private:
    struct Session;
    void install(Session &session);
    void requireSessionKey() const;
    std::optional<Bytes> readFirst(const std::vector<const char *> &ids);
    Bytes32 unwrapOrCreateDataKey(const char *id, const Bytes32 &wrappingKey);
    // The data key a restored account keeps: the one of this vault when the words reach it, a new
    // one when the vault holds no sealed history; throws (writing nothing) otherwise.
    Bytes32 keptDataKey(const Bytes32 &secretKey, const Bytes32 &deviceKey);
    // Older vaults learn to reach their data key from the account's own key.
    void keepDataKeyForAccount();
    // Throws the waiting message while a lock-out runs.
    void refuseDuringLockOut();
    // The key of a code typed by the user, met by the lock-out before and after its derivation;
    // the caller holds its turn of m_attempts.
    QCoro::Task<Bytes32> deriveEnteredKey(const std::string &code);
    void countFailure();
    void resetFailures();
    void deletePlainCopies();
    void convertPlainCopies(const Bytes32 &pinKey, const std::optional<Bytes32> &deviceKey);
    QCoro::Task<> runMigration();
    int64_t nowMs() const { return m_clock.nowMs(); }

    store::Database &m_db;
    VaultEntries m_entries;
    DeviceKeyStore &m_deviceKeys;
    const Clock &m_clock;
    std::function<void(const std::optional<Bytes32> &)> m_dataKeySink;
    std::function<QCoro::Task<>()> m_migration;

    std::optional<Bytes32> m_secretKey;
    std::optional<std::string> m_pubkey;
    std::optional<Bytes32> m_vaultKey; // protects the entries in this session: device key or code key
    std::optional<Bytes32> m_dataKey;
    OneAtATime m_attempts; // code unlocks, one at a time
};

// Both codes long enough and different, else the vault's error for them.
void checkCodePair(const std::string &code, const std::string &panicCode);

// A secret key typed in hex: an optional "0x" prefix, any case. Odd length raises "hex impair".
Bytes parseSecret(std::string_view hex);

} // namespace vestrel::identity
