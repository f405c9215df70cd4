#pragma once
#include "client/bridge/bridge_protocol.h"
#include "client/common/async.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::bridge {

// The table of operations the page may reach, and the one place where call texts become
// operation runs and answers. Transports (the window's web channel, the headless WebSocket)
// hand every text they receive to handle() and send back what the answer callback gives them;
// they relay pushed() to the page unchanged.
//
// Lifetime: the router owns the calls that wait (rule 2 of client/README.md): each runs in its
// `TaskSet`, so whoever ends a session can wait for the calls under way (`drained`) or keep what
// they touch alive until the last one has answered (`whenIdle`).
class BridgeRouter : public QObject {
    Q_OBJECT
public:
    // A short operation answering at once. Throws UserError or ArgumentError to answer an error.
    using Operation = std::function<Json(const Json &args)>;
    // An operation that waits (network, worker threads).
    using AsyncOperation = std::function<QCoro::Task<Json>(Json args)>;
    using Answer = std::function<void(const std::string &message)>;
    // Says whether an operation may run now: nothing when it may, else the error it is refused with.
    using Gate = std::function<std::optional<std::string>(std::string_view op)>;

    // Names every registered operation; the page learns from it which platform it runs on.
    static constexpr const char *kListOperations = "bridge.operations";

    explicit BridgeRouter(QObject *parent = nullptr);

    void add(const std::string &op, Operation operation);
    void addAsync(const std::string &op, AsyncOperation operation);
    bool has(std::string_view op) const;
    // Asked before every call (a locked profile refuses all but the lock screen's operations).
    void setGate(Gate gate) { m_gate = std::move(gate); }
    std::vector<std::string> operations() const;

    // Runs the call in `text` and answers exactly once (at once for short operations).
    void handle(std::string_view text, Answer answer);

    // The calls still waiting for their answer.
    size_t callsRunning() const { return m_calls.running(); }
    // Waits until every call under way has answered (true) or `limit` passes (false).
    QCoro::Task<bool> drained(std::chrono::milliseconds limit) { return m_calls.drained(limit); }
    // Calls `done` from the event loop once no call is under way.
    void whenIdle(std::function<void()> done) { m_calls.whenIdle(std::move(done)); }

    // Sends a named event to every connected page.
    void push(std::string_view event, const Json &fields = Json::object());
    void pushState(std::string_view store, const Json &patch);

signals:
    void pushed(const QString &message);

private:
    struct Entry {
        Operation sync;
        AsyncOperation async;
    };
    static QCoro::Task<> runAsync(AsyncOperation operation, Json id, Json args, Answer answer);

    std::map<std::string, Entry, std::less<>> m_operations;
    Gate m_gate;
    TaskSet m_calls;
};

// The text an operation failure is answered with: user-facing texts as they are, anything
// unexpected as a fixed text so that no internal detail reaches the page.
std::string failureText(const std::exception &error);

} // namespace vestrel::bridge
