/*
 * Keeps one process per data folder using a lock file in the temporary folder and a local socket,
 * both named by keyFor. claim takes the lock and then listens; a process that fails to claim calls
 * askRunningToReveal, which connects and writes a reveal line. In the holder, onConnection reads
 * that line and emits revealRequested. release closes the server and unlocks, so a restarted
 * process can claim.
 */
#include "src/main/single_instance.h"

#include "client/common/crypto.h"
#include "client/common/hex.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

namespace vestrel::host {

namespace {
constexpr int kConnectAttempts = 20;
constexpr int kAttemptWaitMs = 250;
constexpr qint64 kMaxRequestBytes = 64;
const QByteArray kRevealRequest = "reveal\n";
} // namespace

SingleInstance::SingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent), m_key(keyFor(dataFolder))
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::keyFor(const QString &dataFolder)
{
    // Cleaning the absolute path makes "data", "./data" and "data/" give the same key; the first
    // 24 hex digits (96 bits of the hash) name both the lock and the socket.
    const QString path = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    const std::string hash = toHex(sha256(path.toStdString()));
    return QStringLiteral("vestrel-") + QString::fromStdString(hash.substr(0, 24));
}

bool SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(QDir(QDir::tempPath()).filePath(m_key + QStringLiteral(".lock")));
    m_lock->setStaleLockTime(0); // a lock is stale only when its process is gone
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    // We hold the lock, so a socket left under this name belongs to a process that died.
    QLocalServer::removeServer(m_key);
    // UserAccessOption limits connections to processes of the same user.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(m_key);
    return true;
}

bool SingleInstance::askRunningToReveal()
{
    // The running process may hold the lock but not listen yet: try a few times, briefly.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(m_key);
        if (socket.waitForConnected(kAttemptWaitMs)) {
            socket.write(kRevealRequest);
            // Success means the request bytes were written, not that the window was revealed.
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        // At most 20 attempts, each waiting 250 ms to connect and then sleeping 250 ms, so about
        // ten seconds before giving up.
        QThread::msleep(kAttemptWaitMs);
    }
    return false;
}

void SingleInstance::release()
{
    m_server.close();
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

void SingleInstance::onConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        // Both the buffer and the read are capped at 64 bytes; anything starting with "reveal"
        // counts, and the socket is dropped after the first read either way.
        socket->setReadBufferSize(kMaxRequestBytes);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray request = socket->read(kMaxRequestBytes);
            if (request.startsWith("reveal")) {
                emit revealRequested();
            }
            socket->disconnectFromServer();
        });
        // Each socket deletes itself on disconnect, so finished connections do not accumulate
        // under this object.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

} // namespace vestrel::host
