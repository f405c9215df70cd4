/*
 * Keeps kind 0 profiles in the database, together with an in-memory search index of their folded
 * names. `ingest` writes a row, updates the index and tells the `m_onStored` listener. `search`
 * loads every stored row into the index the first time it is called. After that, `ingest` keeps
 * the index current. `pageRow` builds the page's view of one person from the stored row.
 */
#include "client/social/profile_store.h"

#include "client/common/hex.h"
#include "client/nostr/kinds.h"
#include "client/social/names.h"
#include "client/social/profile_content.h"
#include "client/store/database.h"

#include <QString>

namespace vestrel::social {

namespace {

std::string folded(const std::string &text)
{
    // Unicode case folding, so that search matches regardless of case.
    return QString::fromStdString(text).toCaseFolded().toStdString();
}

} // namespace

ProfileStore::ProfileStore(store::Database &db) : m_db(db) {}

bool ProfileStore::ingest(const nostr::Event &event, int trustDistance)
{
    if (event.kind != nostr::Kind::PROFILE || !isHex64(event.pubkey))
        return false;
    const std::optional<store::ProfileRecord> stored = profile(event.pubkey);
    // Only a strictly newer stored row blocks the event: a profile with the same `created_at`
    // replaces the stored one.
    if (stored && stored->updated_at > event.created_at)
        return false;
    const store::ProfileRecord row = profileFromEvent(event, trustDistance);
    try {
        m_db.profiles().put(row);
    } catch (const std::exception &) {
        return false;
    }
    // The index and the listener are updated only after the write succeeds, so neither one sees a
    // row the database refused.
    index(row);
    if (m_onStored)
        m_onStored(row.pubkey);
    return true;
}

std::optional<store::ProfileRecord> ProfileStore::profile(const std::string &pubkey)
{
    try {
        // A database error reads as "no profile", so callers fall back to generated names and
        // empty fields.
        return m_db.profiles().get(pubkey);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::string ProfileStore::displayName(const std::string &pubkey)
{
    const std::optional<store::ProfileRecord> row = profile(pubkey);
    return social::displayName(row ? &*row : nullptr, pubkey);
}

void ProfileStore::index(const store::ProfileRecord &row)
{
    // A newline joins the three fields, so a query that holds no newline cannot match across two
    // of them.
    m_searchText[row.pubkey] = folded(row.display_name + "\n" + row.name + "\n" + row.nip05);
}

std::vector<std::string> ProfileStore::search(const std::string &text, size_t limit)
{
    if (!m_indexWarm) {
        // The flag is set before loading, so a load that fails is not tried again; the index then
        // grows only through later ingests.
        m_indexWarm = true;
        try {
            for (const store::ProfileRecord &row : m_db.profiles().all())
                index(row);
        } catch (const std::exception &) {
        }
    }
    const std::string wanted = folded(QString::fromStdString(text).trimmed().toStdString());
    std::vector<std::string> found;
    if (wanted.empty())
        return found;
    // The map is ordered by pubkey, so results come in key order. A `limit` of 0 returns nothing.
    for (const auto &[pubkey, names] : m_searchText) {
        if (found.size() >= limit)
            break;
        if (names.find(wanted) != std::string::npos)
            found.push_back(pubkey);
    }
    return found;
}

nlohmann::ordered_json ProfileStore::pageRow(const std::string &pubkey)
{
    const std::optional<store::ProfileRecord> row = profile(pubkey);
    std::string picture = row ? row->picture : std::string();
    // The picture is sent only if it passes `isShowablePicture` and is at most
    // `kMaxPagePictureChars` long; otherwise it is sent as "".
    if (!isShowablePicture(picture) || picture.size() > kMaxPagePictureChars)
        picture.clear();
    return {{"pubkey", pubkey},
            {"displayName", social::displayName(row ? &*row : nullptr, pubkey)},
            {"name", row ? row->name : std::string()},
            {"about", row ? row->about : std::string()},
            {"picture", picture},
            {"bot", row && row->bot}};
}

} // namespace vestrel::social
