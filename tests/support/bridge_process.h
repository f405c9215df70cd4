#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vestrel::test {

// One `vestrel-cli --data <folder> --relay <relay> bridge` process, driven by JSON lines: calls go
// in one line at a time, and every line that comes out (answers and pushes) is kept. Each wait
// for an answer is bounded; a process still running when this goes is killed (`finish` ends it
// the way a script does, by closing its input).
class BridgeProcess {
public:
    using json = nlohmann::json;
    static constexpr int kAnswerLimitMs = 60'000;

    BridgeProcess(const QString &dataFolder, const QString &relayUrl);
    ~BridgeProcess();
    BridgeProcess(const BridgeProcess &) = delete;
    BridgeProcess &operator=(const BridgeProcess &) = delete;

    // Sends one raw line and returns the answer carrying `id` (nothing when none came in time).
    std::optional<json> send(const QByteArray &line, const json &id);
    std::optional<json> call(const json &id, const std::string &op, const json &args = json::object());
    // A call with the next id of this process's own count; {"error":"no answer"} when none came.
    json call(const std::string &op, const json &args = json::object());

    // Every line received so far, and the state pushes of `store` among them, in order.
    const std::vector<json> &lines() const { return m_lines; }
    std::vector<json> pushes(const std::string &store) const;

    // Ends the input; true when the process then ended by itself with code 0.
    bool finish();

private:
    void readLines();
    // The first answer carrying `id` not returned yet.
    std::optional<json> takeAnswer(const json &id);

    QProcess m_process;
    std::vector<json> m_lines;
    std::vector<bool> m_answered; // per line: already returned as an answer
    int m_lastId = 0;
};

} // namespace vestrel::test
