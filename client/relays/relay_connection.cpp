/*
 * Runs one WebSocket link to a relay: connection attempts with a timeout and reconnection
 * back-off, messages held while the socket opens, subscriptions with end-of-stored-events handling
 * and paging back, and publishes settled by an OK message or a timer. `m_ongoing` counts open
 * subscriptions and waiting publishes; when it drops to zero the idle timer closes the link.
 * Incoming text first passes a scan that drops EVENT frames of unknown subscriptions or known
 * events unparsed; other events are verified through `m_intake` and handed to `deliverChecked`,
 * which applies the stored limit and moves the resume point. `hardClose` either schedules a
 * reconnection or, when `m_skipReconnect` is set, ends every subscription and publish.
 */
#include "client/relays/relay_connection.h"

#include "client/common/async.h"
#include "client/common/json_input.h"

#include <QLoggingCategory>
#include <QWebSocket>

#include <algorithm>
#include <charconv>

namespace vestrel::relays {
namespace {

Q_LOGGING_CATEGORY(lcRelay, "vestrel.relay", QtWarningMsg)

// The id of the event in an EVENT frame, read without parsing. Relays write "id" first in
// practice; a frame that fools this is still parsed and verified, it can only be dropped.
std::string_view rawEventId(std::string_view frame, size_t from)
{
    // The search starts at `from`, past the subscription id, so text inside that id is not taken
    // for the key.
    const size_t key = frame.find("\"id\"", from);
    if (key == std::string_view::npos)
        return {};
    // Skips the four characters of the quoted key.
    size_t p = key + 4;
    while (p < frame.size() && (frame[p] == ' ' || frame[p] == ':'))
        ++p;
    // Accepts only a quoted value of exactly 64 characters: opening quote at p and closing quote
    // at p + 65; anything else gives an empty id and the frame is parsed normally.
    if (p >= frame.size() || frame[p] != '"' || p + 65 >= frame.size() || frame[p + 65] != '"')
        return {};
    return frame.substr(p + 1, 64);
}

// The created_at of the event in an EVENT frame, read without parsing (only to page back: a
// relay that lies about it only pages its own events differently).
std::optional<int64_t> rawCreatedAt(std::string_view frame, size_t from)
{
    const size_t key = frame.find("\"created_at\"", from);
    if (key == std::string_view::npos)
        return std::nullopt;
    // Skips the twelve characters of the quoted key.
    size_t p = key + 12;
    while (p < frame.size() && (frame[p] == ' ' || frame[p] == ':'))
        ++p;
    int64_t value = 0;
    // The number ends at the first non-digit, so `12345,` reads 12345; a quoted or missing value
    // gives nothing.
    const auto [end, ec] = std::from_chars(frame.data() + p, frame.data() + frame.size(), value);
    if (ec != std::errc() || end == frame.data() + p)
        return std::nullopt;
    return value;
}

} // namespace

struct RelayConnection::Subscription {
    std::string id;
    std::vector<nostr::Filter> filters;
    bool closed = false;
    // Set by EOSE or its timer; until then events count against `storedLimit`.
    bool eosed = false;
    // Stored events are taken up to the filters' limits (when every filter has one): a relay that
    // sends more before the end of stored events is not believed.
    std::optional<size_t> storedLimit;
    // Stored events taken this round; reset when the socket reopens.
    size_t stored = 0;
    // Newest created_at delivered, never above the clock's present.
    std::optional<int64_t> lastEmitted;
    SubscriptionOptions options;
    QTimer eoseTimer;
    // Paging back: the oldest stored event of this round, the pages still allowed, and for a
    // page the subscription it serves.
    std::optional<int64_t> oldestStored;
    int pagesLeft = 0;
    // The root subscription's id for a page; empty for a root.
    std::string pageOf;
    bool pages() const
    {
        // Paging needs exactly one filter with a limit; a page qualifies through `pageOf` even
        // though its own options carry no `pageBack`.
        return (options.pageBack > 0 || !pageOf.empty()) && filters.size() == 1 && filters[0].limit;
    }
};

struct RelayConnection::Waiter {
    // Publishes of the same event id share one waiter and timer, and all are settled together.
    std::vector<std::function<void(const PublishResult &)>> done;
    QTimer timer;
};

std::string sendingOnClosedConnectionText(const std::string &message, const std::string &url)
{
    return "Tried to send message '" + message + "' on a closed connection to " + url + ".";
}

RelayConnection::RelayConnection(std::string url, const Clock &clock, RelayConnectionSettings settings,
                                 QObject *parent)
    : QObject(parent), m_url(std::move(url)), m_clock(clock), m_settings(std::move(settings))
{
    m_connectTimer.setSingleShot(true);
    m_idleTimer.setSingleShot(true);
    m_reconnectTimer.setSingleShot(true);
    // A timeout on a first attempt sets `m_skipReconnect` so `hardClose` gives up; on a
    // reconnection attempt it schedules another.
    QObject::connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        failAttempt("connection timed out");
        if (m_reconnectAttempts == 0)
            m_skipReconnect = true;
        hardClose("relay connection timed out");
    });
    // Closes only when no operation started since the timer was armed.
    QObject::connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        if (m_ongoing == 0)
            close();
    });
    // Reconnects with a waiter that ignores the result; success shows through `opened`.
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this,
                     [this] { connect(m_settings.reconnectTimeoutMs, [](const std::string &) {}); });
}

RelayConnection::~RelayConnection()
{
    if (m_socket)
        m_socket->disconnect(this);
}

void RelayConnection::connect(int timeoutMs, std::function<void(const std::string &)> done)
{
    // Already open: the waiter is told at once with an empty error.
    if (m_connected) {
        if (done)
            done({});
        return;
    }
    if (done)
        m_connectWaiters.push_back(std::move(done));
    // A call during an attempt only adds its waiter; the attempt keeps the timeout it started
    // with.
    if (!m_attempting)
        startAttempt(timeoutMs);
}

QCoro::Task<std::string> RelayConnection::connectAsync(int timeoutMs)
{
    struct State {
        Settled done;
        std::string error;
    };
    // Shared state lets the callback still run safely after the coroutine has given up waiting.
    auto state = std::make_shared<State>();
    connect(timeoutMs, [state](const std::string &error) {
        state->error = error;
        state->done.settle();
    });
    // The attempt is bounded by its own timer; the extra wait only guards a lost signal.
    const int bound = timeoutMs > 0 ? timeoutMs + 1000 : m_settings.reconnectTimeoutMs + 1000;
    if (!co_await waitSettled(state->done, std::chrono::milliseconds(bound)))
        co_return std::string("connection timed out");
    co_return state->error;
}

void RelayConnection::startAttempt(int timeoutMs)
{
    m_attempting = true;
    // A challenge belongs to the previous socket.
    m_authChallenge.clear();
    m_skipReconnect = false;
    m_reconnectTimer.stop();
    // The socket is parented to this connection; `detachSocket` and `close` delete it later.
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Larger messages and frames are refused by the socket itself.
    m_socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(m_settings.maxMessageBytes));
    m_socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(m_settings.maxMessageBytes));
    QObject::connect(m_socket, &QWebSocket::connected, this, &RelayConnection::onOpen);
    QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     &RelayConnection::onSocketError);
    QObject::connect(m_socket, &QWebSocket::disconnected, this, &RelayConnection::onSocketClosed);
    QObject::connect(m_socket, &QWebSocket::textMessageReceived, this, &RelayConnection::onText);
    if (timeoutMs > 0)
        m_connectTimer.start(timeoutMs);
    m_socket->open(QUrl(QString::fromStdString(m_url)));
}

void RelayConnection::onOpen()
{
    m_reconnectTimer.stop();
    m_connectTimer.stop();
    m_connected = true;
    m_attempting = false;
    m_reconnectAttempts = 0;
    // Every subscription again as first sent: its own look-back, not the newest time seen.
    std::vector<std::string> reqs;
    for (auto &[id, sub] : m_subs) {
        // Counters reset so the stored limit and paging start over on the new socket.
        sub->eosed = false;
        sub->stored = 0;
        sub->oldestStored.reset();
        sub->pagesLeft = sub->options.pageBack;
        reqs.push_back(reqText(*sub));
    }
    // Subscriptions go first, then the messages `send` held while connecting, in their order.
    for (const auto &r : reqs)
        send(r);
    auto held = std::move(m_held);
    m_held.clear();
    for (const auto &m : held)
        send(m);
    // Moved out before calling, so a waiter that adds another does not touch the vector being
    // walked.
    auto waiters = std::move(m_connectWaiters);
    m_connectWaiters.clear();
    for (auto &w : waiters)
        w({});
    // Opened with nothing to do (a subscription closed while connecting, a reconnection after
    // everything was closed): it must not stay open for ever.
    if (m_connected && m_ongoing == 0)
        armIdleClose();
    emit opened();
}

void RelayConnection::onSocketError()
{
    // Only an error while opening fails the waiters; an error on an open socket goes straight to
    // `hardClose`.
    const bool opening = m_attempting && !m_connected;
    if (opening) {
        failAttempt("connection failed");
        if (m_reconnectAttempts == 0)
            m_skipReconnect = true;
    }
    hardClose("relay connection failed");
}

void RelayConnection::onSocketClosed()
{
    const QString reason = m_socket ? m_socket->closeReason() : QString();
    failAttempt(reason.isEmpty() ? std::string("websocket closed") : reason.toStdString());
    hardClose("relay connection closed");
}

void RelayConnection::failAttempt(const std::string &error)
{
    m_attempting = false;
    // Moved out before calling, for the same reason as in `onOpen`.
    auto waiters = std::move(m_connectWaiters);
    m_connectWaiters.clear();
    for (auto &w : waiters)
        w(error);
}

void RelayConnection::detachSocket()
{
    if (!m_socket)
        return;
    // Disconnected first, so aborting cannot call back into `onSocketClosed` or `onSocketError`.
    m_socket->disconnect(this);
    m_socket->abort();
    // Deleted later, since this may run inside a signal of that same socket.
    m_socket->deleteLater();
    m_socket = nullptr;
}

void RelayConnection::hardClose(const std::string &reason)
{
    detachSocket();
    const bool wasConnected = m_connected;
    m_connected = false;
    m_attempting = false;
    m_connectTimer.stop();
    m_idleTimer.stop();
    // Held messages die with the attempt; `onOpen` resends subscriptions from `m_subs`, while
    // waiting publishes settle when their own timer runs out.
    m_held.clear();
    if (!m_skipReconnect) {
        // Pages under way end with the socket; the reopened subscriptions page again.
        std::vector<std::string> pages;
        for (const auto &[id, sub] : m_subs)
            if (!sub->pageOf.empty())
                pages.push_back(id);
        for (const auto &id : pages)
            closeSubscription(id, "page dropped");
        const auto &delays = m_settings.reconnectDelaysMs;
        // The delay index follows the attempt count and stays on the last entry: with delays
        // {1000, 5000, 30000}, attempts 0 to 3 wait 1000, 5000, 30000 and 30000; an empty list
        // waits 10000.
        const size_t n = std::min<size_t>(static_cast<size_t>(m_reconnectAttempts), delays.size() - 1);
        ++m_reconnectAttempts;
        m_reconnectTimer.start(delays.empty() ? 10000 : delays[n]);
        // `dropped` only when a link was up, not for a failed attempt.
        if (wasConnected)
            emit dropped();
        return;
    }
    closeAll(reason);
    emit gone();
}

void RelayConnection::close()
{
    // Reconnection stays off until the next `connect`, whose attempt clears the flag.
    m_skipReconnect = true;
    m_reconnectTimer.stop();
    m_connectTimer.stop();
    const std::string reason = "relay connection closed by us";
    if (m_attempting)
        failAttempt(reason);
    closeAll(reason);
    if (m_socket) {
        m_socket->disconnect(this);
        // A closing handshake here, where `detachSocket` aborts.
        m_socket->close();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_connected = false;
    emit gone();
}

void RelayConnection::closeAll(const std::string &reason)
{
    // Ids are copied first: `closeSubscription` erases entries, and a root also closes its pages.
    std::vector<std::string> ids;
    for (const auto &[id, sub] : m_subs)
        ids.push_back(id);
    for (const auto &id : ids)
        closeSubscription(id, reason);
    std::vector<std::string> events;
    for (const auto &[id, w] : m_publishes)
        events.push_back(id);
    for (const auto &id : events)
        settlePublish(id, false, reason);
    m_idleTimer.stop();
}

bool RelayConnection::send(const std::string &message, std::string *error)
{
    // Without a socket the message fails with the closed-connection text; while the socket opens
    // it is held and counts as sent.
    if (!m_socket) {
        if (error)
            *error = sendingOnClosedConnectionText(message, m_url);
        return false;
    }
    if (!m_connected) {
        m_held.push_back(message);
        return true;
    }
    m_socket->sendTextMessage(QString::fromStdString(message));
    return true;
}

std::string RelayConnection::reqText(const Subscription &s) const
{
    nlohmann::ordered_json req = nlohmann::ordered_json::array({"REQ", s.id});
    for (const auto &f : s.filters)
        req.push_back(nostr::filterToJson(f));
    return req.dump();
}

std::string RelayConnection::subscribe(std::vector<nostr::Filter> filters, SubscriptionOptions options)
{
    auto sub = std::make_unique<Subscription>();
    ++m_serial;
    // With label "feed" and serial 7 the id is "feed:7"; the serial keeps ids unique on this
    // connection.
    sub->id = (options.label.empty() ? std::string("sub") : options.label) + ":" + std::to_string(m_serial);
    sub->filters = std::move(filters);
    sub->options = std::move(options);
    // The stored limit is the sum of the limits, and only when every filter has one: limits 20 and
    // 30 give 50; one filter without a limit gives no cap; a negative limit adds 0.
    size_t limits = 0;
    bool everyLimited = !sub->filters.empty();
    for (const auto &f : sub->filters) {
        everyLimited = everyLimited && f.limit.has_value();
        limits += f.limit ? static_cast<size_t>(std::max(*f.limit, 0)) : 0;
    }
    if (everyLimited)
        sub->storedLimit = limits;
    sub->pagesLeft = sub->options.pageBack;
    const std::string id = sub->id;
    const int wait = sub->options.eoseWaitMs.value_or(m_settings.eoseWaitMs);
    sub->eoseTimer.setSingleShot(true);
    // A relay that never says EOSE: the wait ends after the events it did send.
    QObject::connect(&sub->eoseTimer, &QTimer::timeout, this,
                     [this, id] { m_intake.after([this, id] { receivedEose(id); }); });
    // The reference stays valid after the move, since the subscription lives behind its
    // unique_ptr.
    Subscription &ref = *sub;
    m_subs.emplace(id, std::move(sub));
    // Each subscription is one operation until `closeSubscription` ends it.
    beginOperation();

    std::string error;
    // Without a socket the subscription is closed at once, `onClose` gets the reason, and the id
    // is still returned.
    if (!m_socket) {
        closeSubscription(id, sendingOnClosedConnectionText(reqText(ref), m_url));
        return id;
    }
    // While the socket opens, every subscription is sent when it opens.
    if (m_connected)
        send(reqText(ref));
    // The wait for EOSE starts now, so time spent connecting counts against it.
    ref.eoseTimer.start(wait);
    return id;
}

void RelayConnection::closeSubscription(const std::string &id, const std::string &reason)
{
    auto it = m_subs.find(id);
    if (it == m_subs.end())
        return;
    // Moved out and erased before any callback, so a callback that looks the id up finds it gone.
    std::unique_ptr<Subscription> sub = std::move(it->second);
    m_subs.erase(it);
    sub->eoseTimer.stop();
    // No CLOSE for a subscription the relay already closed, or while offline.
    if (!sub->closed && m_connected)
        send(nlohmann::json::array({"CLOSE", id}).dump());
    // Closing a root closes its pages; closing a page leaves the root open.
    if (sub->pageOf.empty())
        dropPages(id);
    sub->closed = true;
    endOperation();
    if (sub->options.onClose)
        sub->options.onClose(reason);
}

std::optional<int64_t> RelayConnection::lastEmitted(const std::string &subscriptionId) const
{
    auto it = m_subs.find(subscriptionId);
    return it == m_subs.end() ? std::nullopt : it->second->lastEmitted;
}

void RelayConnection::publish(const nostr::Event &event, std::function<void(const PublishResult &)> done)
{
    beginOperation();
    // A second publish of the same id reuses the waiter and its timer but adds a callback and an
    // operation; `settlePublish` ends one operation per callback.
    auto &slot = m_publishes[event.id];
    if (!slot) {
        slot = std::make_unique<Waiter>();
        slot->timer.setSingleShot(true);
        const std::string id = event.id;
        QObject::connect(&slot->timer, &QTimer::timeout, this,
                         [this, id] { settlePublish(id, false, "publish timed out"); });
        slot->timer.start(m_settings.publishWaitMs);
    }
    slot->done.push_back(std::move(done));
    const std::string message = "[\"EVENT\"," + nostr::eventToJsonText(event) + "]";
    std::string error;
    // Only a missing socket fails here, settling at once with the closed-connection text.
    if (!send(message, &error))
        settlePublish(event.id, false, error);
}

QCoro::Task<PublishResult> RelayConnection::publishAsync(nostr::Event event)
{
    struct State {
        Settled done;
        PublishResult result;
    };
    auto state = std::make_shared<State>();
    publish(event, [state](const PublishResult &r) {
        state->result = r;
        state->done.settle();
    });
    // The extra second guards a lost signal; the publish timer normally settles first.
    if (!co_await waitSettled(state->done, std::chrono::milliseconds(m_settings.publishWaitMs + 1000)))
        co_return PublishResult{false, "publish timed out"};
    co_return state->result;
}

void RelayConnection::settlePublish(const std::string &eventId, bool accepted, const std::string &message)
{
    auto it = m_publishes.find(eventId);
    if (it == m_publishes.end())
        return;
    // Moved out before callbacks, so a callback that publishes the same event again starts a new
    // waiter.
    std::unique_ptr<Waiter> waiter = std::move(it->second);
    m_publishes.erase(it);
    waiter->timer.stop();
    const PublishResult result{accepted, message};
    for (auto &done : waiter->done) {
        endOperation();
        if (done)
            done(result);
    }
}

void RelayConnection::beginOperation()
{
    ++m_ongoing;
    m_idleTimer.stop();
}

void RelayConnection::endOperation()
{
    // Guarded so the count never goes below zero.
    if (m_ongoing > 0)
        --m_ongoing;
    if (m_ongoing == 0)
        armIdleClose();
}

void RelayConnection::armIdleClose()
{
    m_idleSinceMs = m_clock.nowMs();
    m_idleTimer.start(m_settings.idleCloseMs);
}

void RelayConnection::onText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string_view frame(utf8.constData(), static_cast<size_t>(utf8.size()));
    // Fast path: EVENT frames of unknown subscriptions and events already held are dropped
    // before any parsing.
    const size_t word = frame.substr(0, 22).find("EVENT");
    if (word != std::string_view::npos) {
        // Skips the word and its closing quote; the subscription id lies between the next two
        // quotes.
        const size_t q1 = frame.find('"', word + 6);
        const size_t q2 = q1 == std::string_view::npos ? q1 : frame.find('"', q1 + 1);
        if (q2 != std::string_view::npos) {
            const std::string subId(frame.substr(q1 + 1, q2 - q1 - 1));
            // An id with an escape is left to the full parse, which reads it properly.
            if (subId.find('\\') == std::string::npos) {
                auto it = m_subs.find(subId);
                if (it == m_subs.end())
                    return;
                const std::string_view rawId = rawEventId(frame, q2);
                if (!rawId.empty()) {
                    const std::string id(rawId);
                    const SubscriptionOptions &o = it->second->options;
                    // Told of every id received, known or not.
                    if (o.receivedEvent)
                        o.receivedEvent(m_url, id);
                    // The callback may have closed the subscription.
                    it = m_subs.find(subId);
                    if (it == m_subs.end())
                        return;
                    Subscription &sub = *it->second;
                    // An event already held is dropped unparsed.
                    if (sub.options.alreadyHave && sub.options.alreadyHave(id)) {
                        // Known, but it still fills the page of stored events.
                        if (!sub.eosed && sub.pages())
                            countStored(sub, rawCreatedAt(frame, q2));
                        return;
                    }
                }
            }
        }
    }
    // Every other frame is parsed in full.
    const auto message = parseOutsideJson(frame);
    if (message.is_discarded() || !message.is_array() || message.empty() || !message[0].is_string()) {
        qCWarning(lcRelay) << "unreadable message from" << QString::fromStdString(m_url);
        return;
    }
    try {
        // Events are handled at once, their verification going through `m_intake`; other messages
        // run through `m_intake.after`, as the EOSE timer does.
        if (message[0] == "EVENT" && message.size() >= 3)
            handleEvent(message.size() > 1 && message[1].is_string() ? message[1].get<std::string>() : std::string(),
                        message[2]);
        else
            m_intake.after([this, message] {
                try {
                    handleParsed(message);
                } catch (const std::exception &e) {
                    qCWarning(lcRelay) << "message from" << QString::fromStdString(m_url)
                                       << "dropped:" << e.what();
                }
            });
    } catch (const std::exception &e) {
        qCWarning(lcRelay) << "message from" << QString::fromStdString(m_url) << "dropped:" << e.what();
    }
}

void RelayConnection::handleParsed(const nlohmann::json &message)
{
    const std::string type = message[0].get<std::string>();
    auto text = [&](size_t i) {
        return message.size() > i && message[i].is_string() ? message[i].get<std::string>() : std::string();
    };
    if (type == "EVENT" && message.size() >= 3) {
        handleEvent(text(1), message[2]);
    } else if (type == "OK" && message.size() >= 3) {
        // Accepted only when the third element is the boolean true; the fourth is the relay's
        // message; an unknown id is ignored.
        settlePublish(text(1), message[2].is_boolean() && message[2].get<bool>(), text(3));
    } else if (type == "EOSE") {
        receivedEose(text(1));
    } else if (type == "CLOSED") {
        const std::string id = text(1);
        auto it = m_subs.find(id);
        if (it != m_subs.end()) {
            // Marked closed first, so no CLOSE is sent back to the relay.
            it->second->closed = true;
            closeSubscription(id, text(2));
        }
    } else if (type == "NOTICE") {
        qCDebug(lcRelay) << "notice from" << QString::fromStdString(m_url) << QString::fromStdString(text(1));
    } else if (type == "AUTH") {
        // Recorded and never answered: this program does not authenticate to relays.
        m_authChallenge = text(1);
    } else {
        // Any other type goes to the `onCustomMessage` of the subscription named by its second
        // element.
        auto it = m_subs.find(text(1));
        if (it != m_subs.end() && it->second->options.onCustomMessage)
            it->second->options.onCustomMessage(message);
    }
}

void RelayConnection::handleEvent(const std::string &subId, const nlohmann::json &rawEvent)
{
    auto it = m_subs.find(subId);
    if (it == m_subs.end())
        return;
    auto event = nostr::eventFromJson(rawEvent);
    if (!event)
        return;
    // An event outside the filters is not verified and goes to `onInvalidEvent`.
    if (!nostr::matchFilters(it->second->filters, *event)) {
        m_intake.after([this, subId, e = std::move(*event)] { deliverChecked(subId, e, false); });
        return;
    }
    m_intake.checkEvent(std::move(*event), [this, subId](const nostr::Event &e, bool valid) {
        deliverChecked(subId, e, valid);
    });
}

void RelayConnection::deliverChecked(const std::string &subId, const nostr::Event &event, bool valid)
{
    // The subscription may have closed while the event was being checked.
    auto it = m_subs.find(subId);
    if (it == m_subs.end())
        return;
    Subscription &sub = *it->second;
    if (!valid) {
        if (sub.options.onInvalidEvent)
            sub.options.onInvalidEvent(event);
        return;
    }
    // Before EOSE each event counts against the stored limit and those past it are dropped; after
    // EOSE live events have no cap.
    if (!sub.eosed && sub.storedLimit && !countStored(sub, event.created_at))
        return;
    // Only delivered events move the resume point, and never past the present: one event dated
    // in the future must not make every later resubscription ask for the future.
    const int64_t at = std::min(event.created_at, m_clock.nowS());
    if (!sub.lastEmitted || at > *sub.lastEmitted)
        sub.lastEmitted = at;
    if (sub.options.onEvent) {
        // The callback may close the subscription; keep its options alive until it returns.
        auto onEvent = sub.options.onEvent;
        onEvent(event);
    }
}

void RelayConnection::receivedEose(const std::string &subId)
{
    auto it = m_subs.find(subId);
    // A second EOSE, such as the real one after the timer's, is ignored.
    if (it == m_subs.end() || it->second->eosed)
        return;
    Subscription &sub = *it->second;
    sub.eosed = true;
    sub.eoseTimer.stop();
    // Paging is decided at EOSE, when the round's count and oldest time are complete.
    if (sub.pages())
        pageBack(sub);
    // A page ends at its own EOSE; only a root goes on to `onEose`.
    if (!sub.pageOf.empty()) {
        closeSubscription(subId, "page done");
        return;
    }
    if (sub.options.onEose) {
        auto onEose = sub.options.onEose;
        onEose();
    }
}

bool RelayConnection::countStored(Subscription &s, std::optional<int64_t> createdAt)
{
    if (!s.storedLimit)
        return true;
    // Past the limit the event is refused and not counted.
    if (s.stored >= *s.storedLimit)
        return false;
    ++s.stored;
    // The oldest time becomes the next page's `until`.
    if (createdAt && (!s.oldestStored || *createdAt < *s.oldestStored))
        s.oldestStored = createdAt;
    return true;
}

void RelayConnection::pageBack(const Subscription &from)
{
    // Another page only after a full round: with limit 50, 50 stored events ask for more, while 49
    // mean the relay has nothing older.
    if (from.pagesLeft <= 0 || !from.storedLimit || from.stored < *from.storedLimit || !from.oldestStored)
        return;
    const nostr::Filter &filter = from.filters[0];
    // Until the oldest received (events of that same second may be more than one page holds);
    // a page that brought nothing older than its own bound steps one second further back.
    int64_t until = *from.oldestStored;
    // A page that brought nothing below its own bound steps one second back: `until` 900 and
    // oldest 900 give 899.
    if (filter.until && until >= *filter.until)
        until = *filter.until - 1;
    if (filter.since && until < *filter.since)
        return;
    // Pages chain to the root; once the root is closed no page is made.
    const std::string root = from.pageOf.empty() ? from.id : from.pageOf;
    auto it = m_subs.find(root);
    if (it == m_subs.end())
        return;
    const SubscriptionOptions &rootOptions = it->second->options;
    nostr::Filter older = filter;
    older.until = until;
    SubscriptionOptions o;
    // A page copies the root's event callbacks but not `onEose` or `onClose`; "feed" pages are
    // labelled "feed-page".
    o.label = rootOptions.label.empty() ? std::string("page") : rootOptions.label + "-page";
    o.eoseWaitMs = rootOptions.eoseWaitMs;
    o.onEvent = rootOptions.onEvent;
    o.onInvalidEvent = rootOptions.onInvalidEvent;
    o.alreadyHave = rootOptions.alreadyHave;
    o.receivedEvent = rootOptions.receivedEvent;
    const int left = from.pagesLeft - 1;
    const std::string id = subscribe({older}, std::move(o));
    // `subscribe` may have closed the page at once; otherwise the root and the remaining count
    // replace what `subscribe` set from the options.
    if (auto page = m_subs.find(id); page != m_subs.end()) {
        page->second->pageOf = root;
        page->second->pagesLeft = left;
    }
}

void RelayConnection::dropPages(const std::string &rootId)
{
    // Ids are collected first, since `closeSubscription` erases entries.
    std::vector<std::string> pages;
    for (const auto &[id, sub] : m_subs)
        if (sub->pageOf == rootId)
            pages.push_back(id);
    for (const auto &id : pages)
        closeSubscription(id, "page dropped");
}

} // namespace vestrel::relays
