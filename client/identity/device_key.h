#pragma once
#include "client/common/bytes.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vestrel::identity {

// The store could not answer (no secret service, refused, no reply in time).
class DeviceKeyUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the device key lives: the AES-256 key that protects the vault before any code is set.
// It is never written to the database.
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

// Prefers the primary store (the operating system's secret service) and falls back to the key file
// when the primary cannot answer. A key file that already exists wins: an earlier run fell back.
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
// How long the secret service may take to answer before the key file is used instead.
inline constexpr std::chrono::milliseconds kKeychainTimeout{3000};

// The platform's choice for one data folder: the secret service when the program was built with it,
// with the key file as fallback; else the key file alone.
std::unique_ptr<DeviceKeyStore> defaultDeviceKeyStore(const QString &dataFolder);

// The device key, made and stored on first need.
QCoro::Task<Bytes32> getOrCreateDeviceKey(DeviceKeyStore &store);

} // namespace vestrel::identity
