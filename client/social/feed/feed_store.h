#pragma once
#include "client/common/async.h"
#include "client/common/clock.h"
#include "client/inbox/event_router.h"
#include "client/nostr/event.h"
#include "client/nostr/filter.h"
#include "client/social/feed/feed_indexes.h"
#include "client/social/feed/feed_intake.h"
#include "client/social/feed/feed_rules.h"
#include "client/social/feed/search_index.h"
#include "client/store/records.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vestrel::store {
class Database;
class Preferences;
} // namespace vestrel::store
namespace vestrel::identity {
class IdentityVault;
}
namespace vestrel::relays {
class Publisher;
class RelayHub;
} // namespace vestrel::relays
namespace vestrel::nostr {
class PowMiner;
}
namespace vestrel::discovery {
class RelayRoutes;
}
namespace vestrel::inbox {
class LiveSubscriptions;
}

namespace vestrel::social {

class SocialCore;

struct FeedParts {
    store::Database &db;
    store::Preferences &prefs;
    identity::IdentityVault &vault;
    relays::RelayHub &hub;
    relays::Publisher &publisher;
    // The account's live subscriptions: the feed's filters are one interest there, and the kinds
    // it reads come to it through their router.
    inbox::LiveSubscriptions &live;
    SocialCore &social;
    std::function<void(QCoro::Task<>)> startBackground;
    const Clock &clock = systemClock();
    nostr::PowMiner *miner = nullptr; // the application's shared miner when null
    // Where relay lists seen by the feed are recorded, and where the user's inbox relays and the
    // authors' write relays (where they publish) are looked up. Without it the subscription uses
    // the working list only.
    discovery::RelayRoutes *routes = nullptr;
    // The write relays of the first authors join the working list (off when the relays were given
    // explicitly).
    bool widenPool = true;
};

// What the live subscription asks for, built from who matters now.
struct FeedAudience {
    std::string self;
    std::vector<std::string> authors; // oneself, the follows and the swarm peers
    std::vector<std::string> moderators;
    int64_t now = 0;
};
// The sixteen filters of the account's live subscriptions, in their fixed order: the feed asks for
// all but the user's gift wraps (the eleventh), which the inbox subscription asks for.
std::vector<nostr::Filter> feedFilters(const FeedAudience &audience);

// The public feed (the feed fields of `useApp`): the intake and its indexes, the live
// subscription, the ranked and chronological feed, threads, the person view, search, and the
// user's own notes, replies, reposts, reactions and deletions.
//
// State fields (sent through onFields as they change): `sort`, `notes`, `weights`, `search`,
// `hits`, `viewingPubkey`, `personNotes`, `threadId`, `threadRoot`, `threadReplies`,
// `threadParent`, `threadFocus`, `peers`, `publishing`, `mining`, `seenAt`, `interactions`.
// The authors shown go to `profiles` through SocialCore::watch.
//
// Coroutines guard after each resume: one that outlives this store returns at its next step.
// The hub, publisher and live subscriptions belong to the account session, which outlives its
// tasks; the route of the feed's kinds is a member and ends with the store.
class FeedStore {
public:
    static constexpr size_t kFeedSize = 60;
    static constexpr int kReloadDelayMs = 400;
    static constexpr int kReloadCapMs = 1200;
    static constexpr int kCountsDelayMs = 160;
    static constexpr int kResubscribeDelayMs = 800;
    static constexpr int kSearchDelayMs = 420;
    static constexpr int kSliceMs = 8;
    static constexpr int64_t kPurgeEveryMs = 30 * 60 * 1000;

    explicit FeedStore(FeedParts parts);
    ~FeedStore();
    FeedStore(const FeedStore &) = delete;
    FeedStore &operator=(const FeedStore &) = delete;

    void onFields(std::function<void(const nlohmann::ordered_json &)> listener)
    {
        m_onFields = std::move(listener);
    }
    // Named events for the page ("toast").
    void onEvent(std::function<void(const std::string &, const nlohmann::json &)> listener)
    {
        m_onEvent = std::move(listener);
    }
    // Labels, reports, relay lists and media chunks for their owners.
    void setHandOver(IntakeHooks hooks);

    const nlohmann::ordered_json &state() const { return m_state; }

    // Entering the application: rebuilds the indexes, purges old strangers' events (at most every
    // 30 minutes), loads the feed and opens the live subscription. Once per account.
    QCoro::Task<> open();
    // The last `open` ended: the indexes are built, the feed loaded and the subscription opened.
    bool ready() const { return m_ready; }
    // The live subscription and HTTP poll, replaced (never added to).
    void resubscribe();
    // The account is going away: the subscription and poll close, waiting events and every index
    // and list on screen are dropped, and the next `open` starts afresh.
    void forgetAccount();

    // The one entry for every public event (subscriptions, queries, imports, own publications).
    IntakeOutcome ingest(const nostr::Event &event);
    // Events from relays wait here and are taken in slices that leave the event loop free.
    void receive(const nostr::Event &event);

    void reloadFeed();
    // A reload soon: bursts of requests coalesce (400 ms, at most 1,200 ms postponed).
    void scheduleReload();
    bool setSort(const std::string &mode);
    void setWeights(const nlohmann::json &partial);
    void setSearch(const std::string &text);
    void openPerson(const std::string &pubkey);
    void closePerson();
    QCoro::Task<> openThread(std::string id, std::string mode, std::optional<std::string> parent);
    void closeThread();
    void setThreadParent(const std::optional<std::string> &parent);
    // The feed was left or the window hidden: the seen marker moves to now.
    void markSeen();

    // The note's id (empty for a blank text); throws UserError when it could not be made.
    QCoro::Task<std::string> publishNote(std::string text, nostr::Tags tags);
    QCoro::Task<> replyTo(std::string text);
    QCoro::Task<> repost(std::string id, std::string pubkey);
    QCoro::Task<> react(std::string id, std::string pubkey);
    QCoro::Task<> deleteNote(std::string id);

    // Search hits now: up to 8 profiles then up to 12 notes ({type, id|pubkey, title, snippet}).
    nlohmann::json localHits(const std::string &text);
    // Stored events of strangers that nobody around us wrote, the reactions to them and their
    // profiles go. Returns how many events were removed.
    QCoro::Task<size_t> purge();
    // The indexes from the stored events (notes, profiles, deletions, reactions, reply graph, mutes).
    QCoro::Task<> rebuild();
    void reloadMutes();

    FeedIndexes &indexes() { return m_indexes; }
    SearchIndex &noteIndex() { return m_noteIndex; }
    SearchIndex &profileIndex() { return m_profileIndex; }
    // The stored profile of `pubkey` joins the profile search (again, when it changed).
    void indexProfile(const std::string &pubkey);
    FeedIntake &intake() { return m_intake; }
    const Weights &weights() const { return m_weights; }

private:
    void send(nlohmann::ordered_json fields);
    // Applies `change` to every note on screen (and the notes they repost), then sends the lists.
    void changeShownNotes(const std::function<void(nlohmann::ordered_json &)> &change);
    // `key` names the text in the page's catalogues, which says it in the page's language.
    void toast(const std::string &text, bool ok, const char *key = nullptr);
    void afterIntake(const nostr::Event &event, IntakeOutcome outcome);
    // An event of the live subscriptions or the HTTP poll: statuses to the people, the rest to
    // the slices of the intake.
    void arrive(const nostr::Event &event);
    void takeSlice();
    void noteSwarmPeer(const nostr::Event &event);
    // A relay list (kind 10002 or 10050) goes to the routes; one that names a write relay the
    // working list lacks, of an author whose relays are gathered, remakes the subscription soon.
    void recordRelays(const nostr::Event &event);
    // The write relays of the first authors join the working list.
    void widenPool(const std::vector<std::string> &authors);
    std::vector<std::string> swarmAuthors();
    nlohmann::ordered_json itemJson(const store::EventRecord &row, bool withRepost);
    nlohmann::ordered_json repostParts(const store::EventRecord &row);
    std::optional<store::EventRecord> storedNote(const std::string &id);
    // The stored note, or the note opened in the thread view when the trust gate did not keep it.
    std::optional<store::EventRecord> threadNote(const std::string &id);
    void refreshCounts();
    void refreshThread();
    void refreshPerson();
    void watchAuthors(const nlohmann::ordered_json &items);
    void flipLike(const std::string &id);
    void dropEverywhere(const std::string &id);
    void countInteraction();
    QCoro::Task<nostr::Event> publish(nostr::EventTemplate tmpl, int bits);
    QCoro::Task<> fetchNote(std::string id);
    QCoro::Task<> searchRelays(std::string text);
    QCoro::Task<> loadPerson(std::string pubkey);
    // Every stored event of a kind, a page at a time with the event loop free between pages;
    // false when the store went away meanwhile.
    QCoro::Task<bool> forEachOfKind(int kind, std::function<void(const store::EventRecord &)> each);

    FeedParts m_parts;
    Weights m_weights;
    FeedIndexes m_indexes;
    SearchIndex m_noteIndex;
    SearchIndex m_profileIndex;
    FeedIntake m_intake;
    IntakeHooks m_handOver;
    std::string m_self;
    bool m_opened = false;
    bool m_ready = false;
    nlohmann::ordered_json m_state;
    std::deque<nostr::Event> m_incoming;
    QTimer m_sliceTimer;
    QTimer m_reloadTimer;
    int64_t m_burstStartMs = -1;
    QTimer m_countsTimer;
    QTimer m_resubscribeTimer;
    QTimer m_searchTimer;
    std::function<void()> m_closeLive;
    std::function<void()> m_stopPoll;
    std::vector<std::string> m_gathered; // authors whose write relays the last subscription gathered
    std::deque<std::string> m_swarm;
    std::set<std::string> m_swarmKnown;
    std::vector<std::string> m_profilesWanted;
    std::set<std::string> m_reacting;
    // The note the user opened in the thread view, fetched for it although intake did not keep it
    // (a stranger's note met inside a repost): in memory for that view only.
    std::optional<store::EventRecord> m_viewedNote;
    int64_t m_subscribedAtS = 0;
    std::function<void(const nlohmann::ordered_json &)> m_onFields;
    std::function<void(const std::string &, const nlohmann::json &)> m_onEvent;
    Lifetime m_life;
    // Last: ended first, so no event arrives while the rest goes.
    inbox::Route m_route;
};

} // namespace vestrel::social
