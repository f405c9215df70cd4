/*
 * Keeps the 32-byte device key either in a private file or, when built with QtKeychain, in the
 * system secret service, with one choice per data folder. FallbackDeviceKeyStore decides on its
 * first load which of its two stores is active and sends every later load and save there; destroy
 * clears both stores and forgets the choice. getOrCreateDeviceKey and loadDeviceKey work on top of
 * any store and turn DeviceKeyUnavailable into a UserError. A store that cannot answer is
 * therefore reported to the user and never leads to a fresh key.
 */
#include "client/identity/device_key.h"

#include "client/common/crypto.h"
#include "client/common/user_error.h"
#include "client/store/data_folder.h"

#ifdef VESTREL_HAVE_QTKEYCHAIN
#include "client/identity/device_key_keychain.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace vestrel::identity {

namespace {
// Mode 0600: the rights every key file is created with, and the rights a wider file is narrowed
// back to.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

FileDeviceKeyStore::FileDeviceKeyStore(QString path) : m_path(std::move(path)) {}

QCoro::Task<std::optional<Bytes32>> FileDeviceKeyStore::load()
{
    QFile file(m_path);
    if (!file.exists())
        co_return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw DeviceKeyUnavailable("device key file unreadable");
    // A file others may read was not made by us; narrow it rather than keep it open to them.
    if ((file.permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0)
        file.setPermissions(kOwnerOnly);
    // Asks for one byte more than a key so that a file that is too long is caught as well: a
    // 40-byte file yields 33 bytes and is rejected, as is a 20-byte one.
    QByteArray raw = file.read(33);
    if (raw.size() != 32) {
        wipe(raw.data(), size_t(raw.size()));
        throw DeviceKeyUnavailable("device key file damaged");
    }
    Bytes32 key;
    std::copy(raw.begin(), raw.end(), key.begin());
    wipe(raw.data(), size_t(raw.size()));
    co_return key;
}

QCoro::Task<> FileDeviceKeyStore::save(Bytes32 key)
{
    Wiped<Bytes32> secret(key);
    // The by-value copy is wiped at once; from here on only the Wiped holder keeps the key.
    wipe(key);
    if (QFile::exists(m_path))
        throw std::runtime_error("device key already exists");
    store::makePrivateFolder(QFileInfo(m_path).absolutePath());
    const QString tmpPath = m_path + QStringLiteral(".tmp");
    // A temporary file left by an interrupted save would make the NewOnly open below fail.
    QFile::remove(tmpPath);
    QFile tmp(tmpPath);
    // Created with owner-only rights from the start, so the key is never readable by others.
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly))
        throw DeviceKeyUnavailable("device key file cannot be written");
    const bool written = tmp.write(reinterpret_cast<const char *>(secret->data()), 32) == 32 && tmp.flush();
    tmp.close();
    // The key appears under its real name only once it is fully written; on any failure the
    // partial temporary file is removed.
    if (!written || !QFile::rename(tmpPath, m_path)) {
        QFile::remove(tmpPath);
        throw DeviceKeyUnavailable("device key file cannot be written");
    }
    co_return;
}

QCoro::Task<> FileDeviceKeyStore::destroy()
{
    QFile file(m_path);
    if (file.exists() && file.open(QIODevice::ReadWrite)) {
        // Overwrites the file with random bytes, at least 32, before deleting it: a 10-byte file
        // still gets 32 bytes of noise. The removal below runs even when the file could not be
        // opened, and a missing file is not an error.
        const Bytes noise = randomBytes(size_t(std::max<qint64>(file.size(), 32)));
        file.write(reinterpret_cast<const char *>(noise.data()), qint64(noise.size()));
        file.flush();
        file.close();
    }
    QFile::remove(m_path);
    co_return;
}

FallbackDeviceKeyStore::FallbackDeviceKeyStore(std::unique_ptr<DeviceKeyStore> primary,
                                               std::unique_ptr<DeviceKeyStore> fallback)
    : m_primary(std::move(primary)), m_fallback(std::move(fallback))
{}

QCoro::Task<std::optional<Bytes32>> FallbackDeviceKeyStore::load()
{
    // Once a store has been chosen, every later load goes straight to it.
    if (m_active)
        co_return co_await m_active->load();
    // The file is asked first, so a key left by an earlier run without a secret service is used
    // even when one runs now.
    if (auto key = co_await m_fallback->load()) {
        m_active = m_fallback.get();
        co_return key;
    }
    try {
        auto key = co_await m_primary->load();
        // An empty secret service is chosen as well, so a later save puts the new key there.
        m_active = m_primary.get();
        co_return key;
    } catch (const NoSecretService &) {
        m_active = m_fallback.get();
        co_return std::nullopt;
    }
    // Any other failure of the secret service reaches the caller: the key may well be there.
}

QCoro::Task<> FallbackDeviceKeyStore::save(Bytes32 key)
{
    Wiped<Bytes32> secret(key);
    wipe(key);
    // With no choice made yet, a load decides where the key goes; if that load throws, nothing is
    // saved.
    if (!m_active)
        co_await load();
    if (m_active == m_primary.get())
        co_await m_primary->save(*secret);
    else
        co_await m_fallback->save(*secret);
}

QCoro::Task<> FallbackDeviceKeyStore::destroy()
{
    try {
        co_await m_primary->destroy();
    } catch (const NoSecretService &) {
        // Nothing can have been kept there: the file is what matters then.
    }
    co_await m_fallback->destroy();
    // The next load chooses again from scratch.
    m_active = nullptr;
}

QString FallbackDeviceKeyStore::kind() const
{
    // Before any load this names the primary, the store that is tried for a new key.
    return m_active ? m_active->kind() : m_primary->kind();
}

std::unique_ptr<DeviceKeyStore> defaultDeviceKeyStore(const QString &dataFolder)
{
    auto file =
        std::make_unique<FileDeviceKeyStore>(QDir(dataFolder).filePath(QLatin1String(kDeviceKeyFileName)));
#ifdef VESTREL_HAVE_QTKEYCHAIN
    auto keychain = std::make_unique<KeychainDeviceKeyStore>(
        QStringLiteral("Vestrel"), KeychainDeviceKeyStore::entryFor(dataFolder), kKeychainTimeout);
    return std::make_unique<FallbackDeviceKeyStore>(std::move(keychain), std::move(file));
#else
    return file;
#endif
}

namespace {
QCoro::Task<std::optional<Bytes32>> loadOrExplain(DeviceKeyStore &store)
{
    try {
        co_return co_await store.load();
    } catch (const DeviceKeyUnavailable &) {
        // Only DeviceKeyUnavailable and its subclasses become the user-facing text; other
        // exceptions pass through unchanged.
        throw UserError(kKeychainUnavailableText);
    }
}
} // namespace

QCoro::Task<Bytes32> getOrCreateDeviceKey(DeviceKeyStore &store)
{
    if (auto key = co_await loadOrExplain(store))
        co_return *key;
    Bytes32 key = randomBytes32();
    try {
        co_await store.save(key);
    } catch (const DeviceKeyUnavailable &) {
        wipe(key);
        throw UserError(kKeychainUnavailableText);
    }
    co_return key;
}

QCoro::Task<Bytes32> loadDeviceKey(DeviceKeyStore &store)
{
    if (auto key = co_await loadOrExplain(store))
        co_return *key;
    throw UserError(kDeviceKeyMissingText);
}

} // namespace vestrel::identity
