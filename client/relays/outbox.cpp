#include "client/relays/outbox.h"

#include "client/common/user_error.h"
#include "client/store/database.h"
#include "client/store/sealing.h"

#include <charconv>

namespace vestrel::relays {

namespace {
constexpr const char *kTable = "outbox_queue";

nlohmann::json bytesValue(const Bytes &b)
{
    return nlohmann::json::binary(std::vector<uint8_t>(b.begin(), b.end()));
}

Bytes bytesOf(const nlohmann::json &v)
{
    if (!v.is_binary())
        return {};
    const auto &bin = v.get_binary();
    return Bytes(bin.begin(), bin.end());
}
} // namespace

std::optional<int64_t> expirationOf(const nostr::Event &event)
{
    const auto value = event.tagValue("expiration");
    if (!value || value->empty())
        return std::nullopt;
    int64_t out = 0;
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
    nlohmann::json row;
    row["id"] = event.id;
    row["created_at"] = event.created_at;
    row["retry_count"] = 0;
    if (notBefore && *notBefore > 0) {
        if (!m_sealing.hasDataKey())
            throw UserError(store::kVaultLockedText);
        // Sealed before anything is written: no plain copy of a deferred event ever reaches the file.
        const auto box = m_sealing.sealJson(nostr::eventToJson(event));
        nostr::Event stub;
        stub.id = event.id;
        stub.created_at = event.created_at;
        stub.kind = event.kind;
        row["event"] = nostr::eventToJson(stub);
        row["not_before"] = *notBefore;
        row["sealed"] = 1;
        row["blob"] = bytesValue(box.data);
        row["iv"] = bytesValue(box.iv);
    } else {
        row["event"] = nostr::eventToJson(event);
    }
    m_db.table(kTable).put(row);
}

void Outbox::enqueue(const std::vector<nostr::Event> &events)
{
    m_db.transaction([&] {
        for (const auto &event : events)
            enqueue(event);
    });
}

void Outbox::remove(const std::string &id)
{
    m_db.table(kTable).remove(id);
}

int64_t Outbox::size()
{
    return m_db.table(kTable).count();
}

bool Outbox::contains(const std::string &id)
{
    return m_db.table(kTable).get(id).has_value();
}

std::optional<nostr::Event> Outbox::eventOf(const nlohmann::json &row) const
{
    if (row.value("sealed", 0) == 1) {
        const auto value = m_sealing.openJson(bytesOf(row.value("blob", nlohmann::json())),
                                              bytesOf(row.value("iv", nlohmann::json())));
        return nostr::eventFromJson(value);
    }
    if (!row.contains("event"))
        return std::nullopt;
    return nostr::eventFromJson(row["event"]);
}

void Outbox::countAttempt(const std::string &id)
{
    auto &table = m_db.table(kTable);
    if (auto row = table.get(id))
        table.update(id, {{"retry_count", row->value("retry_count", 0) + 1}});
}

QCoro::Task<int> Outbox::deliver(SendFunction send)
{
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
    for (const auto &row : m_db.table(kTable).orderBy("created_at", store::Order::Ascending))
        ids.push_back(row.value("id", ""));
    int delivered = 0;
    for (const auto &id : ids) {
        // Look the row up again: another run or a send may have removed it meanwhile.
        auto row = m_db.table(kTable).get(id);
        if (!row)
            continue;
        const int64_t now = m_clock.nowS();
        if (row->contains("not_before") && (*row)["not_before"].is_number() &&
            (*row)["not_before"].get<int64_t>() > now)
            continue;
        std::optional<nostr::Event> event;
        try {
            event = eventOf(*row);
        } catch (const std::exception &) {
            countAttempt(id);
            continue;
        }
        if (!event) {
            countAttempt(id);
            continue;
        }
        // An expired event would be refused by every relay and wait here forever.
        if (auto expiry = expirationOf(*event); expiry && *expiry <= now) {
            remove(id);
            continue;
        }
        int accepted = 0;
        try {
            accepted = co_await send(*event);
        } catch (const std::exception &) {
            accepted = 0;
        }
        if (accepted > 0) {
            remove(id);
            ++delivered;
        } else {
            countAttempt(id);
        }
    }
    co_return delivered;
}

} // namespace vestrel::relays
