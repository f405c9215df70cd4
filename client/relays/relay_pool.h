#pragma once
#include "client/common/clock.h"
#include "client/nostr/event.h"
#include "client/nostr/filter.h"
#include "client/relays/relay_connection.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vestrel::relays {

// Ids already delivered by one call. Past its bound the oldest ids make room for new ones, so a
// relay that floods distinct events cannot make the recent ones count as new again.
class SeenIds {
public:
    explicit SeenIds(size_t limit = 40000) : m_limit(std::max<size_t>(limit, 1)) {}
    bool contains(const std::string &id) const { return m_ids.count(id) > 0; }
    // False when the id was already there.
    bool add(const std::string &id);
    size_t size() const { return m_ids.size(); }

private:
    size_t m_limit;
    std::unordered_set<std::string> m_ids;
    std::deque<std::string> m_order; // oldest first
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
