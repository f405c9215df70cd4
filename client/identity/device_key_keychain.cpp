// Built only where the program links QtKeychain (VESTREL_HAVE_QTKEYCHAIN).
#ifdef VESTREL_HAVE_QTKEYCHAIN
#include "client/identity/device_key_keychain.h"

#include "client/common/crypto.h"
#include "client/common/hex.h"

#include <QCoro/QCoroSignal>
#ifdef Q_OS_LINUX
#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#endif
#include <QDir>
#include <QFileInfo>

#include <qt6keychain/keychain.h>

#include <memory>

namespace vestrel::identity {

namespace {
// A job that did not answer in time is left to delete itself when it finally does.
template <typename JobT> struct JobHolder {
    // Owned here while the call runs, and released to the job itself if the call ends before the
    // job does.
    std::unique_ptr<JobT> job;
    // Shared with the finished-signal handler, so the flag outlives the holder and the handler
    // never writes to a destroyed holder.
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
    ~JobHolder()
    {
        // A job still running after a timeout or an exception is handed to Qt's auto-delete
        // instead of being destroyed mid-flight; a finished job is destroyed by the unique_ptr.
        if (job && !*finished) {
            job->setAutoDelete(true);
            (void)job.release();
        }
    }
};

[[noreturn]] void failWith(const QKeychain::Job &job)
{
    const std::string why = job.errorString().toStdString();
    // Only these two errors mean the platform has no secret store, which sends the fallback store
    // to the key file; any other error stays an unavailable service.
    if (job.error() == QKeychain::NoBackendAvailable || job.error() == QKeychain::NotImplemented)
        throw NoSecretService("no secret service: " + why);
    throw DeviceKeyUnavailable("secret service refused: " + why);
}

#ifdef Q_OS_LINUX
// Bus names under which a secret service answers: the freedesktop one and KWallet's.
constexpr const char *kSecretServiceNames[] = {"org.freedesktop.secrets", "org.kde.kwalletd6",
                                               "org.kde.kwalletd5", "org.kde.kwalletd"};
constexpr int kBusTimeoutMs = 2000;

QCoro::Task<QStringList> busNames(QDBusConnection bus, const char *method)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QLatin1String(method));
    // Waits at most 2000 ms for the bus daemon; an error reply, a timeout or a reply without
    // arguments all count as a bus that did not answer.
    const QDBusMessage reply = co_await bus.asyncCall(call, kBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw DeviceKeyUnavailable("session bus did not answer");
    co_return reply.arguments().first().toStringList();
}
#endif

// A desktop without any secret service (no session bus, or none of the services on it, running
// or startable) keeps the device key in the file; a service that is there but refuses or stays
// silent is an error, never a reason to look elsewhere.
QCoro::Task<> requireSecretService()
{
#ifdef Q_OS_LINUX
    // With no session bus address at all no secret service can run, so the key file is used.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        throw NoSecretService("no session bus");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // An address is set but the bus cannot be reached: the service may exist, so this is an error
    // and not a fallback.
    if (!bus.isConnected())
        throw DeviceKeyUnavailable("session bus unreachable");
    QStringList names = co_await busNames(bus, "ListNames");
    // A service that is not running but can be started on demand counts as present.
    names += co_await busNames(bus, "ListActivatableNames");
    for (const char *name : kSecretServiceNames) {
        if (names.contains(QLatin1String(name)))
            co_return;
    }
    throw NoSecretService("no secret service on the session bus");
#else
    // Elsewhere the secret store is taken as present, and errors come from the job itself.
    co_return;
#endif
}

template <typename JobT>
QCoro::Task<JobT *> runJob(JobHolder<JobT> &holder, std::chrono::milliseconds timeout)
{
    // The holder owns the job, so auto-delete must stay off or the job would be freed under the
    // holder.
    holder.job->setAutoDelete(false);
    // Keeps QtKeychain from falling back to its insecure storage when no secure backend works, so
    // that case reports an error instead.
    holder.job->setInsecureFallback(false);
    // Connected before start so that even a very quick finish is recorded for the holder's
    // destructor.
    QObject::connect(holder.job.get(), &QKeychain::Job::finished, holder.job.get(),
                     [flag = holder.finished] { *flag = true; });
    holder.job->start();
    // An empty result means the timeout ran out before finished was emitted.
    const auto done = co_await qCoro(holder.job.get(), &QKeychain::Job::finished, timeout);
    if (!done)
        throw DeviceKeyUnavailable("secret service did not answer in time");
    co_return holder.job.get();
}

} // namespace

KeychainDeviceKeyStore::KeychainDeviceKeyStore(QString service, QString entry,
                                               std::chrono::milliseconds timeout)
    : m_service(std::move(service)), m_entry(std::move(entry)), m_timeout(timeout)
{}

QString KeychainDeviceKeyStore::entryFor(const QString &dataFolder)
{
    // Hashing the absolute path gives each data folder one stable entry, whether it was named by a
    // relative or an absolute path. The first 24 hex digits keep 96 bits of the digest, so the
    // name is device-key- followed by 24 hex characters.
    const QByteArray path = QFileInfo(dataFolder).absoluteFilePath().toUtf8();
    const Bytes32 digest = sha256(std::string_view(path.constData(), size_t(path.size())));
    return QStringLiteral("device-key-") + QString::fromStdString(toHex(digest).substr(0, 24));
}

QCoro::Task<std::optional<Bytes32>> KeychainDeviceKeyStore::load()
{
    co_await requireSecretService();
    JobHolder<QKeychain::ReadPasswordJob> holder{std::make_unique<QKeychain::ReadPasswordJob>(m_service)};
    holder.job->setKey(m_entry);
    auto *job = co_await runJob(holder, m_timeout);
    // A missing entry is the normal state before the first save, not an error.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        failWith(*job);
    QByteArray raw = job->binaryData();
    // Any other length is a damaged key and must not be taken for a missing one, which would lead
    // to a new key.
    if (raw.size() != 32) {
        wipe(raw.data(), size_t(raw.size()));
        throw DeviceKeyUnavailable("secret service holds a damaged device key");
    }
    Bytes32 key;
    std::copy(raw.begin(), raw.end(), key.begin());
    wipe(raw.data(), size_t(raw.size()));
    co_return key;
}

QCoro::Task<> KeychainDeviceKeyStore::save(Bytes32 key)
{
    Wiped<Bytes32> secret(key);
    wipe(key);
    co_await requireSecretService();
    // An existing entry is never overwritten, and this load also raises any failure of the service
    // before anything is written.
    if (co_await load())
        throw std::runtime_error("device key already exists");
    JobHolder<QKeychain::WritePasswordJob> holder{std::make_unique<QKeychain::WritePasswordJob>(m_service)};
    holder.job->setKey(m_entry);
    QByteArray raw(reinterpret_cast<const char *>(secret->data()), 32);
    holder.job->setBinaryData(raw);
    // The local buffer is wiped once it has been handed to the job.
    wipe(raw.data(), size_t(raw.size()));
    auto *job = co_await runJob(holder, m_timeout);
    if (job->error() != QKeychain::NoError)
        failWith(*job);
}

QCoro::Task<> KeychainDeviceKeyStore::destroy()
{
    co_await requireSecretService();
    JobHolder<QKeychain::DeletePasswordJob> holder{std::make_unique<QKeychain::DeletePasswordJob>(m_service)};
    holder.job->setKey(m_entry);
    auto *job = co_await runJob(holder, m_timeout);
    // A missing entry counts as already destroyed.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        failWith(*job);
}

} // namespace vestrel::identity
#endif
