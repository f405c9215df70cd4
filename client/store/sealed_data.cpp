/*
 * Stores direct messages, groups and invitations sealed with the data key held by Sealing, and
 * opens them on the way out; each table goes through its own RowSealer, and meta values go through
 * the sealed meta helpers. Each single write runs in one transaction that also checks the stored
 * row, so ciphertext this session cannot open is carried over instead of being overwritten. Bulk
 * writes and reads work in slices of kSlice rows: mapOffLoop seals or opens one slice while the
 * next is prepared. The loop yields between slices and stops once the life guard reports the
 * object gone.
 */
#include "client/store/sealed_data.h"

#include "client/store/database.h"
#include "client/store/sealed_meta.h"
#include "client/store/sealed_rows.h"
#include "client/store/sealing.h"
#include "client/store/sealing_worker.h"

#include <unordered_map>

namespace vestrel::store {

using nlohmann::json;

namespace {

// Rows per slice of the bulk operations: a slice is read or written in a few milliseconds, and
// the loop gets its turn between two slices.
constexpr size_t kSlice = 128;

bool hasBox(const Row &row)
{
    // Both buffers must be present and binary. Otherwise asStored returns the row unchanged and
    // keepUnopenedCiphertext ignores the stored row.
    return row.contains("blob") && row["blob"].is_binary() && row.contains("iv") && row["iv"].is_binary();
}

bool opens(const Row &row, const Sealing &sealing)
{
    // Without a data key nothing opens; otherwise any exception from openJson also counts as not
    // opening.
    if (!sealing.hasDataKey())
        return false;
    try {
        sealing.openJson(bytesOf(row["blob"]), bytesOf(row["iv"]));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

template <typename R> std::optional<R> record(const std::optional<Row> &row)
{
    // An absent row stays absent instead of becoming a default record.
    if (!row)
        return std::nullopt;
    R r;
    fromRow(*row, r);
    return r;
}

template <typename R>
std::vector<R> records(const std::vector<Row> &rows, const RowSealer &sealer, const Sealing &s)
{
    std::vector<R> out;
    out.reserve(rows.size());
    for (const auto &row : rows) {
        R r;
        // Each row is opened by its table's sealer before conversion; fields it cannot supply take
        // fromRow's neutral values.
        fromRow(sealer.open(row, s), r);
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace

SealedData::SealedData(Database &db, Sealing &sealing) : m_db(db), m_sealing(sealing) {}

SealedData::~SealedData() = default;

bool SealedData::hasDataKey() const
{
    return m_sealing.hasDataKey();
}

void SealedData::setMeta(const std::string &key, const json &value)
{
    setSealedMeta(m_db, m_sealing, key, value);
}

json SealedData::getMeta(const std::string &key, const json &fallback)
{
    return getSealedMeta(m_db, m_sealing, key, fallback);
}

Row SealedData::rowToWrite(const RowSealer &sealer, const Row &row)
{
    // A row that carries its own ciphertext replaces the stored one; a plain one may come from
    // a view of a row this session could not open, whose ciphertext must outlive the rewrite.
    if (isSealedRow(row))
        return asStored(sealer, row);
    // Example: a stored message sealed under a key this session lacks, rewritten from a plain
    // view, keeps its stored blob and iv instead of the freshly sealed ones.
    return keepUnopenedCiphertext(sealer, sealer.seal(row, m_sealing));
}

Row SealedData::asStored(const RowSealer &sealer, const Row &row)
{
    if (!hasBox(row))
        return row;
    // Only the fields sealer.outer keeps stay readable beside the box, and sealed = 1 marks the
    // row.
    Row out = sealer.outer(row);
    out["sealed"] = 1;
    out["blob"] = row["blob"];
    out["iv"] = row["iv"];
    return out;
}

Row SealedData::keepUnopenedCiphertext(const RowSealer &sealer, Row out)
{
    Table &table = m_db.table(sealer.table);
    const auto key = out.find(table.schema().key);
    // Without a string key there is no stored row to consult.
    if (key == out.end() || !key->is_string())
        return out;
    const auto stored = table.get(key->get<std::string>());
    // The stored box wins only when it is sealed, complete and unopenable here; in every other
    // case the new row is written.
    if (!stored || !isSealedRow(*stored) || !hasBox(*stored) || opens(*stored, m_sealing))
        return out;
    out["blob"] = (*stored)["blob"];
    out["iv"] = (*stored)["iv"];
    return asStored(sealer, out);
}

void SealedData::writeRow(const RowSealer &sealer, const Row &row)
{
    // Reading the stored row and putting its replacement happen in one transaction.
    m_db.transaction([&] { m_db.table(sealer.table).put(rowToWrite(sealer, row)); });
}

// ---- messages ----

void SealedData::putMessage(const DirectMessageRecord &message)
{
    writeRow(messageSealer(), toRow(message));
}

std::optional<DirectMessageRecord> SealedData::message(const std::string &id)
{
    const auto row = m_db.table(messageSealer().table).get(id);
    if (!row)
        return std::nullopt;
    return record<DirectMessageRecord>(openMessageRow(*row, m_sealing));
}

std::vector<DirectMessageRecord> SealedData::messagesWith(const std::string &peer)
{
    return records<DirectMessageRecord>(m_db.table(messageSealer().table).where("peer", peer),
                                        messageSealer(), m_sealing);
}

QCoro::Task<> SealedData::putMessages(std::vector<DirectMessageRecord> messages)
{
    // An empty batch returns before any slice or guard is set up.
    if (messages.empty())
        co_return;
    const LifeGuard life = m_life.guard();
    const RowSealer &sealer = messageSealer();
    auto sealSlice = [](const DirectMessageRecord &m, const Sealing &s) {
        return sealMessageRow(toRow(m), s);
    };
    // While one slice is written, the worker seals the next.
    auto sliceOf = [&](size_t from) {
        const size_t to = std::min(messages.size(), from + kSlice);
        // Moves records out of `messages`; each slice is taken once, so the moved-from entries are
        // never read again.
        return std::vector<DirectMessageRecord>(std::make_move_iterator(messages.begin() + from),
                                                std::make_move_iterator(messages.begin() + to));
    };
    std::vector<DirectMessageRecord> current = sliceOf(0);
    auto pending = mapOffLoop<Row>(m_sealing, current, sealSlice);
    // Example: 300 messages give slices 0–127, 128–255 and 256–299. Each slice after the first is
    // sealed while the one before it is written.
    for (size_t from = 0; from < messages.size(); from += kSlice) {
        std::vector<Row> sealed = co_await std::move(pending);
        // Once the owner is gone, the remaining slices are not written.
        if (!life)
            co_return;
        std::vector<DirectMessageRecord> next;
        if (from + kSlice < messages.size()) {
            next = sliceOf(from + kSlice);
            pending = mapOffLoop<Row>(m_sealing, next, sealSlice);
        }
        m_db.transaction([&] {
            // Rows that arrived plain were sealed without looking at the file: the stored row
            // still has its say when it holds ciphertext this session cannot open.
            for (size_t i = 0; i < sealed.size(); ++i)
                sealed[i] = current[i].sealed ? asStored(sealer, sealed[i])
                                              : keepUnopenedCiphertext(sealer, std::move(sealed[i]));
            m_db.table(sealer.table).bulkPut(sealed);
        });
        // `current` becomes `next` only after the write, so sealed[i] always pairs with
        // current[i].
        current = std::move(next);
        co_await yieldToLoop();
        if (!life)
            co_return;
    }
}

QCoro::Task<std::vector<DirectMessageRecord>> SealedData::loadMessagesWith(std::string peer)
{
    const LifeGuard life = m_life.guard();
    auto openRow = [](const Row &row, const Sealing &s) {
        DirectMessageRecord r;
        fromRow(openMessageRow(row, s), r);
        return r;
    };
    // A finished cursor gives an empty page, which ends the loop below.
    auto readPage = [this, &peer](Table::Cursor &cursor) {
        return cursor.done ? std::vector<Row>()
                           : m_db.table(messageSealer().table).wherePage("peer", peer, cursor, kSlice);
    };
    std::vector<DirectMessageRecord> out;
    // A line rewritten during the read comes again later: its last copy is kept.
    std::unordered_map<std::string, size_t> at;
    Table::Cursor cursor;
    std::vector<Row> page = readPage(cursor);
    while (!page.empty()) {
        // While the worker opens one page, the next is read from the file.
        auto pending = mapOffLoop<DirectMessageRecord>(m_sealing, std::move(page), openRow);
        page = readPage(cursor);
        std::vector<DirectMessageRecord> opened = co_await std::move(pending);
        // When the owner goes away, the lines opened so far are returned.
        if (!life)
            co_return out;
        for (auto &line : opened) {
            // The first copy fixes a line's position and later copies replace it: ids a, b, a give
            // two entries, with a holding its later copy.
            const auto [it, added] = at.emplace(line.id, out.size());
            if (added)
                out.push_back(std::move(line));
            else
                out[it->second] = std::move(line);
        }
        co_await yieldToLoop();
        if (!life)
            co_return out;
    }
    co_return out;
}

// ---- groups ----

void SealedData::putGroup(const GroupRecord &group)
{
    writeRow(groupSealer(), toRow(group));
}

std::optional<GroupRecord> SealedData::group(const std::string &id)
{
    const auto row = m_db.table(groupSealer().table).get(id);
    if (!row)
        return std::nullopt;
    return record<GroupRecord>(openGroupRow(*row, m_sealing));
}

std::vector<GroupRecord> SealedData::groups()
{
    return records<GroupRecord>(m_db.table(groupSealer().table).all(), groupSealer(), m_sealing);
}

// ---- invitations ----

void SealedData::putInvite(const InviteRecord &invite)
{
    const Row row = toRow(invite);
    m_db.transaction([&] {
        // When sealing keys the invitation by its shortened secret, the plain row is removed and
        // the sealed one is put in the same transaction. Example: plain under S, sealed under
        // shortSecret(S), then S is removed.
        const Row out = rowToWrite(inviteSealer(), row);
        Table &table = m_db.table(inviteSealer().table);
        // Sealed, the invitation moves to its shortened secret: no plain copy stays behind.
        if (out.value("secret", "") != invite.secret)
            table.remove(invite.secret);
        table.put(out);
    });
}

std::optional<Row> SealedData::storedInvite(const std::string &secret)
{
    Table &table = m_db.table(inviteSealer().table);
    // A plain row under the full secret is returned; a sealed row there is passed over.
    if (auto plain = table.get(secret); plain && !isSealedRow(*plain))
        return plain;
    if (auto sealed = table.get(shortSecret(secret))) {
        const Row opened = openInviteRow(*sealed, m_sealing);
        // The shortened key alone does not identify the invitation. The row must open and carry
        // this full secret; otherwise it is treated as not found.
        if (!isSealedRow(opened) && opened.value("secret", "") == secret)
            return sealed;
    }
    return std::nullopt;
}

std::optional<InviteRecord> SealedData::invite(const std::string &secret)
{
    const auto row = storedInvite(secret);
    if (!row)
        return std::nullopt;
    // The row found is opened again here to build the record.
    return record<InviteRecord>(openInviteRow(*row, m_sealing));
}

std::vector<InviteRecord> SealedData::invitesOf(const std::string &gid)
{
    return records<InviteRecord>(m_db.table(inviteSealer().table).where("gid", gid), inviteSealer(),
                                 m_sealing);
}

void SealedData::removeInvite(const std::string &secret)
{
    m_db.transaction([&] {
        // Removes the row under the key it is stored by, which is the shortened one for a sealed
        // invitation. A secret that matches nothing removes nothing.
        if (const auto row = storedInvite(secret))
            m_db.table(inviteSealer().table).remove((*row)["secret"].get<std::string>());
    });
}

} // namespace vestrel::store
