#pragma once
#include "client/common/bytes.h"
#include "client/common/clock.h"
#include "client/store/records.h"

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vestrel::store {
class SealedData;
}

namespace vestrel::chat {

// The stored lines of the conversations (`direct_messages`, sealed through store::SealedData)
// and their attachment bytes, which live apart from the line: a line is small whatever it
// carries, loading the conversations never reads a file, and the bytes are read only when shown.
// A change to a line rewrites only the fields that changed.
class MessageRows {
public:
    MessageRows(store::SealedData &data, const Clock &clock);

    // Writes a whole line (a new one, or one whose sealed text changed); attachment bytes in
    // `media.blob` go to their own row and never into the line.
    void put(store::DirectMessageRecord message);
    // Sets fields that are stored beside the sealed text (status, reacts, viewed, readAt,
    // expiresAt, displayed): the sealed part of the line is left as it is.
    void update(const std::string &id, const nlohmann::json &changes);
    // Deletes lines and their attachment bytes, in one transaction.
    void remove(const std::vector<std::string> &ids);

    // What the first usable state needs: the newest `perConversation` lines of every
    // conversation (opened off the event loop), and the id of every stored line.
    struct Recent {
        std::vector<store::DirectMessageRecord> lines;
        std::vector<std::string> ids;
        // Conversations with more stored lines than these.
        std::vector<std::string> partial;
    };
    QCoro::Task<Recent> loadRecent(size_t perConversation);
    // Every stored line of one conversation, opened off the event loop.
    QCoro::Task<std::vector<store::DirectMessageRecord>> loadConversation(std::string peer);

    // Attachment bytes of a line (by its media cache key), read when the line is shown.
    std::optional<Bytes> attachment(const std::string &cacheKey);

    static std::string cacheKeyOf(const store::DirectMessageRecord &message);

private:
    void putAttachment(const std::string &cacheKey, const Bytes &bytes);

    store::SealedData &m_data;
    const Clock &m_clock;
};

// The fields of `changes` that may be written beside a sealed text; anything else is dropped.
nlohmann::json plainChanges(const nlohmann::json &changes);

} // namespace vestrel::chat
