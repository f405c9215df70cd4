/*
 * Persists chat lines through the sealed data for the chat store. A line is written with its
 * attachment bytes split off into a media fragment row, changed fields are updated in place, and a
 * removal takes the attachment rows along. Loading picks the newest lines of each conversation and
 * opens their sealed rows off the event loop. Write failures are swallowed, so the lines on screen
 * are not affected. cacheKeyOf links a line to its attachment row, so that put, remove and
 * attachment find the same row.
 */
#include "client/chat/message_rows.h"

#include "client/store/database.h"
#include "client/store/sealed_data.h"
#include "client/store/sealed_rows.h"
#include "client/store/sealing_worker.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <unordered_map>

namespace vestrel::chat {

namespace {

// Attachment bytes are kept as the one fragment of an item named by the line's cache key,
// marked as the user's own so that no eviction ever takes them.
std::string attachmentRowId(const std::string &cacheKey)
{
    // Fragment index 0: each attachment is stored as a single fragment.
    return store::MediaChunkRecord::makeId(cacheKey, 0);
}

// The only fields update writes; any other field in a change is ignored.
const char *const kPlainFields[] = {"status", "reacts", "viewed", "readAt", "expiresAt", "displayed"};

} // namespace

nlohmann::json plainChanges(const nlohmann::json &changes)
{
    nlohmann::json out = nlohmann::json::object();
    for (const char *field : kPlainFields)
        if (auto it = changes.find(field); it != changes.end())
            out[field] = *it;
    return out;
}

MessageRows::MessageRows(store::SealedData &data, const Clock &clock) : m_data(data), m_clock(clock) {}

std::string MessageRows::cacheKeyOf(const store::DirectMessageRecord &message)
{
    // A line without a cache key of its own uses "dm:" and its id: id abc gives "dm:abc".
    if (message.media && !message.media->cacheKey.empty())
        return message.media->cacheKey;
    return "dm:" + message.id;
}

void MessageRows::putAttachment(const std::string &cacheKey, const Bytes &bytes)
{
    store::MediaChunkRecord chunk;
    chunk.id = attachmentRowId(cacheKey);
    chunk.hash = cacheKey;
    chunk.index = 0;
    chunk.bytes = bytes;
    chunk.byte_size = int64_t(bytes.size());
    chunk.last_accessed = m_clock.nowMs();
    chunk.owned = 1;
    m_data.database().mediaChunks().put(chunk);
}

void MessageRows::put(store::DirectMessageRecord message)
{
    try {
        // The attachment row and the line are written inside one transaction.
        m_data.database().transaction([&] {
            if (message.media && message.media->blob) {
                putAttachment(cacheKeyOf(message), *message.media->blob);
                // The bytes are cut from the line, so they are stored only in the fragment row;
                // `message` is a copy, so the caller's record keeps its blob.
                message.media->blob.reset();
            }
            m_data.putMessage(message);
        });
    } catch (const std::exception &) {
        // Keeping lines is best effort: the conversation on screen stays as it is.
    }
}

void MessageRows::update(const std::string &id, const nlohmann::json &changes)
{
    const nlohmann::json fields = plainChanges(changes);
    // A change that names none of the plain fields does nothing, and the database is not touched.
    if (fields.empty())
        return;
    try {
        m_data.database().table(store::DirectMessageRecord::kTable).update(id, fields);
    } catch (const std::exception &) {
    }
}

void MessageRows::remove(const std::vector<std::string> &ids)
{
    if (ids.empty())
        return;
    try {
        store::Database &db = m_data.database();
        db.transaction([&] {
            auto &lines = db.table(store::DirectMessageRecord::kTable);
            std::vector<std::string> chunks;
            // Rows are read before they are removed, to learn each line's cache key; an id without
            // a row contributes no fragment.
            for (const auto &row : lines.bulkGet(ids)) {
                if (!row)
                    continue;
                store::DirectMessageRecord line;
                store::fromRow(*row, line);
                chunks.push_back(attachmentRowId(cacheKeyOf(line)));
            }
            lines.bulkRemove(ids);
            db.table(store::MediaChunkRecord::kTable).bulkRemove(chunks);
        });
    } catch (const std::exception &) {
    }
}

std::optional<Bytes> MessageRows::attachment(const std::string &cacheKey)
{
    try {
        if (auto chunk = m_data.database().mediaChunks().get(attachmentRowId(cacheKey)))
            return chunk->bytes;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

QCoro::Task<MessageRows::Recent> MessageRows::loadRecent(size_t perConversation)
{
    // Only locals after a wait: the database outlives the load, this object may not.
    store::SealedData &data = m_data;
    Recent out;
    std::vector<std::string> wanted;
    try {
        // A fixed statement without outside text: every line's id, conversation and time. The
        // newest of each conversation are picked here: cheaper than having the database sort them.
        SQLite::Statement query(data.database().connection(),
                                "SELECT \"id\", \"peer\", \"created_at\" FROM \"direct_messages\" "
                                "WHERE \"peer\" IS NOT NULL");
        std::unordered_map<std::string, std::vector<std::pair<int64_t, size_t>>> byPeer;
        while (query.executeStep()) {
            // Each id is kept in out.ids, and byPeer records its position, so that choosing lines
            // needs no copies of the ids.
            out.ids.push_back(query.getColumn(0).getString());
            byPeer[query.getColumn(1).getString()].emplace_back(query.getColumn(2).getInt64(),
                                                                out.ids.size() - 1);
        }
        for (auto &[peer, lines] : byPeer) {
            // With 50 lines and perConversation 20, nth_element moves the 20 newest to the front
            // in no set order and the rest are cut; the peer is listed as partial so the rest load
            // later. Lines that tie at the cut are chosen arbitrarily.
            if (lines.size() > perConversation) {
                out.partial.push_back(peer);
                std::nth_element(lines.begin(), lines.begin() + long(perConversation), lines.end(),
                                 [](const auto &a, const auto &b) { return a.first > b.first; });
                lines.resize(perConversation);
            }
            for (const auto &[at, index] : lines)
                wanted.push_back(out.ids[index]);
        }
    } catch (const std::exception &) {
        // A failure while reading the index gives an empty result: no lines and no partial
        // conversations.
        co_return Recent{};
    }
    // Runs on the sealing worker, once for each row.
    const auto openRow = [](const store::Row &row, const store::Sealing &sealing) {
        store::DirectMessageRecord line;
        store::fromRow(store::openMessageRow(row, sealing), line);
        return line;
    };
    // A slice of rows at a time: the worker opens one while the loop reads the next, and the
    // loop gets its turn between two slices.
    constexpr size_t kSlice = 256;
    std::vector<QCoro::Task<std::vector<store::DirectMessageRecord>>> opening;
    // Each slice is read on the loop, handed to the worker, and then the loop is yielded, so the
    // next read overlaps the opening of this one.
    for (size_t from = 0; from < wanted.size(); from += kSlice) {
        const std::vector<std::string> ids(wanted.begin() + long(from),
                                           wanted.begin() + long(std::min(wanted.size(), from + kSlice)));
        std::vector<store::Row> rows;
        try {
            for (auto &row : data.database().table(store::DirectMessageRecord::kTable).bulkGet(ids))
                if (row)
                    rows.push_back(std::move(*row));
        } catch (const std::exception &) {
            // A failed read abandons the whole load, including slices already being opened.
            co_return Recent{};
        }
        opening.push_back(
            store::mapOffLoop<store::DirectMessageRecord>(data.sealing(), std::move(rows), openRow));
        co_await store::yieldToLoop();
    }
    // Slices are awaited in the order they started, so out.lines follows the order of `wanted`.
    for (auto &part : opening) {
        auto lines = co_await std::move(part);
        for (auto &line : lines)
            out.lines.push_back(std::move(line));
    }
    co_return out;
}

QCoro::Task<std::vector<store::DirectMessageRecord>> MessageRows::loadConversation(std::string peer)
{
    co_return co_await m_data.loadMessagesWith(std::move(peer));
}

} // namespace vestrel::chat
