/*
 * Keeps the queue of events to publish in the table reached through `outboxQueue`, each row
 * holding either the plain event or, when deferred, a sealed copy that `eventOf` opens again.
 * `deliver` lets one run go at a time through `m_running` and `m_again`, repeating `deliverPass`
 * while calls arrive during a pass. Each pass walks the ids oldest first. It skips deferred
 * records, counts unreadable ones as failed attempts, drops expired ones, may swap in a renewed
 * event, and awaits the caller's send function. Acceptance removes the row and tells every
 * `onDelivered` listener; no acceptance adds one to `retry_count`.
 */
#include "client/relays/outbox.h"

#include "client/common/user_error.h"
#include "client/store/database.h"
#include "client/store/sealing.h"

#include <charconv>

namespace vestrel::relays {

// An absent or empty tag gives nothing, so such an event never expires here.
std::optional<int64_t> expirationOf(const nostr::Event &event)
{
    const auto value = event.tagValue("expiration");
    if (!value || value->empty())
        return std::nullopt;
    int64_t out = 0;
    // The whole tag value must be one integer: "17x" stops early and a value outside int64_t sets
    // an error, and both give nothing.
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), out);
    if (ec != std::errc() || end != value->data() + value->size())
        return std::nullopt;
    return out;
}

Outbox::Outbox(store::Database &db, const store::Sealing &sealing, const Clock &clock)
    : m_db(db), m_sealing(sealing), m_clock(clock)
{}

void Outbox::enqueue(const nostr::Event &event, std::optional<int64_t> notBefore)
{
    store::OutboxRecord record;
    record.id = event.id;
    record.created_at = event.created_at;
    // A `notBefore` of zero or less counts as no deferral, and the event is stored plain.
    if (notBefore && *notBefore > 0) {
        if (!m_sealing.hasDataKey())
            throw UserError(store::kVaultLockedText);
        // Sealed before anything is written: no plain copy of a deferred event ever reaches the file.
        const auto box = m_sealing.sealJson(nostr::eventToJson(event));
        // Only id, created_at and kind stay readable beside the sealed blob and iv; the rest of
        // the event is only in the blob.
        record.event.id = event.id;
        record.event.created_at = event.created_at;
        record.event.kind = event.kind;
        record.not_before = *notBefore;
        record.sealed = true;
        record.blob = box.data;
        record.iv = box.iv;
    } else {
        // A plain record carries the whole event, so `eventOf` returns it without opening
        // anything.
        record.event = event;
    }
    m_db.outboxQueue().put(record);
}

void Outbox::enqueue(const std::vector<nostr::Event> &events)
{
    // No `notBefore` is passed, so every event takes the plain branch of the single enqueue.
    m_db.transaction([&] {
        for (const auto &event : events)
            enqueue(event);
    });
}

std::function<void()> Outbox::onDelivered(std::function<void(const nostr::Event &)> listener)
{
    // Listener ids only grow, so a stop function can never erase a listener added later.
    const uint64_t id = m_nextListener++;
    m_delivered->emplace(id, std::move(listener));
    // The stop function holds only a weak pointer to the listener map; after the outbox is
    // destroyed the lock fails and the call does nothing.
    return [weak = std::weak_ptr<Listeners>(m_delivered), id] {
        if (auto listeners = weak.lock())
            listeners->erase(id);
    };
}

void Outbox::remove(const std::string &id)
{
    m_db.outboxQueue().remove(id);
}

int64_t Outbox::size()
{
    return m_db.outboxQueue().count();
}

bool Outbox::contains(const std::string &id)
{
    return m_db.outboxQueue().get(id).has_value();
}

std::optional<nostr::Event> Outbox::eventOf(const store::OutboxRecord &record) const
{
    // Opening or parsing may throw; `deliverPass` counts that as a failed attempt.
    if (record.sealed)
        return nostr::eventFromJson(m_sealing.openJson(record.blob, record.iv));
    if (record.event.id.empty())
        return std::nullopt; // not an event
    return record.event;
}

void Outbox::countAttempt(const std::string &id)
{
    // Reads the current count and writes it plus one; a record already removed is left alone.
    auto table = m_db.outboxQueue();
    if (auto record = table.get(id))
        table.update(id, {{"retry_count", record->retry_count + 1}});
}

QCoro::Task<int> Outbox::deliver(SendFunction send)
{
    // A call during a run only sets `m_again`, so the running loop makes one more pass that picks
    // up what was queued meanwhile; two such calls during one pass still cause a single extra
    // pass.
    if (m_running) {
        m_again = true;
        co_return 0;
    }
    m_running = true;
    int delivered = 0;
    try {
        do {
            m_again = false;
            delivered += co_await deliverPass(send);
        } while (m_again);
    } catch (...) {
        m_running = false;
        throw;
    }
    m_running = false;
    co_return delivered;
}

QCoro::Task<int> Outbox::deliverPass(const SendFunction &send)
{
    std::vector<std::string> ids;
    // Only the ids are taken from the ordered table; the loop awaits sends, during which records
    // may change.
    for (const auto &record : m_db.outboxQueue().orderBy("created_at", store::Order::Ascending))
        ids.push_back(record.id);
    int delivered = 0;
    for (const auto &id : ids) {
        // Look the record up again: another run or a send may have removed it meanwhile.
        const auto record = m_db.outboxQueue().get(id);
        if (!record)
            continue;
        // The time is read per record, since earlier sends may have taken a while.
        const int64_t now = m_clock.nowS();
        // A deferred record is skipped before its time without counting an attempt.
        if (record->not_before && *record->not_before > now)
            continue;
        std::optional<nostr::Event> event;
        try {
            event = eventOf(*record);
        } catch (const std::exception &) {
            countAttempt(id);
            continue;
        }
        // A record without an event id cannot be sent, so only its retry count moves.
        if (!event) {
            countAttempt(id);
            continue;
        }
        // An expired event would be refused by every relay and wait here forever.
        if (auto expiry = expirationOf(*event); expiry && *expiry <= now) {
            remove(id);
            continue;
        }
        // `sentId` follows a renewal, so removal and retry counting reach the row that now exists.
        std::string sentId = id;
        // Only plain records are renewed; the renewed row keeps every other field of the old one,
        // retry_count included.
        if (m_renew && !record->sealed) {
            if (auto fresh = m_renew(*event)) {
                store::OutboxRecord renewed = *record;
                renewed.id = fresh->id;
                renewed.event = *fresh;
                renewed.created_at = fresh->created_at;
                // Writing the replacement and removing the old row share one transaction.
                m_db.transaction([&] {
                    m_db.outboxQueue().put(renewed);
                    remove(id);
                });
                event = std::move(fresh);
                sentId = event->id;
            }
        }
        int accepted = 0;
        // A send that throws counts as zero acceptances, so the record gets a retry and the pass
        // goes on.
        try {
            accepted = co_await send(*event);
        } catch (const std::exception &) {
            accepted = 0;
        }
        if (accepted > 0) {
            remove(sentId);
            ++delivered;
            // A copy: a listener may stop listening, or another start, while being told.
            const Listeners listeners = *m_delivered;
            // Each listener gets the event as sent, with its new id when it was renewed.
            for (const auto &[listenerId, listener] : listeners)
                listener(*event);
        } else {
            countAttempt(sentId);
        }
    }
    co_return delivered;
}

} // namespace vestrel::relays
