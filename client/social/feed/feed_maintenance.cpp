// Keeping the feed's memory and table in shape: the start-up rebuild and the retention purge.
#include "client/nostr/kinds.h"
#include "client/social/feed/feed_store.h"
#include "client/social/social_core.h"
#include "client/store/database.h"

#include <QCoro/QCoroTimer>

#include <unordered_set>

namespace vestrel::social {

namespace {
// Only the 300 newest notes go back into the note search index at start-up; older stored notes
// still reach the feed indexes through the full walk at the end of rebuild, but not the search.
constexpr size_t kRebuildNotes = 300;
// Every profile met stays searchable after a restart (bounded all the same).
constexpr size_t kRebuildProfiles = 5000;
// Rebuild yields after every 64th note (indices 63, 127, 191, ...), and forEachOfKind reads the
// table 500 rows per page and yields between pages, so the event loop keeps running during long
// walks.
constexpr size_t kYieldEvery = 64;
constexpr size_t kPage = 500;
} // namespace

// Walks every stored event of one kind, page by page, handing each row to `each`. Returns false
// only when the owner died during a yield, so callers must stop at once; a database error ends the
// walk early but returns true, and callers go on with the rows already seen.
QCoro::Task<bool> FeedStore::forEachOfKind(int kind, std::function<void(const store::EventRecord &)> each)
{
    const LifeGuard alive = m_life.guard();
    store::Table::Cursor cursor;
    while (!cursor.done) {
        std::vector<store::Row> rows;
        try {
            // wherePage moves the cursor forward and sets `done` after the last page, which is
            // what ends the loop.
            rows = m_parts.db.table("events").wherePage("kind", kind, cursor, kPage);
        } catch (const std::exception &) {
            co_return true;
        }
        for (const store::Row &row : rows) {
            store::EventRecord record;
            store::fromRow(row, record);
            each(record);
        }
        // A zero-length sleep hands control back to the event loop; the owner may be destroyed
        // meanwhile, so `alive` is checked before any member is touched again.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!alive)
            co_return false;
    }
    co_return true;
}

// Empties the in-memory indexes and refills them from the table in a fixed order: mutes, the
// search index for the newest notes, profiles, then deletions, reactions and finally notes and
// channel messages. Any failed read leaves that part empty and goes on; the owner's death stops
// the rebuild.
QCoro::Task<> FeedStore::rebuild()
{
    const LifeGuard alive = m_life.guard();
    m_indexes.clear();
    m_noteIndex.clear();
    m_profileIndex.clear();
    reloadMutes();
    std::vector<store::EventRecord> newest;
    try {
        newest = m_parts.db.events().range("kind+created_at", nostr::Kind::NOTE, store::Order::Descending,
                                           kRebuildNotes);
    } catch (const std::exception &) {
    }
    for (size_t i = 0; i < newest.size(); ++i) {
        if (!m_indexes.isDeleted(newest[i].id, newest[i].pubkey))
            m_intake.indexNote(newest[i].toEvent());
        if (i % kYieldEvery == kYieldEvery - 1) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!alive)
                co_return;
        }
    }
    try {
        for (const store::Row &row :
             m_parts.db.table("profiles").orderBy("updated_at", store::Order::Descending, kRebuildProfiles))
            indexProfile(row.value("pubkey", std::string()));
    } catch (const std::exception &) {
    }
    // Deletions: only the author's request counts for a note still stored.
    std::vector<store::EventRecord> deletions;
    // False means the owner is gone; returning here avoids touching destroyed members.
    if (!co_await forEachOfKind(nostr::Kind::DELETION,
                                [&](const store::EventRecord &row) { deletions.push_back(row); }))
        co_return;
    for (const store::EventRecord &deletion : deletions) {
        for (const std::string &target : eTargets(deletion.toEvent())) {
            const std::optional<store::EventRecord> stored = storedNote(target);
            // A deletion counts when its target is not stored, since no author can be checked
            // then, or when the stored note's author made it. Example: note by A, deletion by B
            // naming it, and it is ignored.
            if (!stored || stored->pubkey == deletion.pubkey)
                m_indexes.addDeletion(target, deletion.pubkey);
        }
    }
    std::vector<nostr::Event> reactions;
    if (!co_await forEachOfKind(nostr::Kind::REACTION,
                                [&](const store::EventRecord &row) { reactions.push_back(row.toEvent()); }))
        co_return;
    // Reactions are applied in the order they were made; stable_sort keeps table order for equal
    // timestamps, so repeated rebuilds give the same result.
    std::stable_sort(reactions.begin(), reactions.end(), [](const nostr::Event &a, const nostr::Event &b) {
        return a.created_at < b.created_at;
    });
    for (const nostr::Event &reaction : reactions)
        m_indexes.addReaction(reaction);
    // Notes and channel messages are both added last, after the deletions and reactions they may
    // be matched against.
    for (const int kind : {nostr::Kind::NOTE, nostr::Kind::CHANNEL_MESSAGE}) {
        if (!co_await forEachOfKind(kind,
                                    [&](const store::EventRecord &row) { m_indexes.addNote(row.toEvent()); }))
            co_return;
    }
}

// Removes stored events that are no longer acceptable, strangers' reactions to events not kept,
// and profiles of people neither known nor in use, then updates memory to match. Returns the
// number of removed events, or 0 when the owner died or the database failed.
QCoro::Task<size_t> FeedStore::purge()
{
    const LifeGuard alive = m_life.guard();
    // `known` starts with oneself and the follows and grows with the author of every kept event,
    // so that author's reactions and profile survive.
    std::unordered_set<std::string> known{m_self};
    for (const std::string &pubkey : m_parts.social.follows().follows())
        known.insert(pubkey);
    std::vector<std::string> gone;
    std::unordered_set<std::string> kept;
    for (const int kind : {nostr::Kind::NOTE, nostr::Kind::REPOST, nostr::Kind::CHANNEL_MESSAGE,
                           nostr::Kind::LIVE_CHAT_MESSAGE, nostr::Kind::LIVE_ACTIVITY}) {
        const bool going = co_await forEachOfKind(kind, [&](const store::EventRecord &row) {
            if (m_intake.acceptable(row.toEvent())) {
                known.insert(row.pubkey);
                kept.insert(row.id);
            } else {
                gone.push_back(row.id);
            }
        });
        if (!going)
            co_return size_t(0);
    }
    std::vector<store::EventRecord> reactions;
    if (!co_await forEachOfKind(nostr::Kind::REACTION,
                                [&](const store::EventRecord &row) { reactions.push_back(row); }))
        co_return size_t(0);
    for (const store::EventRecord &reaction : reactions) {
        if (known.count(reaction.pubkey))
            continue;
        const std::optional<std::string> target = firstETarget(reaction.toEvent());
        // A stranger's reaction stays only if its first `e` target is a kept event. Example:
        // stranger reacts to X; X kept, it stays; X removed or never stored, it goes.
        if (!target || !kept.count(*target))
            gone.push_back(reaction.id);
    }
    std::vector<std::string> strangers;
    // Asked only now, in the same slice as the removal: someone who came on screen (or wrote)
    // while the events were read keeps the profile just fetched for them.
    const std::unordered_set<std::string> inUse = m_parts.social.peopleInUse();
    try {
        for (const store::Row &row : m_parts.db.table("profiles").all()) {
            const std::string pubkey = row.value("pubkey", std::string());
            if (!known.count(pubkey) && !inUse.count(pubkey))
                strangers.push_back(pubkey);
        }
        // Both removals commit together or not at all; on an exception nothing below runs, so the
        // memory indexes still match the table.
        m_parts.db.transaction([&] {
            m_parts.db.events().bulkRemove(gone);
            m_parts.db.profiles().bulkRemove(strangers);
        });
        // Records the time of the last purge that completed.
        m_parts.db.setMeta("purge.at", m_parts.clock.nowMs());
    } catch (const std::exception &) {
        co_return size_t(0);
    }
    // Memory is changed only after the table change committed, keeping index and table in
    // agreement.
    for (const std::string &id : gone) {
        m_noteIndex.remove(id);
        m_indexes.removeNote(id);
    }
    for (const std::string &pubkey : strangers)
        m_profileIndex.remove(pubkey);
    co_return gone.size();
}

} // namespace vestrel::social
