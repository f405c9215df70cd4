#include "client/chat/message_rows.h"

#include "client/store/database.h"
#include "client/store/sealed_data.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace vestrel::chat {

namespace {

// Attachment bytes are kept as the one fragment of an item named by the line's cache key,
// marked as the user's own so that no eviction ever takes them.
std::string attachmentRowId(const std::string &cacheKey)
{
    return store::MediaChunkRecord::makeId(cacheKey, 0);
}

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
        m_data.database().transaction([&] {
            if (message.media && message.media->blob) {
                putAttachment(cacheKeyOf(message), *message.media->blob);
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

QCoro::Task<std::vector<store::DirectMessageRecord>> MessageRows::loadAll()
{
    // Only locals after a wait: the database outlives the load, this object may not.
    store::SealedData &data = m_data;
    std::vector<std::string> peers;
    try {
        // A fixed statement without outside text: the conversations that have stored lines.
        SQLite::Statement query(
            m_data.database().connection(),
            "SELECT DISTINCT \"peer\" FROM \"direct_messages\" WHERE \"peer\" IS NOT NULL");
        while (query.executeStep())
            peers.push_back(query.getColumn(0).getString());
    } catch (const std::exception &) {
        co_return std::vector<store::DirectMessageRecord>{};
    }
    // A few conversations at a time: while the worker opens the lines of one, the loop reads
    // the rows of the next, and no turn of the loop reads more than a few pages.
    constexpr size_t kTogether = 8;
    std::vector<store::DirectMessageRecord> out;
    for (size_t from = 0; from < peers.size(); from += kTogether) {
        std::vector<QCoro::Task<std::vector<store::DirectMessageRecord>>> loading;
        for (size_t i = from; i < std::min(peers.size(), from + kTogether); ++i)
            loading.push_back(data.loadMessagesWith(peers[i]));
        for (auto &task : loading) {
            auto lines = co_await std::move(task);
            for (auto &line : lines)
                out.push_back(std::move(line));
        }
    }
    co_return out;
}

} // namespace vestrel::chat
