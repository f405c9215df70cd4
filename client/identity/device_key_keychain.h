#pragma once
#include "client/identity/device_key.h"

namespace vestrel::identity {

// The device key in the operating system's secret store, through QtKeychain. Each data folder has
// its own entry. A store that fails or does not answer within `timeout` raises DeviceKeyUnavailable.
//
// Lifetime: as every device key store, kept by its owner until its calls have ended; each system
// job is owned by the call that started it and bounded by the store's time limit.
class KeychainDeviceKeyStore final : public DeviceKeyStore {
public:
    KeychainDeviceKeyStore(QString service, QString entry, std::chrono::milliseconds timeout);
    QCoro::Task<std::optional<Bytes32>> load() override;
    QCoro::Task<> save(Bytes32 key) override;
    QCoro::Task<> destroy() override;
    QString kind() const override { return QStringLiteral("keychain"); }

    // The entry name used for a data folder.
    static QString entryFor(const QString &dataFolder);

private:
    QString m_service;
    QString m_entry;
    std::chrono::milliseconds m_timeout;
};

} // namespace vestrel::identity
