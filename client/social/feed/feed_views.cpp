// The views over the feed: threads, the person view and search.
#include "client/nostr/kinds.h"
#include "client/relays/relay_hub.h"
#include "client/social/feed/feed_store.h"
#include "client/social/social_core.h"
#include "client/store/database.h"

#include <QCoro/QCoroTimer>
#include <QString>

#include <algorithm>
#include <unordered_set>

namespace vestrel::social {

namespace {
// Keeps the thread view, the person view and search as fields of the store's state, sent through
// `send`. Each view is named by one state field (`threadId`, `viewingPubkey`, `search`). The
// refresh methods rebuild a view's list from the database and indexes, leave out deleted notes,
// and pass the authors to `watchAuthors`. The loading coroutines ask the relay hub and hand what
// comes back to `ingest`. After each resume they check the `LifeGuard` and that the same view is
// still open before touching the state.
constexpr size_t kThreadScan = 250;
constexpr int kThreadQueryLimit = 100;
constexpr size_t kPersonNotes = 80;
constexpr size_t kPersonChunk = 8;
constexpr size_t kProfileHits = 8;
constexpr size_t kNoteHits = 12;
constexpr int kSnippetChars = 140;

// Cuts by code points, not bytes, so a character of several UTF-8 bytes is never split. Text of at
// most `count` code points comes back unchanged.
std::string firstChars(const std::string &text, int count)
{
    const std::u32string letters = QString::fromStdString(text).toStdU32String();
    if (letters.size() <= size_t(count))
        return text;
    return QString::fromStdU32String(letters.substr(0, size_t(count))).toStdString();
}

// Counts code points after trimming whitespace, so "  ab " counts as 2.
size_t letterCount(const std::string &text)
{
    return QString::fromStdString(text).trimmed().toStdU32String().size();
}
} // namespace

// ---- threads ----

QCoro::Task<> FeedStore::openThread(std::string id, std::string mode, std::optional<std::string> parent)
{
    // A note kept for an earlier thread view goes when another thread opens; reopening the same id
    // keeps it.
    if (m_viewedNote && m_viewedNote->id != id)
        m_viewedNote.reset();
    // The old root and replies are cleared at once. `threadId` must be set before
    // `setThreadParent` and `refreshThread`, because both return when it is null.
    send({{"threadId", id},
          {"threadRoot", nullptr},
          {"threadReplies", nlohmann::json::array()},
          {"threadFocus", mode == "reply"}});
    setThreadParent(parent);
    refreshThread();
    const LifeGuard alive = m_life.guard();
    nostr::Filter replies;
    replies.kinds = std::vector<int>{nostr::Kind::NOTE};
    replies.tags["e"] = {id};
    replies.limit = kThreadQueryLimit;
    const std::vector<nostr::Event> found = co_await m_parts.hub.query(replies);
    // The view may have closed or moved to another thread during the query; then nothing found is
    // ingested.
    if (!alive || m_state["threadId"] != id)
        co_return;
    for (const nostr::Event &event : found)
        ingest(event);
    // The root is fetched only when the replies brought no stored copy of it.
    if (!storedNote(id)) {
        nostr::Filter root;
        root.ids = std::vector<std::string>{id};
        const std::optional<nostr::Event> fetched = co_await m_parts.hub.get(root);
        if (!alive || m_state["threadId"] != id)
            co_return;
        if (fetched)
            ingest(*fetched);
        // A note the gate does not keep (a stranger's, met in a repost) is still the one the user
        // asked to read and answer: it is kept for this view.
        if (fetched && !storedNote(id) && fetched->id == id &&
            (fetched->kind == nostr::Kind::NOTE || fetched->kind == nostr::Kind::CHANNEL_MESSAGE) &&
            !m_indexes.isDeleted(id, fetched->pubkey) && !m_indexes.hides(fetched->pubkey, id))
            m_viewedNote = store::EventRecord::fromEvent(*fetched, 0, m_parts.clock.nowMs());
    }
    // A parent chosen before its note was known got a null pubkey; it is looked up again now that
    // the note may be stored or kept.
    if (m_state["threadParent"].is_object() && m_state["threadParent"]["pubkey"].is_null())
        setThreadParent(parent);
    refreshThread();
}

void FeedStore::closeThread()
{
    m_viewedNote.reset();
    send({{"threadId", nullptr},
          {"threadRoot", nullptr},
          {"threadReplies", nlohmann::json::array()},
          {"threadParent", nullptr},
          {"threadFocus", false}});
}

// The note being answered is the given parent, or the root when none or an empty one is given. A
// parent found neither in the store nor in the view falls back to the root. The pubkey is null
// when even the root is unknown.
void FeedStore::setThreadParent(const std::optional<std::string> &parent)
{
    if (m_state["threadId"].is_null())
        return;
    const std::string rootId = m_state["threadId"].get<std::string>();
    std::string id = rootId;
    if (parent && !parent->empty())
        id = *parent;
    std::optional<store::EventRecord> row = threadNote(id);
    if (!row && id != rootId) {
        id = rootId;
        row = threadNote(id);
    }
    send({{"threadParent",
           {{"id", id}, {"pubkey", row ? nlohmann::json(row->pubkey) : nlohmann::json(nullptr)}}}});
}

void FeedStore::refreshThread()
{
    if (m_state["threadId"].is_null())
        return;
    const std::string id = m_state["threadId"].get<std::string>();
    const std::optional<store::EventRecord> root = threadNote(id);
    // When the root is no longer stored, its author is taken from the root last shown, so a
    // deletion of that root still closes the view.
    std::optional<std::string> author;
    if (root)
        author = root->pubkey;
    else if (m_state["threadRoot"].is_object())
        author = m_state["threadRoot"]["pubkey"].get<std::string>();
    if (author && m_indexes.isDeleted(id, author)) {
        closeThread();
        return;
    }
    std::vector<std::string> ids = m_indexes.thread(id);
    // Runs only when the reply graph gave no ids and has no record of replies to this note.
    if (ids.empty() && !m_indexes.knowsReplies(id)) {
        // The graph knows nothing yet: link the newest notes by their parents.
        std::vector<store::EventRecord> recent;
        try {
            // Scans the 250 newest notes; a failed read leaves the list empty and the view shows
            // no replies.
            recent = m_parts.db.events().range("kind+created_at", nostr::Kind::NOTE, store::Order::Descending,
                                               kThreadScan);
        } catch (const std::exception &) {
        }
        std::unordered_set<std::string> reached{id};
        bool grew = true;
        // Passes repeat until one adds nothing, so a reply to a reply joins even when it comes
        // first in the newest-first list. Root R, A replying to R, B replying to A, listed B then
        // A: pass one adds A, pass two adds B, pass three adds none.
        while (grew) {
            grew = false;
            for (const store::EventRecord &row : recent) {
                if (reached.count(row.id))
                    continue;
                const std::optional<std::string> parent = parentOf(row.toEvent());
                if (parent && reached.count(*parent)) {
                    reached.insert(row.id);
                    ids.push_back(row.id);
                    grew = true;
                }
            }
        }
    }
    std::vector<store::EventRecord> rows;
    for (const std::string &reply : ids) {
        if (auto row = storedNote(reply);
            row && !m_indexes.isDeleted(row->id, row->pubkey) && !m_indexes.hides(row->pubkey, row->id))
            rows.push_back(std::move(*row));
    }
    // Replies go oldest first; the sort is stable, so replies with the same time keep the order of
    // `ids`.
    std::stable_sort(rows.begin(), rows.end(), [](const store::EventRecord &a, const store::EventRecord &b) {
        return a.created_at < b.created_at;
    });
    nlohmann::ordered_json replies = nlohmann::ordered_json::array();
    for (const store::EventRecord &row : rows)
        replies.push_back(itemJson(row, true));
    nlohmann::ordered_json rootItem = root ? itemJson(*root, true) : nlohmann::ordered_json(nullptr);
    // The root's author is watched too, though the root is sent apart from the replies.
    nlohmann::ordered_json everyone = replies;
    if (root)
        everyone.push_back(rootItem);
    watchAuthors(everyone);
    send({{"threadRoot", std::move(rootItem)}, {"threadReplies", std::move(replies)}});
}

// ---- person view ----

void FeedStore::openPerson(const std::string &pubkey)
{
    // The notes already in the feed by this author show at once; `loadPerson` then fills the view
    // from the store and the relays.
    nlohmann::ordered_json shown = nlohmann::ordered_json::array();
    for (const auto &item : m_state["notes"]) {
        if (item["pubkey"] == pubkey)
            shown.push_back(item);
    }
    send({{"viewingPubkey", pubkey}, {"personNotes", std::move(shown)}});
    m_parts.startBackground(loadPerson(pubkey));
}

void FeedStore::closePerson()
{
    send({{"viewingPubkey", nullptr}, {"personNotes", nlohmann::json::array()}});
}

void FeedStore::refreshPerson()
{
    if (m_state["viewingPubkey"].is_null())
        return;
    const std::string pubkey = m_state["viewingPubkey"].get<std::string>();
    std::vector<store::EventRecord> rows;
    try {
        // Top-level notes, reposts and channel messages by the author, with replies and deleted
        // ones left out. A failed read gives an empty list.
        rows = m_parts.db.events().where("pubkey", pubkey, [this](const store::EventRecord &row) {
            return (row.kind == nostr::Kind::NOTE || row.kind == nostr::Kind::REPOST ||
                    row.kind == nostr::Kind::CHANNEL_MESSAGE) &&
                   !isReply(row.toEvent()) && !m_indexes.isDeleted(row.id, row.pubkey);
        });
    } catch (const std::exception &) {
    }
    // Newest first, cut to the 80 most recent.
    std::stable_sort(rows.begin(), rows.end(), [](const store::EventRecord &a, const store::EventRecord &b) {
        return a.created_at > b.created_at;
    });
    if (rows.size() > kPersonNotes)
        rows.resize(kPersonNotes);
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    for (const store::EventRecord &row : rows)
        notes.push_back(itemJson(row, true));
    watchAuthors(notes);
    send({{"personNotes", std::move(notes)}});
}

QCoro::Task<> FeedStore::loadPerson(std::string pubkey)
{
    const LifeGuard alive = m_life.guard();
    // The stored notes show before the relay query starts.
    refreshPerson();
    nostr::Filter filter;
    filter.authors = std::vector<std::string>{pubkey};
    filter.kinds = std::vector<int>{nostr::Kind::PROFILE, nostr::Kind::NOTE, nostr::Kind::REPOST};
    filter.limit = int(kPersonNotes);
    std::vector<nostr::Event> found = co_await m_parts.hub.query(filter);
    if (!alive || m_state["viewingPubkey"] != pubkey)
        co_return;
    // Events are ingested eight at a time, with a zero-length sleep between chunks that lets the
    // event loop run; 80 events make ten chunks. The loop stops when the store is gone or another
    // person was opened.
    for (size_t start = 0; start < found.size(); start += kPersonChunk) {
        const size_t end = std::min(found.size(), start + kPersonChunk);
        for (size_t i = start; i < end; ++i)
            ingest(found[i]);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!alive || m_state["viewingPubkey"] != pubkey)
            co_return;
    }
    refreshPerson();
}

// ---- search ----

void FeedStore::setSearch(const std::string &text)
{
    // Local hits are sent at once. The search timer starts (or restarts, on each change) only from
    // three letters on and stops below that.
    send({{"search", text}, {"hits", localHits(text)}});
    if (letterCount(text) >= 3)
        m_searchTimer.start(kSearchDelayMs);
    else
        m_searchTimer.stop();
}

nlohmann::json FeedStore::localHits(const std::string &text)
{
    nlohmann::json hits = nlohmann::json::array();
    // Fewer than two letters give no hits.
    if (letterCount(text) < 2)
        return hits;
    for (const SearchIndex::Hit &hit : m_profileIndex.search(text, kProfileHits)) {
        std::optional<store::ProfileRecord> profile;
        try {
            profile = m_parts.db.profiles().get(hit.id);
        } catch (const std::exception &) {
        }
        if (!profile || m_indexes.isMuted(hit.id))
            continue;
        // The title is the display name, else the name, else the first eight characters of the
        // pubkey.
        std::string title = QString::fromStdString(profile->display_name).trimmed().toStdString();
        if (title.empty())
            title = QString::fromStdString(profile->name).trimmed().toStdString();
        if (title.empty())
            title = hit.id.substr(0, 8);
        hits.push_back({{"type", "profile"},
                        {"pubkey", hit.id},
                        {"title", title},
                        {"snippet", firstChars(profile->about, kSnippetChars)}});
    }
    size_t notes = 0;
    // Asks for 24 hits, so that up to 12 remain after unstored, deleted or muted notes are
    // skipped.
    for (const SearchIndex::Hit &hit : m_noteIndex.search(text, kNoteHits * 2)) {
        if (notes == kNoteHits)
            break;
        const std::optional<store::EventRecord> row = storedNote(hit.id);
        if (!row || m_indexes.isDeleted(row->id, row->pubkey) || m_indexes.isMuted(row->pubkey))
            continue;
        ++notes;
        hits.push_back({{"type", "note"},
                        {"id", row->id},
                        {"pubkey", row->pubkey},
                        {"title", "Note"},
                        {"snippet", firstChars(row->content, kSnippetChars)}});
    }
    return hits;
}

QCoro::Task<> FeedStore::searchRelays(std::string text)
{
    const LifeGuard alive = m_life.guard();
    const std::vector<nostr::Event> found = co_await m_parts.hub.search(text);
    if (!alive)
        co_return;
    for (const nostr::Event &event : found) {
        // Events are ingested even when the search text has since changed.
        if (m_intake.acceptable(event))
            ingest(event);
    }
    // Only the search still on screen gets new hits. The feed is reloaded too, since ingested
    // notes may belong in it.
    if (m_state["search"] != text)
        co_return;
    send({{"hits", localHits(text)}});
    scheduleReload();
}

QCoro::Task<> FeedStore::fetchNote(std::string id)
{
    const LifeGuard alive = m_life.guard();
    nostr::Filter filter;
    filter.ids = std::vector<std::string>{id};
    const std::optional<nostr::Event> found = co_await m_parts.hub.get(filter);
    // Nothing happens when no relay returned the note.
    if (!alive || !found)
        co_return;
    ingest(*found);
}

} // namespace vestrel::social
