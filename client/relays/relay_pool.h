#pragma once
#include "client/common/bytes.h"
#include "client/common/clock.h"
#include "client/nostr/event.h"
#include "client/nostr/filter.h"
#include "client/relays/relay_connection.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vestrel::relays {

// Ids already delivered by one subscription, each kept for the subscription's whole life: a relay
// that sends its stored events again and again (on every reopen, or in a loop) never gets a
// repeat through, however many distinct events it cycles. Memory stays bounded by time rather
// than by a count that lets repeats in: past `capacity` ids, the older half by `created_at` is
// forgotten and everything dated at or before the newest forgotten time counts as seen from then
// on (a repeat of a forgotten id is refused with it).
class SeenIds {
public:
    explicit SeenIds(size_t capacity = 100000) : m_capacity(std::max<size_t>(capacity, 1)) {}
    // Known ids only: an id forgotten below the floor reads false here, and is refused by add().
    bool contains(const std::string &id) const { return m_ids.count(keyOf(id)) > 0; }
    // False when the id was already there or its time is not after the floor.
    bool add(const std::string &id, int64_t createdAt);
    size_t size() const { return m_ids.size(); }
    // Times up to this one count as seen (INT64_MIN while nothing was forgotten).
    int64_t floor() const { return m_floor; }

private:
    using Key = Bytes32;
    struct KeyHash {
        size_t operator()(const Key &k) const
        {
            size_t h = 0;
            std::memcpy(&h, k.data(), sizeof h);
            return h;
        }
    };
    // The 32 bytes of a hex id; any other text is hashed to 32 bytes.
    static Key keyOf(const std::string &id);
    void forgetOlderHalf();

    size_t m_capacity;
    int64_t m_floor = INT64_MIN;
    std::unordered_map<Key, int64_t, KeyHash> m_ids; // id → created_at
};

// The most events one query holds, whatever its filter's limit says.
inline constexpr size_t kMaxQueryEvents = 5000;

// Connection wait for a caller's budget: above 3000 ms the larger of 0.8 × W and W − 1000,
// else 3000 ms.
int connectionWaitFor(int budgetMs);

struct PoolSubscribeOptions {
    std::string label;
    std::optional<int> eoseWaitMs; // per relay; the connection's default when absent
    int connectTimeoutMs = 3000;
    std::function<void(const nostr::Event &)> onEvent; // once per id across every relay
    // Once every relay has reached the end of stored events or failed.
    std::function<void()> onEose;
    // Once every relay has closed: (address, reason) for each.
    std::function<void(const std::vector<std::pair<std::string, std::string>> &)> onClose;
    // Pages of stored events asked for beyond the first on each relay (SubscriptionOptions).
    int pageBack = 0;
    // A relay that could not be reached, as soon as that is known.
    std::function<void(const std::string &url, const std::string &error)> onRelayFailed;
    // Shared seen set (e.g. across the filters of one call); the subscription makes its own
    // when absent. An id enters it only once its event has been verified and delivered.
    std::shared_ptr<SeenIds> seen;
};

struct PublishOutcome {
    std::string url;
    bool accepted = false;
    std::string message; // relay text, "duplicate url", "connection failure: …", "publish timed out"
};

// Relay connections keyed by normalised address, with fan-out and de-duplication by event id.
//
// Lifetime: after each resume `query`, `get` and `publish` touch only the shared state of their own
// call, never the pool, so the pool may go while they wait; callbacks into it hold the same state
// or a QPointer to the connection they concern.
class RelayPool : public QObject {
    Q_OBJECT
public:
    explicit RelayPool(const Clock &clock, RelayConnectionSettings settings = {}, QObject *parent = nullptr);
    ~RelayPool() override;

    // The open (or opening) connection for an address, creating it when missing. `done` gets the
    // connection, or nullptr and the error. A connection is forgotten once it gives up.
    void ensureRelay(const std::string &url, int connectTimeoutMs,
                     std::function<void(RelayConnection *, const std::string &error)> done);
    RelayConnection *existing(const std::string &url) const;
    size_t connectionCount() const { return m_relays.size(); }

    // One filter on many relays; the returned function closes it everywhere with the reason given
    // ("closed by caller" by convention); calling it again does nothing.
    std::function<void(const std::string &reason)> subscribe(const std::vector<std::string> &urls,
                                                             const nostr::Filter &filter,
                                                             PoolSubscribeOptions options);
    // Events until the end of stored events (or `waitMs`), then "closed automatically on eose".
    // At most the filter's limit (and never more than kMaxQueryEvents): the newest ones.
    QCoro::Task<std::vector<nostr::Event>> query(std::vector<std::string> urls, nostr::Filter filter,
                                                 int waitMs);
    // The newest matching event (limit 1 on each relay).
    QCoro::Task<std::optional<nostr::Event>> get(std::vector<std::string> urls, nostr::Filter filter,
                                                 int waitMs);
    // One outcome per address, in input order.
    QCoro::Task<std::vector<PublishOutcome>> publish(std::vector<std::string> urls, nostr::Event event,
                                                     int waitMs);

    // Closes every connection.
    void closeAll();

signals:
    // A connection's socket opened (first time or after a drop), by normalised address.
    void relayOpened(const std::string &url);
    // An open connection's socket went down; it is being reconnected.
    void relayDropped(const std::string &url);

private:
    const Clock &m_clock;
    RelayConnectionSettings m_settings;
    std::map<std::string, QPointer<RelayConnection>> m_relays;
};

} // namespace vestrel::relays
