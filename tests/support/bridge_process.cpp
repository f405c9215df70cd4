/*
 * Drives the CLI at VESTREL_CLI_PATH in bridge mode over its standard input and output, one JSON
 * object per line. Every non-blank output line is parsed into m_lines, with a parallel m_answered
 * flag; send writes a request and keeps reading until an unclaimed line carries the request's id
 * or the deadline passes. pushes filters the same kept lines for state events. The object owns the
 * process, and the destructor kills a child that is still running.
 */
#include "support/bridge_process.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace vestrel::test {

BridgeProcess::BridgeProcess(const QString &dataFolder, const QString &relayUrl)
{
    m_process.setProgram(QStringLiteral(VESTREL_CLI_PATH));
    m_process.setArguments({"--data", dataFolder, "--relay", relayUrl, "bridge"});
    m_process.start();
}

BridgeProcess::~BridgeProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        // The child is killed and awaited for up to five seconds before the QProcess is destroyed.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

std::optional<BridgeProcess::json> BridgeProcess::send(const QByteArray &line, const json &id)
{
    m_process.write(line + '\n');
    QDeadlineTimer deadline(kAnswerLimitMs);
    for (;;) {
        readLines();
        if (auto answer = takeAnswer(id))
            return answer;
        if (deadline.hasExpired() ||
            !m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
    }
    // One last read catches lines that arrived just as the wait ended or the process closed.
    readLines();
    return takeAnswer(id);
}

std::optional<BridgeProcess::json> BridgeProcess::takeAnswer(const json &id)
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        // Lines without an id, such as pushes, are skipped, and a line already claimed is never
        // returned twice.
        if (!m_answered[i] && m_lines[i].contains("id") && m_lines[i]["id"] == id) {
            m_answered[i] = true;
            return m_lines[i];
        }
    }
    return std::nullopt;
}

std::optional<BridgeProcess::json> BridgeProcess::call(const json &id, const std::string &op,
                                                       const json &args)
{
    return send(QByteArray::fromStdString(json({{"id", id}, {"op", op}, {"args", args}}).dump()), id);
}

BridgeProcess::json BridgeProcess::call(const std::string &op, const json &args)
{
    // The pre-increment makes ids start at 1.
    return call(json(++m_lastId), op, args).value_or(json{{"error", "no answer"}});
}

std::vector<BridgeProcess::json> BridgeProcess::pushes(const std::string &store) const
{
    std::vector<json> found;
    for (const auto &line : m_lines)
        if (line.value("event", "") == "state" && line.value("store", "") == store)
            found.push_back(line["patch"]);
    return found;
}

bool BridgeProcess::finish()
{
    m_process.closeWriteChannel();
    return m_process.waitForFinished(kAnswerLimitMs) && m_process.exitCode() == 0;
}

void BridgeProcess::readLines()
{
    while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.isEmpty()) {
            // A line that is not JSON makes json::parse throw.
            m_lines.push_back(json::parse(line.toStdString()));
            m_answered.push_back(false);
        }
    }
}

} // namespace vestrel::test
