/*
 * Routes each incoming event by kind. Side kinds go to caller-set hooks. Deletions, reactions, zap
 * receipts and reposts each have their own checks. Notes and similar kinds must pass mutes,
 * deletions, proof of work, trust distance and relation to stored events before they are scored
 * and written to the database. Along the way it updates the shared ContactGraph, FeedIndexes and
 * SearchIndex, and asks hooks to fetch missing notes and profiles, with FetchBudget limiting
 * stranger reactions and note fetches. Read failures count as absent, and write failures lose the
 * event.
 */
#include "client/social/feed/feed_intake.h"

#include "client/nostr/kinds.h"
#include "client/nostr/network_tags.h"
#include "client/nostr/pow.h"
#include "client/social/contact_graph.h"
#include "client/social/feed/feed_indexes.h"
#include "client/social/feed/feed_rules.h"
#include "client/social/feed/search_index.h"
#include "client/social/feed/zap_receipt.h"
#include "client/store/database.h"

namespace vestrel::social {

namespace {
// Ids with at least this many leading zero bits pass the note gate on their own and lift a network
// author's distance.
constexpr int kPowGateBits = 16;

bool noteKind(int kind)
{
    return kind == nostr::Kind::NOTE || kind == nostr::Kind::CHANNEL_MESSAGE;
}

bool keptKind(int kind)
{
    return kind == nostr::Kind::NOTE || kind == nostr::Kind::REPOST || kind == nostr::Kind::CHANNEL_MESSAGE ||
           kind == nostr::Kind::LIVE_CHAT_MESSAGE || kind == nostr::Kind::LIVE_ACTIVITY;
}
} // namespace

// A sliding window, assuming nowMs never goes back: with a 60000 ms window, an entry taken at 1000
// is gone once nowMs reaches 61000. After pruning, a take fails when the window holds m_total
// entries overall or m_perAuthor entries by this author.
bool FetchBudget::take(const std::string &author, int64_t nowMs)
{
    while (!m_recent.empty() && m_recent.front().first <= nowMs - m_windowMs)
        m_recent.pop_front();
    if (int(m_recent.size()) >= m_total)
        return false;
    int byAuthor = 0;
    for (const auto &[at, who] : m_recent)
        byAuthor += who == author ? 1 : 0;
    if (byAuthor >= m_perAuthor)
        return false;
    m_recent.emplace_back(nowMs, author);
    return true;
}

FeedIntake::FeedIntake(store::Database &db, ContactGraph &graph, FeedIndexes &indexes, SearchIndex &notes,
                       const Weights &weights, const Clock &clock)
    : m_db(db), m_graph(graph), m_indexes(indexes), m_notes(notes), m_weights(weights), m_clock(clock)
{}

void FeedIntake::reset()
{
    m_profileAsked.clear();
}

bool FeedIntake::acceptable(const nostr::Event &event) const
{
    // Own events pass while a self key is set; otherwise only network-tagged events do.
    return (!m_self.empty() && event.pubkey == m_self) || nostr::isNetworkEvent(event);
}

bool FeedIntake::isStored(const std::string &id)
{
    try {
        // A failing read counts as not stored, so the event may be stored again or fetched again.
        return m_db.events().rows().get(id).has_value();
    } catch (const std::exception &) {
        return false;
    }
}

void FeedIntake::handOver(const std::function<void(const nostr::Event &)> &hook, const nostr::Event &event)
{
    if (hook)
        hook(event);
}

IntakeOutcome FeedIntake::ingest(const nostr::Event &event)
{
    // Mutes are checked before the switch, so every kind, hooked ones included, is dropped for a
    // muted author or id.
    if (m_indexes.isMuted(event.pubkey) || m_indexes.isMuted(event.id))
        return IntakeOutcome::Dropped;
    switch (event.kind) {
    case nostr::Kind::PROFILE:
    case nostr::Kind::CONTACT_LIST:
    case nostr::Kind::MIGRATION:
    case nostr::Kind::FOLLOW_SET:
    case nostr::Kind::APP_DATA:
        // Handed-over kinds are not stored here; with no hook set they are discarded yet still
        // reported as HandedOver.
        handOver(m_hooks.people, event);
        return IntakeOutcome::HandedOver;
    case nostr::Kind::RELAY_LIST:
    case nostr::Kind::INBOX_RELAYS:
        handOver(m_hooks.relayLists, event);
        return IntakeOutcome::HandedOver;
    case nostr::Kind::LABEL:
        handOver(m_hooks.labels, event);
        return IntakeOutcome::HandedOver;
    case nostr::Kind::REPORT:
        handOver(m_hooks.reports, event);
        return IntakeOutcome::HandedOver;
    case nostr::Kind::MEDIA_FRAGMENT:
        handOver(m_hooks.media, event);
        return IntakeOutcome::HandedOver;
    case nostr::Kind::GIFT_WRAP:
        handOver(m_hooks.wraps, event);
        return IntakeOutcome::HandedOver;
    case nostr::Kind::DELETION:
        return deletion(event);
    case nostr::Kind::REACTION:
        return reaction(event);
    case nostr::Kind::ZAP_RECEIPT:
        return zapReceipt(event);
    case nostr::Kind::CHANNEL_CREATION:
        // Channel creations are stored at score 0 with no duplicate, distance or deletion checks.
        if (!acceptable(event))
            return IntakeOutcome::Dropped;
        store(event, 0);
        return IntakeOutcome::Stored;
    case nostr::Kind::REPOST:
        return repost(event);
    default:
        // Kinds outside keptKind, including any the switch does not name, are dropped.
        return keptKind(event.kind) ? note(event) : IntakeOutcome::Dropped;
    }
}

IntakeOutcome FeedIntake::deletion(const nostr::Event &event)
{
    if (!acceptable(event))
        return IntakeOutcome::Dropped;
    for (const std::string &target : eTargets(event)) {
        std::optional<store::EventRecord> stored;
        try {
            // A failed read leaves `stored` empty, so the target is treated as unknown: the
            // request is recorded but nothing is removed.
            stored = m_db.events().get(target);
        } catch (const std::exception &) {
        }
        // Only the author may take a note back; a stranger's request is noted, never obeyed.
        if (stored && stored->pubkey != event.pubkey)
            continue;
        // For an unknown target the request is filed under the requester, and note() later refuses
        // that id only when its own author made it.
        m_indexes.addDeletion(target, event.pubkey);
        if (stored) {
            // The note leaves the database, the search index and the reply graph; its reactions
            // and zap counts stay in memory.
            m_db.events().remove(target);
            m_notes.remove(target);
            m_indexes.removeNote(target);
        }
    }
    // The deletion itself is stored even when it removed nothing.
    store(event, 0);
    return IntakeOutcome::Stored;
}

IntakeOutcome FeedIntake::reaction(const nostr::Event &event)
{
    if (isStored(event.id))
        return IntakeOutcome::Known;
    // A stranger's reaction needs a stored target and a budget slot; the own key and keys at
    // distance 2 or less skip both.
    if (event.pubkey != m_self && m_graph.distance(event.pubkey) > 2) {
        const std::optional<std::string> target = firstETarget(event);
        if (!target || !isStored(*target) || !m_strangerReactions.take(event.pubkey, m_clock.nowMs()))
            return IntakeOutcome::Dropped;
    }
    // addReaction runs before storing, so a refused older reaction leaves no trace.
    if (!m_indexes.addReaction(event))
        return IntakeOutcome::Dropped; // older than what that person said since
    store(event, 0);
    return IntakeOutcome::Stored;
}

IntakeOutcome FeedIntake::zapReceipt(const nostr::Event &event)
{
    // Counted only under a note stored here, once per zap request, and only when the receipt
    // carries the signed request it answers.
    const std::optional<std::string> target = firstETarget(event);
    // Receipts are counted in memory and never stored. Known means the request was already counted
    // or the note reached its cap.
    if (!target || !isStored(*target))
        return IntakeOutcome::Dropped;
    const std::optional<nostr::Event> request = zapRequestOf(event);
    if (!request)
        return IntakeOutcome::Dropped;
    return m_indexes.addZap(*target, request->id) ? IntakeOutcome::Counted : IntakeOutcome::Known;
}

IntakeOutcome FeedIntake::repost(const nostr::Event &event)
{
    if (isStored(event.id))
        return IntakeOutcome::Known;
    const std::optional<nostr::Event> inner = embeddedNote(event);
    // An embedded note not deleted by its own author goes through ingest as if received, so mutes
    // and gates apply to it. Otherwise a missing target is fetched, charged to the reposter's
    // budget.
    if (inner && !m_indexes.isDeleted(inner->id, inner->pubkey)) {
        ingest(*inner);
    } else if (const std::optional<std::string> target = firstETarget(event)) {
        if (!isStored(*target) && m_hooks.fetchNote && m_budget.take(event.pubkey, m_clock.nowMs()))
            m_hooks.fetchNote(*target);
    }
    // The repost then faces the same gates as a note.
    return note(event);
}

bool FeedIntake::related(const nostr::Event &event)
{
    if (mentions(event, m_self))
        return true;
    if (event.kind == nostr::Kind::REPOST && embeddedNote(event))
        return true;
    const std::optional<std::string> parent = parentOf(event);
    if (parent && isStored(*parent))
        return true;
    const std::optional<std::string> root = rootOf(event);
    // root != parent compares optionals, so a stored root counts even when the event has no
    // parent.
    return root && root != parent && isStored(*root);
}

IntakeOutcome FeedIntake::note(const nostr::Event &event)
{
    if (!acceptable(event) || m_indexes.isDeleted(event.id, event.pubkey))
        return IntakeOutcome::Dropped;
    if (isStored(event.id))
        return IntakeOutcome::Known;
    const int bits = nostr::leadingZeroBits(event.id);
    // The raise lasts until the next recompute, so it lets this author's later reactions and
    // low-work notes through as well.
    if (nostr::isNetworkEvent(event) && bits >= kPowGateBits)
        m_graph.raise(event.pubkey);
    if (!(bits >= kPowGateBits || m_graph.distance(event.pubkey) <= 2 || related(event)))
        return IntakeOutcome::Dropped;
    if (noteKind(event.kind)) {
        m_indexes.addNote(event);
        // Each author is asked for at most once until reset. The ask is made only when the stored
        // profile is missing or has no picture and no names.
        if (m_hooks.fetchProfile && event.pubkey != m_self && m_profileAsked.insert(event.pubkey).second) {
            std::optional<store::ProfileRecord> profile;
            try {
                profile = m_db.profiles().get(event.pubkey);
            } catch (const std::exception &) {
            }
            if (!profile ||
                (profile->picture.empty() && profile->display_name.empty() && profile->name.empty()))
                m_hooks.fetchProfile(event.pubkey);
        }
    }
    const int64_t seenAt = m_clock.nowMs();
    // The score is taken when the note is first stored, from the replies and zaps already known by
    // then.
    store(event, scoreOf(event, seenAt));
    if (noteKind(event.kind)) {
        indexNote(event);
        // noteStored fires only for other people's notes.
        if (event.pubkey != m_self && m_hooks.noteStored)
            m_hooks.noteStored(event);
    }
    return IntakeOutcome::Stored;
}

double FeedIntake::scoreOf(const nostr::Event &event, int64_t seenAtMs)
{
    ScoreInput input;
    input.distance = event.pubkey == m_self ? 0 : m_graph.distance(event.pubkey);
    input.replies = m_indexes.replies(event.id);
    input.zaps = m_indexes.zaps(event.id);
    input.media = hasMedia(event);
    input.createdAt = placedAt(event.created_at, seenAtMs);
    input.now = m_clock.nowS();
    return feedScore(input, m_weights);
}

void FeedIntake::indexNote(const nostr::Event &note)
{
    // The search text is the content followed by the author key, so searching for a pubkey finds
    // that author's notes.
    m_notes.add(note.id, note.content + " " + note.pubkey, note.created_at);
}

void FeedIntake::store(const nostr::Event &event, double score)
{
    try {
        m_db.events().put(store::EventRecord::fromEvent(event, score, m_clock.nowMs()));
    } catch (const std::exception &) {
        // A full or failing disk: the event is lost for this run, as if a relay had not sent it.
    }
}

} // namespace vestrel::social
