#pragma once
#include "client/common/clock.h"
#include "client/nostr/event.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::store {
class Database;
class Sealing;
struct OutboxRecord;
} // namespace vestrel::store

namespace vestrel::relays {

// The outbox: every event the program publishes is written here first and leaves only once a
// relay has accepted it, so nothing is lost while the network is down. Events deferred to a
// later time (`not_before`) are sealed at rest and need the unlocked vault to be queued.
//
// Lifetime: the owner outlives the tasks. A delivery run reads and writes the outbox's table and
// flags after each resume, so the account session that owns it keeps it until the run has ended.
class Outbox {
public:
    // Number of relays that accepted the event (0 when none did).
    using SendFunction = std::function<QCoro::Task<int>(const nostr::Event &)>;

    // Before a retry, a replacement for a queued event (a gift wrap made again with a fresh
    // time), or nothing to send the event as it is.
    using Renewal = std::function<std::optional<nostr::Event>(const nostr::Event &)>;

    Outbox(store::Database &db, const store::Sealing &sealing, const Clock &clock = systemClock());

    // The replacement takes the record's place (same retry count) and is sent instead.
    void setRenewal(Renewal renew) { m_renew = std::move(renew); }

    // Told of every event that a delivery run got a relay to accept (the event as sent: a renewed
    // wrap has its new id), so that whatever waited on it can follow. Returns the function that
    // stops the telling; it may be called after the outbox is gone.
    std::function<void()> onDelivered(std::function<void(const nostr::Event &)> listener);

    // Writes the record (a second enqueue of the same event replaces it). With a positive
    // `notBefore` the event is sealed; without the data key this fails with "coffre verrouillé".
    void enqueue(const nostr::Event &event, std::optional<int64_t> notBefore = std::nullopt);
    // Writes the records of several events in one transaction: all of them or none.
    void enqueue(const std::vector<nostr::Event> &events);
    void remove(const std::string &id);
    int64_t size();
    bool contains(const std::string &id);

    // Sends queued events one at a time in `created_at` order and returns how many were
    // delivered. Deferred records are skipped until their time; a record whose expiration has
    // passed is dropped unsent; every failure adds one to its `retry_count`. A call made while a
    // run is going on joins it: the running one makes one more pass and the call returns 0.
    QCoro::Task<int> deliver(SendFunction send);
    bool delivering() const { return m_running; }

private:
    std::optional<nostr::Event> eventOf(const store::OutboxRecord &record) const;
    void countAttempt(const std::string &id);
    QCoro::Task<int> deliverPass(const SendFunction &send);

    store::Database &m_db;
    const store::Sealing &m_sealing;
    const Clock &m_clock;
    Renewal m_renew;
    using Listeners = std::map<uint64_t, std::function<void(const nostr::Event &)>>;
    std::shared_ptr<Listeners> m_delivered = std::make_shared<Listeners>();
    uint64_t m_nextListener = 0;
    bool m_running = false;
    bool m_again = false;
};

// The NIP-40 expiration of an event, when it carries a valid one.
std::optional<int64_t> expirationOf(const nostr::Event &event);

} // namespace vestrel::relays
