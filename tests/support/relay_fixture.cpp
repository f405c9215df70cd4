/*
 * Runs the Node.js test relay, or its fault script with a mode, as a child process and learns its
 * port from the "LISTENING <port>" line it prints. start() first stops any earlier process.
 * stop(), also run by the destructor, closes the child's input, asks it to terminate and kills it
 * if it lingers. The admin helpers send blocking HTTP requests to /_admin paths on the same port
 * and treat an empty or failed answer as failure.
 */
#include "relay_fixture.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>

namespace vestrel::test {

RelayFixture::RelayFixture(QString faultMode) : m_mode(std::move(faultMode)) {}

RelayFixture::~RelayFixture()
{
    stop();
}

bool RelayFixture::start(int port, int timeoutMs)
{
    // Starting again replaces any running server rather than leaving it behind.
    stop();
    const QString node = QStandardPaths::findExecutable("node");
    // Without node on the PATH no server can run, so start() reports false.
    if (node.isEmpty())
        return false;
    const QString dir = QStringLiteral(VESTREL_FIXTURES_DIR "/relay");
    QStringList args;
    if (m_mode.isEmpty())
        args << dir + "/server.js";
    else
        args << dir + "/faults.js"
             << "--mode" << m_mode;
    args << "--port" << QString::number(port);
    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(dir);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(node, args);
    if (!m_process->waitForStarted(timeoutMs))
        return false;
    // The same timeoutMs bounds both the process start and the wait for the LISTENING line, so the
    // whole call can take up to about twice timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray out;
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        if (!m_process->canReadLine())
            m_process->waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        while (m_process->canReadLine()) {
            const QByteArray line = m_process->readLine().trimmed();
            if (line.startsWith("LISTENING ")) {
                // "LISTENING " is 10 bytes, so "LISTENING 40123" gives port 40123; text that is
                // not a number gives 0 and start() returns false.
                m_port = line.mid(10).toInt();
                return m_port > 0;
            }
        }
    }
    // Reached when the deadline passes or the child exits without printing LISTENING; the child is
    // stopped before returning false.
    stop();
    return false;
}

void RelayFixture::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel(); // the server leaves when its input closes
        m_process->terminate();
        // The child gets three seconds to exit after terminate, then is killed and waited on for
        // three more.
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_process.reset();
}

bool RelayFixture::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString RelayFixture::url() const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(m_port);
}

QString RelayFixture::httpUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QByteArray RelayFixture::adminRequest(const QByteArray &method, const QString &path, const QByteArray &body)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(httpUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setTransferTimeout(10000);
    // Any method other than "GET" is sent as a POST carrying the body.
    QNetworkReply *reply = method == "GET" ? nam.get(request) : nam.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The single-shot timer ends the loop after ten seconds even if finished is never emitted.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QByteArray answer;
    // An error or an unfinished reply yields empty bytes, which dropClients() and load() read as
    // failure; a successful reply with an empty body reads the same way.
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
        answer = reply->readAll();
    // Aborting stops a reply still running after the wait before the local manager is destroyed at
    // return.
    reply->abort();
    reply->deleteLater();
    return answer;
}

bool RelayFixture::dropClients()
{
    return !adminRequest("POST", "/_admin/drop", "{}").isEmpty();
}

bool RelayFixture::load(const QByteArray &eventsJsonArray)
{
    return !adminRequest("POST", "/_admin/load", eventsJsonArray).isEmpty();
}

QByteArray RelayFixture::log()
{
    return adminRequest("GET", "/_admin/log", {});
}

} // namespace vestrel::test
