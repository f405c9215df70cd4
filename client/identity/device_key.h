#pragma once
#include "client/common/bytes.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vestrel::identity {

// The store could not answer (refused, no reply in time, a damaged key). Never a reason to make a
// new key: the old one may still be there, and a new one would orphan everything it protects.
class DeviceKeyUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No secret service runs on this machine at all (no session bus, no keyring backend): the key
// file takes its place.
class NoSecretService : public DeviceKeyUnavailable {
public:
    using DeviceKeyUnavailable::DeviceKeyUnavailable;
};

// What the user reads when the device key cannot be had.
inline constexpr const char *kKeychainUnavailableText = "trousseau indisponible";
inline constexpr const char *kDeviceKeyMissingText = "clé de l’appareil introuvable";
inline constexpr const char *kDeviceKeyWrongText = "la clé de cet appareil n’ouvre pas le coffre";

// Where the device key lives: the AES-256 key that protects the vault before any code is set.
// It is never written to the database.
//
// Lifetime: the owner outlives the tasks. The stores read their own members after a resume (the
// active store, the entry name), so the vault that owns them, and the account session that owns
// the vault, keep them until the last call has ended.
class DeviceKeyStore {
public:
    virtual ~DeviceKeyStore() = default;
    // The stored key, or none when no key was made yet. Throws DeviceKeyUnavailable.
    virtual QCoro::Task<std::optional<Bytes32>> load() = 0;
    // Stores a new key; an existing key is never replaced (throws instead).
    virtual QCoro::Task<> save(Bytes32 key) = 0;
    // Destroys the key for good (the wipe of an account). Never throws for a missing key.
    virtual QCoro::Task<> destroy() = 0;
    // "keychain" or "file": where the key is (or would be) kept.
    virtual QString kind() const = 0;
};

// A 32-byte key file that only the user may read (mode 0600), written once and atomically.
class FileDeviceKeyStore final : public DeviceKeyStore {
public:
    explicit FileDeviceKeyStore(QString path);
    QCoro::Task<std::optional<Bytes32>> load() override;
    QCoro::Task<> save(Bytes32 key) override;
    QCoro::Task<> destroy() override;
    QString kind() const override { return QStringLiteral("file"); }
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// Prefers the primary store (the operating system's secret service) and uses the key file only
// where no secret service runs at all (NoSecretService). A key file that already exists wins: an
// earlier run had no secret service. A secret service that refuses or does not answer in time is
// an error (DeviceKeyUnavailable), never a reason to use or make a key elsewhere.
class FallbackDeviceKeyStore final : public DeviceKeyStore {
public:
    FallbackDeviceKeyStore(std::unique_ptr<DeviceKeyStore> primary, std::unique_ptr<DeviceKeyStore> fallback);
    QCoro::Task<std::optional<Bytes32>> load() override;
    QCoro::Task<> save(Bytes32 key) override;
    QCoro::Task<> destroy() override;
    QString kind() const override;

private:
    std::unique_ptr<DeviceKeyStore> m_primary;
    std::unique_ptr<DeviceKeyStore> m_fallback;
    DeviceKeyStore *m_active = nullptr;
};

// The key file's name inside the data folder.
inline constexpr const char *kDeviceKeyFileName = "device.key";
// How long the secret service may take to answer before it counts as unavailable.
inline constexpr std::chrono::milliseconds kKeychainTimeout{3000};

// The platform's choice for one data folder: the secret service when the program was built with it,
// with the key file as fallback; else the key file alone.
std::unique_ptr<DeviceKeyStore> defaultDeviceKeyStore(const QString &dataFolder);

// The device key, made and stored when no store holds one (only the creation of an identity
// may call this). Throws UserError (kKeychainUnavailableText) when the store cannot answer.
QCoro::Task<Bytes32> getOrCreateDeviceKey(DeviceKeyStore &store);

// The existing device key, never a new one. Throws UserError: kKeychainUnavailableText when the
// store cannot answer, kDeviceKeyMissingText when it holds no key.
QCoro::Task<Bytes32> loadDeviceKey(DeviceKeyStore &store);

} // namespace vestrel::identity
