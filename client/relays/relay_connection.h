#pragma once
#include "client/common/clock.h"
#include "client/nostr/event.h"
#include "client/nostr/filter.h"
#include "client/relays/checked_intake.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QWebSocket;

namespace vestrel::relays {

// Timings and limits of one relay connection. The defaults are the program's; tests shorten them.
struct RelayConnectionSettings {
    int eoseWaitMs = 4400;    // default end-of-stored-events wait of a subscription
    int publishWaitMs = 4400; // wait for the relay's OK
    int idleCloseMs = 20000;  // close after this long without subscriptions or publishes
    // Delay before reconnection attempt n (the last value repeats).
    std::vector<int> reconnectDelaysMs = {10000, 10000, 10000, 20000, 20000, 30000, 60000};
    int reconnectTimeoutMs = 3000;            // bound on each automatic reconnection attempt
    qint64 maxMessageBytes = 4 * 1024 * 1024; // larger relay messages are refused by the socket
};

struct SubscriptionOptions {
    std::string label; // the id becomes "<label>:<serial>", or "sub:<serial>"
    std::optional<int> eoseWaitMs;
    std::function<void(const nostr::Event &)> onEvent;
    std::function<void(const nostr::Event &)> onInvalidEvent;
    std::function<void()> onEose;
    std::function<void(const std::string &reason)> onClose;
    std::function<void(const nlohmann::json &)> onCustomMessage;
    // Asked with the raw event id before a frame is parsed; true drops the frame.
    std::function<bool(const std::string &id)> alreadyHave;
    std::function<void(const std::string &relay, const std::string &id)> receivedEvent;
    // Covering the look-back of a subscription of one filter with a limit and a `since`: when the
    // relay fills the limit with stored events, the older ones are asked for page by page
    // (`until` the oldest received, through the same callbacks), at most this many pages more
    // each time the stored events come (at subscription and after every reopen). 0: one page.
    int pageBack = 0;
};

struct PublishResult {
    bool accepted = false;
    std::string message; // the relay's text, or why it failed
};

// "Tried to send message '<message>' on a closed connection to <url>."
std::string sendingOnClosedConnectionText(const std::string &message, const std::string &url);

// One WebSocket to one relay (NIP-01). Everything runs on the owning thread's event loop; no
// call throws. A relay that fails its very first connection is given up at once (`gone`); a
// relay that had been connected and drops is retried on the back-off schedule, its
// subscriptions sent again as they were first sent on reopen: each filter keeps its own
// look-back, so an event dated before the newest one delivered (a gift wrap's random time, a
// wrap that waited in its sender's outbox) still arrives; the callers' seen sets drop repeats.
//
// Lifetime: after each resume `connectAsync` and `publishAsync` touch only the shared state of
// their own call, never the connection, so it may go while they wait.
class RelayConnection : public QObject {
    Q_OBJECT
public:
    RelayConnection(std::string url, const Clock &clock, RelayConnectionSettings settings = {},
                    QObject *parent = nullptr);
    ~RelayConnection() override;

    const std::string &url() const { return m_url; }
    bool isConnected() const { return m_connected; }
    // The last AUTH challenge; never answered.
    const std::string &authChallenge() const { return m_authChallenge; }
    int reconnectAttempts() const { return m_reconnectAttempts; }
    size_t subscriptionCount() const { return m_subs.size(); }

    // Opens the socket, or joins the attempt in progress. `done` receives "" once open, else the
    // failure ("connection timed out", "connection failed", the close message). timeoutMs <= 0
    // sets no connection timer.
    void connect(int timeoutMs, std::function<void(const std::string &error)> done);
    QCoro::Task<std::string> connectAsync(int timeoutMs);

    // Sends REQ at once (held while the socket is opening) and returns the subscription id. On a
    // closed connection the subscription is closed at once with the sending error as reason.
    std::string subscribe(std::vector<nostr::Filter> filters, SubscriptionOptions options);
    void closeSubscription(const std::string &id, const std::string &reason = "closed by caller");
    // The newest delivered created_at of an open subscription, never in the future.
    std::optional<int64_t> lastEmitted(const std::string &subscriptionId) const;

    // Sends EVENT and waits for the relay's OK (publishWaitMs, then "publish timed out").
    void publish(const nostr::Event &event, std::function<void(const PublishResult &)> done);
    QCoro::Task<PublishResult> publishAsync(nostr::Event event);

    // Closes every subscription and the socket; no reconnection. Emits gone().
    void close();

    // Sends one message; false (and `error` set) when no connection attempt exists.
    bool send(const std::string &message, std::string *error = nullptr);

signals:
    void opened();
    // The socket of an open connection went down and a reconnection is scheduled.
    void dropped();
    // Given up for good (first attempt failed, explicit or idle close): owners forget it.
    void gone();

private:
    struct Subscription;
    struct Waiter;

    void startAttempt(int timeoutMs);
    void onOpen();
    void onSocketError();
    void onSocketClosed();
    void failAttempt(const std::string &error);
    void hardClose(const std::string &reason);
    void detachSocket();
    void onText(const QString &text);
    void handleParsed(const nlohmann::json &message);
    void handleEvent(const std::string &subId, const nlohmann::json &rawEvent);
    // An event whose signature the intake has checked, handed on in arrival order.
    void deliverChecked(const std::string &subId, const nostr::Event &event, bool valid);
    void receivedEose(const std::string &subId);
    // Stored events of a paged subscription, counted against its limit (false past it).
    bool countStored(Subscription &s, std::optional<int64_t> createdAt);
    // The next older page of `from` (the subscription or its last page), when it came full.
    void pageBack(const Subscription &from);
    void dropPages(const std::string &rootId);
    void settlePublish(const std::string &eventId, bool accepted, const std::string &message);
    void beginOperation();
    void endOperation();
    void armIdleClose();
    std::string reqText(const Subscription &s) const;
    void closeAll(const std::string &reason);

    std::string m_url;
    const Clock &m_clock;
    RelayConnectionSettings m_settings;

    QWebSocket *m_socket = nullptr; // present while an attempt exists or the socket is open
    bool m_connected = false;
    bool m_attempting = false;
    bool m_skipReconnect = false;
    int m_reconnectAttempts = 0;
    std::string m_authChallenge;
    std::vector<std::function<void(const std::string &)>> m_connectWaiters;
    std::vector<std::string> m_held; // messages sent while the socket was opening (REQs excluded)

    std::unordered_map<std::string, std::unique_ptr<Subscription>> m_subs;
    std::unordered_map<std::string, std::unique_ptr<Waiter>> m_publishes; // by event id
    uint64_t m_serial = 0;
    int m_ongoing = 0;
    int64_t m_idleSinceMs = 0;

    QTimer m_connectTimer;
    QTimer m_idleTimer;
    QTimer m_reconnectTimer;
    // Signatures are checked off the loop; frames are handed on in the order they arrived.
    CheckedIntake m_intake;
};

} // namespace vestrel::relays
