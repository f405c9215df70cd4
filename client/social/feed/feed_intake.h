#pragma once
#include "client/common/clock.h"
#include "client/nostr/event.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>

namespace vestrel::store {
class Database;
}

namespace vestrel::social {

class ContactGraph;
class FeedIndexes;
class SearchIndex;
struct Weights;

// What became of an event given to the intake.
enum class IntakeOutcome {
    Dropped,    // muted, refused by the gate, deleted, not acceptable, or of no use here
    HandedOver, // given to the part that owns its kind
    Counted,    // went into an index only (a zap receipt)
    Stored,     // written to the events table (with what indexes it feeds)
    Known,      // already stored
};

// Whoever owns the kinds the feed does not keep itself. Unset hooks drop those events.
struct IntakeHooks {
    std::function<void(const nostr::Event &)> people;     // 0, 3, 30000, 1776, 30078
    std::function<void(const nostr::Event &)> relayLists; // 10002, 10050
    std::function<void(const nostr::Event &)> labels;     // 1985
    std::function<void(const nostr::Event &)> reports;    // 1984
    std::function<void(const nostr::Event &)> media;      // 24242
    std::function<void(const nostr::Event &)> wraps;      // 1059, opened by their owner
    // A reposted note that is not stored (asked for only within the fetch budget).
    std::function<void(const std::string &id)> fetchNote;
    // An author whose stored profile has no picture and no name (asked once per author).
    std::function<void(const std::string &pubkey)> fetchProfile;
    // A note of someone else was stored (for notifications).
    std::function<void(const nostr::Event &)> noteStored;
};

// Bounds what strangers can make us do: at most `perAuthor` times per author and `total` times
// overall in any window of `windowMs` (a minute unless told).
class FetchBudget {
public:
    FetchBudget(int perAuthor = 4, int total = 30, int64_t windowMs = 60'000)
        : m_perAuthor(perAuthor), m_total(total), m_windowMs(windowMs)
    {}
    bool take(const std::string &author, int64_t nowMs);

private:
    int m_perAuthor;
    int m_total;
    int64_t m_windowMs;
    std::deque<std::pair<int64_t, std::string>> m_recent;
};

// The one entry for every public event, whatever brought it: subscriptions, queries, local
// imports and one's own publications. Decides what is kept, scores and stores it, and keeps the
// feed's indexes current. Synchronous: every database access is a short local statement.
class FeedIntake {
public:
    // In any hour, at most this many reactions of one stranger, and of all strangers together,
    // are kept; a stranger's reaction to a note that is not stored is never kept.
    static constexpr int kStrangerReactionsPerAuthor = 20;
    static constexpr int kStrangerReactionsTotal = 300;

    FeedIntake(store::Database &db, ContactGraph &graph, FeedIndexes &indexes, SearchIndex &notes,
               const Weights &weights, const Clock &clock = systemClock());

    void setHooks(IntakeHooks hooks) { m_hooks = std::move(hooks); }
    void setSelf(std::string pubkey) { m_self = std::move(pubkey); }
    const std::string &self() const { return m_self; }

    IntakeOutcome ingest(const nostr::Event &event);

    // One's own, or an event of the network.
    bool acceptable(const nostr::Event &event) const;
    bool isStored(const std::string &id);
    // Puts a note into the search index (content and author).
    void indexNote(const nostr::Event &note);
    // The score of a stored note now, with the current weights.
    double scoreOf(const nostr::Event &event, int64_t seenAtMs);
    // Forgets which authors' profiles were asked for (a new account).
    void reset();

private:
    IntakeOutcome deletion(const nostr::Event &event);
    IntakeOutcome repost(const nostr::Event &event);
    IntakeOutcome reaction(const nostr::Event &event);
    IntakeOutcome zapReceipt(const nostr::Event &event);
    IntakeOutcome note(const nostr::Event &event);
    bool related(const nostr::Event &event);
    void handOver(const std::function<void(const nostr::Event &)> &hook, const nostr::Event &event);
    void store(const nostr::Event &event, double score);

    store::Database &m_db;
    ContactGraph &m_graph;
    FeedIndexes &m_indexes;
    SearchIndex &m_notes;
    const Weights &m_weights;
    const Clock &m_clock;
    IntakeHooks m_hooks;
    std::string m_self;
    FetchBudget m_budget;
    // Reactions of strangers (trust distance 3) to the notes stored here.
    FetchBudget m_strangerReactions{kStrangerReactionsPerAuthor, kStrangerReactionsTotal, 3'600'000};
    std::unordered_set<std::string> m_profileAsked;
};

} // namespace vestrel::social
