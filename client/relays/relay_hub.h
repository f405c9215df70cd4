#pragma once
// RelayHub: the one way this program talks to Nostr relays.
//
// Every query, subscription and publication of the other subsystems goes through the process's
// single RelayHub, built by the account's assembly (client/app) and handed to whoever needs it;
// tests build their own with a ManualClock and shortened settings. It owns:
//   - the working relay list: ordered, unique, acceptable addresses (wss anywhere, ws only to
//     local hosts, see nostr::isAcceptableRelayUrl);
//   - the status of each address: "connecting", "open" or "closed" (no entry reads "connecting").
//     An "open" relay whose socket drops reads "closed" while it reconnects and "open" once back;
//   - a RelayPool of WebSocket connections and an HttpTransport for the HTTP POST fall-back.
//
// Rules for callers:
//   - Everything runs on the thread that owns the hub (the main event loop). Nothing blocks.
//   - No operation throws. get → nullopt, query/search → empty list, publish → 0 when nothing
//     worked. Invalid input from relays (bad signature, filter mismatch) is dropped silently.
//   - Events handed to callbacks are verified (signature and id) and match the filters asked for.
//   - A subscription lives until its close function is called (or the hub dies); callbacks are
//     never called after close. The close function may be called from inside a callback.
//   - The hub never answers a relay's AUTH challenge: relays that require it simply refuse.
//   - The hub may be destroyed while its coroutines are suspended: each checks a guard after
//     every resume and returns at once when the hub is gone.
//
// Typical use:
//   RelayHub &hub = account.hub();
//   int n = co_await hub.publish(event);                       // relays that accepted
//   auto notes = co_await hub.query(filter);                    // newest first is not promised
//   auto close = hub.subscribe({filter}, [](const nostr::Event &e, const std::string &source) {…});
//   …; close();
#include "client/common/async.h"
#include "client/common/clock.h"
#include "client/discovery/endpoints.h"
#include "client/nostr/event.h"
#include "client/nostr/filter.h"
#include "client/nostr/relay_status.h"
#include "client/relays/http_transport.h"
#include "client/relays/relay_connection.h"
#include "client/relays/relay_pool.h"

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vestrel::relays {

struct RelayHubSettings {
    // The working list at start: the built-in default relays unless the caller passes the
    // configured ones (the account's assembly does; tests pass loopback relays).
    std::vector<std::string> initialRelays = discovery::defaultEndpoints().defaultRelays;
    RelayConnectionSettings connection;
    int getWaitMs = 4000;
    int queryWaitMs = 5000;
    int publishWaitMs = 8000;
    int liveConnectMs = 3000; // connection wait of live subscriptions
    int httpQueryTimeoutMs = 3500;
    int httpPublishTimeoutMs = 4000;
    int httpPollIntervalMs = 15000;
    size_t httpQueryRelays = 4; // the first N of the working list are asked over HTTP
    size_t httpPublishRelays = 6;
    // Ids a subscription's seen set holds before it forgets the older half by time (SeenIds):
    // a repeat never gets through, this only bounds the memory.
    size_t seenLimit = 100000;
    qint64 maxHttpBodyBytes = 4 * 1024 * 1024;
};

// Pages beyond the first that a subscription to the user's gift wraps asks each relay for: with
// the inbox's limit of 200, the newest 5200 wraps of its look-back on every relay, so that a
// stranger's burst of wraps cannot push a friend's older message out of reach.
inline constexpr int kInboxPageBack = 25;

using nostr::RelayStatus;
using nostr::RelayStatusList;
using RelayEventCallback = std::function<void(const nostr::Event &event, const std::string &source)>;

// "Adresse refusée : …": shown when a hand-typed relay address is not acceptable.
inline constexpr const char *kRelayInsecureText =
    "Adresse refusée : un relais sur Internet doit commencer par wss:// (connexion chiffrée). ws:// est "
    "réservé au réseau local.";

class RelayHub : public QObject {
    Q_OBJECT
public:
    explicit RelayHub(const Clock &clock = systemClock(), RelayHubSettings settings = {},
                      QObject *parent = nullptr);
    ~RelayHub() override;

    // The process's hub, built on first use with the system clock and default settings.

    // ---- working list and statuses ----
    std::vector<std::string> list() const { return m_relays; }
    // (url, status) in list order.
    RelayStatusList snapshot() const;
    // Status of an address in any spelling that normalises alike.
    RelayStatus status(const std::string &url) const;
    // Called at once with the snapshot, then after every change. Returns the unsubscribe function.
    std::function<void()> onStatus(std::function<void(const RelayStatusList &)> listener);
    // Keeps the acceptable addresses (normalised, de-duplicated, in order) and replaces the list
    // only when at least one remains. Always notifies.
    void setRelays(const std::vector<std::string> &addresses);
    // Appends an acceptable address not yet in the list and notifies; false when refused (the
    // caller shows kRelayInsecureText) or already present.
    bool addRelay(const std::string &address);

    // ---- reading ----
    // The newest event matching `filter` on the working list (wait 4000 ms).
    QCoro::Task<std::optional<nostr::Event>> get(nostr::Filter filter);
    // Stored events matching `filter` on the working list (wait 5000 ms); when that yields
    // nothing, the HTTP query of the first relays is tried instead.
    QCoro::Task<std::vector<nostr::Event>> query(nostr::Filter filter);
    // Same on explicit addresses (acceptable ones only), without the HTTP fall-back.
    QCoro::Task<std::vector<nostr::Event>> queryOn(std::vector<std::string> addresses, nostr::Filter filter,
                                                   int waitMs);
    // Text notes: full-text search (3+ characters) and the hashtag query, search hits first.
    QCoro::Task<std::vector<nostr::Event>> search(std::string text);

    // ---- writing ----
    // Sends to `addresses` (acceptable ones; the working list when empty); waits up to 8000 ms
    // for acknowledgements. When no relay accepted, the same addresses are tried over HTTP.
    // Returns the number of relays that accepted.
    QCoro::Task<int> publish(nostr::Event event, std::vector<std::string> addresses = {});

    // ---- live ----
    // One pool subscription per filter on `addresses` (the working list when empty). Each event
    // reaches `onEvent` once (source ""), however often relays send it. With `pageBack`, a filter
    // with a limit and a `since` whose stored events fill the limit on a relay is paged back
    // there (up to that many pages more), so that its whole look-back arrives: the gift wraps
    // of the inbox, where strangers could otherwise push older messages out of reach. Returns
    // the close function.
    std::function<void()> subscribe(std::vector<nostr::Filter> filters, RelayEventCallback onEvent,
                                    std::vector<std::string> addresses = {}, int pageBack = 0);
    // While no relay of the working list is "open", asks the first relays over HTTP at once and
    // every 15 s with the first filter (kind 1, limit 20 when none); events come with source
    // "http". Returns the stop function.
    std::function<void()> startHttpPoll(std::vector<nostr::Filter> filters, RelayEventCallback onEvent);

    // Forgets the status listeners, then closes every subscription, poll and connection.
    void shutdown();

    RelayPool &pool() { return *m_pool; }
    HttpTransport &http() { return *m_http; }
    const RelayHubSettings &settings() const { return m_settings; }

signals:
    void statusChanged();

private:
    struct LiveSubscription;
    std::vector<std::string> acceptable(const std::vector<std::string> &addresses) const;
    void setStatus(const std::string &url, RelayStatus status);
    void notify();
    void relayOpened(const std::string &url);
    void relayDropped(const std::string &url);
    void closeSubscription(uint64_t id);
    QCoro::Task<void> pollOnce(uint64_t pollId, nostr::Filter filter, RelayEventCallback onEvent);

    const Clock &m_clock;
    RelayHubSettings m_settings;
    std::vector<std::string> m_relays;
    std::map<std::string, RelayStatus> m_status;
    std::set<std::string> m_reconnecting; // were "open" when their socket dropped
    std::map<uint64_t, std::function<void(const RelayStatusList &)>> m_listeners;
    std::map<uint64_t, std::unique_ptr<LiveSubscription>> m_subs;
    std::map<uint64_t, std::unique_ptr<QTimer>> m_polls;
    uint64_t m_nextId = 1;
    std::unique_ptr<RelayPool> m_pool;
    std::unique_ptr<HttpTransport> m_http;
    std::unique_ptr<HttpTransport> m_pollHttp; // the polls' own requests, ended when the hub goes
    TaskSet m_background;                      // the polls; each checks its guard after every resume
    Lifetime m_life;                           // last: its guards end before the parts go
};

} // namespace vestrel::relays
