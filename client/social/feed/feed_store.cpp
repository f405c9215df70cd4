/*
 * Keeps the feed's state as a JSON object and mirrors every change to a listener through `send`.
 * Events from the live subscription router and the HTTP poll are queued. They are then ingested in
 * time-limited slices inside one database transaction each. After intake, single-shot timers delay
 * feed reloads, count refreshes and resubscriptions so that bursts are merged. `reloadFeed` reads
 * the newest rows, filters and scores them, and attaches the notes that reposts point to. `open`
 * must run for an account before subscribing and loading can do anything, and `forgetAccount`
 * tears that down again. Authors of network events are kept as swarm peers, saved to meta, and
 * used to widen the subscription.
 */
#include "client/social/feed/feed_store.h"

#include "client/common/user_error.h"
#include "client/discovery/relay_routes.h"
#include "client/identity/vault.h"
#include "client/inbox/live_subscriptions.h"
#include "client/nostr/kinds.h"
#include "client/nostr/network_tags.h"
#include "client/nostr/relay_url.h"
#include "client/relays/relay_hub.h"
#include "client/social/social_core.h"
#include "client/store/database.h"
#include "client/store/preference_keys.h"
#include "client/store/preferences.h"

#include <QElapsedTimer>

#include <algorithm>

namespace vestrel::social {

namespace {
// `resubscribe` removes this position from the `feedFilters` result before handing it to the live
// subscription. It therefore depends on the order `feedFilters` returns.
constexpr size_t kWrapFilter = 10;        // the user's gift wraps, eleventh of the live filters
constexpr const char *kInterest = "feed"; // the feed's subscription among the account's
// Caps per kind on rows read by `reloadFeed`. They apply before replies, deleted and hidden notes
// are filtered out, so the shown feed can be shorter than `kFeedSize`.
constexpr size_t kNotesRead = 160;
constexpr size_t kRepostsRead = 60;
constexpr size_t kChannelRead = 30;
} // namespace

FeedStore::FeedStore(FeedParts parts)
    : m_parts(std::move(parts)),
      m_intake(m_parts.db, m_parts.social.graph(), m_indexes, m_noteIndex, m_weights, m_parts.clock)
{
    // Saved weights are merged onto the defaults, so a stored value that is missing, mistyped or
    // out of range cannot leave its bounds.
    m_weights = mergeWeights(Weights{}, m_parts.db.getMeta(kWeightsKey, nlohmann::json::object()));
    m_state = {{"sort", "chrono"},
               {"notes", nlohmann::json::array()},
               {"weights", weightsToJson(m_weights)},
               {"search", ""},
               {"hits", nlohmann::json::array()},
               {"viewingPubkey", nullptr},
               {"personNotes", nlohmann::json::array()},
               {"threadId", nullptr},
               {"threadRoot", nullptr},
               {"threadReplies", nlohmann::json::array()},
               {"threadParent", nullptr},
               {"threadFocus", false},
               {"peers", 0},
               {"publishing", false},
               {"mining", false},
               {"seenAt", 0}};
    // Single-shot, so restarting a timer moves its one pending run later instead of adding
    // another.
    for (QTimer *timer : {&m_sliceTimer, &m_reloadTimer, &m_countsTimer, &m_resubscribeTimer, &m_searchTimer})
        timer->setSingleShot(true);
    m_sliceTimer.callOnTimeout([this] { takeSlice(); });
    // The burst ends here, so the next `scheduleReload` starts counting a new one.
    m_reloadTimer.callOnTimeout([this] {
        m_burstStartMs = -1;
        reloadFeed();
    });
    m_countsTimer.callOnTimeout([this] { refreshCounts(); });
    m_resubscribeTimer.callOnTimeout([this] { resubscribe(); });
    m_searchTimer.callOnTimeout([this] {
        // The text is read when the timer fires, so only the last search typed is sent to relays.
        std::string text = m_state["search"].get<std::string>();
        m_parts.startBackground(searchRelays(std::move(text)));
    });
    // Installs the store's own intake hooks before any outside handler is given.
    setHandOver({});
    // The kinds the feed asks for come here, whichever subscription brings them.
    std::vector<int> kinds;
    // A default audience is used only to learn which kinds the feed asks for. Gift wraps are left
    // out because the inbox handles them.
    for (const nostr::Filter &filter : feedFilters(FeedAudience{}))
        for (int kind : filter.kinds.value_or(std::vector<int>{}))
            if (kind != nostr::Kind::GIFT_WRAP)
                kinds.push_back(kind);
    m_route =
        m_parts.live.router().route(std::move(kinds), [this](const nostr::Event &event) { arrive(event); });
}

FeedStore::~FeedStore()
{
    // The member is cleared before the closer runs, so it cannot be called twice.
    if (m_closeLive)
        std::exchange(m_closeLive, nullptr)();
    if (m_stopPoll)
        std::exchange(m_stopPoll, nullptr)();
}

// Keeps the outside hooks. The `people` and `relayLists` hooks do the store's own work first and
// then forward to them. Profile fetches are collected for `takeSlice` to request in one batch.
void FeedStore::setHandOver(IntakeHooks hooks)
{
    m_handOver = hooks;
    hooks.people = [this](const nostr::Event &event) {
        m_parts.social.ingest(event);
        if (event.kind == nostr::Kind::PROFILE)
            indexProfile(event.pubkey);
        // Migrations and successor commitments also go to whoever watches them.
        if (m_handOver.people)
            m_handOver.people(event);
    };
    hooks.relayLists = [this](const nostr::Event &event) {
        recordRelays(event);
        if (m_handOver.relayLists)
            m_handOver.relayLists(event);
    };
    hooks.fetchNote = [this](const std::string &id) { m_parts.startBackground(fetchNote(id)); };
    hooks.fetchProfile = [this](const std::string &pubkey) { m_profilesWanted.push_back(pubkey); };
    hooks.noteStored = m_handOver.noteStored;
    m_intake.setHooks(std::move(hooks));
}

// Merges the fields into `m_state`, then passes only these fields to the listener.
void FeedStore::send(nlohmann::ordered_json fields)
{
    for (auto &[key, value] : fields.items())
        m_state[key] = value;
    if (m_onFields)
        m_onFields(fields);
}

void FeedStore::toast(const std::string &text, bool ok, const char *key)
{
    if (!m_onEvent)
        return;
    nlohmann::json fields = {{"text", text}, {"kind", ok ? "ok" : "error"}};
    if (key)
        fields["key"] = key;
    m_onEvent("toast", fields);
}

QCoro::Task<> FeedStore::open()
{
    const std::string self = m_parts.vault.getLocalPubkey();
    // Reopening for the same account does nothing. A different account restarts intake, peers and
    // subscriptions.
    if (m_opened && self == m_self)
        co_return;
    m_opened = true;
    m_ready = false;
    m_self = self;
    m_intake.setSelf(self);
    m_intake.reset();
    send({{"seenAt", store::prefs::feedSeen(m_parts.prefs)},
          {"interactions", m_parts.db.getMeta("interactions", 0)}});
    m_swarm.clear();
    m_swarmKnown.clear();
    const nlohmann::json peers = m_parts.db.getMeta("swarm.peers", nlohmann::json::array());
    // Non-string entries are skipped, and duplicates are dropped through `m_swarmKnown`.
    for (const auto &peer : peers.is_array() ? peers : nlohmann::json::array()) {
        if (peer.is_string() && m_swarmKnown.insert(peer.get<std::string>()).second)
            m_swarm.push_back(peer.get<std::string>());
    }
    const LifeGuard alive = m_life.guard();
    co_await rebuild();
    // The store may be destroyed while a coroutine step is suspended. Each resume checks the guard
    // before touching members.
    if (!alive)
        co_return;
    const nlohmann::json purged = m_parts.db.getMeta("purge.at", 0);
    const int64_t purgedAt = purged.is_number() ? purged.get<int64_t>() : 0;
    // A missing "purge.at" reads as 0, so the first open always purges.
    if (m_parts.clock.nowMs() - purgedAt >= kPurgeEveryMs) {
        co_await purge();
        if (!alive)
            co_return;
    }
    reloadFeed();
    resubscribe();
    m_ready = true;
    // Every follow change remakes the subscription and the feed.
    m_parts.social.follows().onAccountRefresh([this, alive] {
        if (!alive)
            return;
        resubscribe();
        scheduleReload();
    });
    // Hiding someone takes their notes out of the feed (the reload reads the mute set again).
    m_parts.social.onMutesChanged([this, alive] {
        if (alive)
            scheduleReload();
    });
}

IntakeOutcome FeedStore::ingest(const nostr::Event &event)
{
    const IntakeOutcome outcome = m_intake.ingest(event);
    afterIntake(event, outcome);
    return outcome;
}

void FeedStore::receive(const nostr::Event &event)
{
    m_incoming.push_back(event);
    // A zero delay runs one slice on the next event-loop turn for all events queued by then.
    if (!m_sliceTimer.isActive())
        m_sliceTimer.start(0);
}

void FeedStore::arrive(const nostr::Event &event)
{
    // Status events go straight to the social core without queuing or intake.
    if (event.kind == nostr::Kind::STATUS)
        m_parts.social.ingest(event);
    else
        receive(event);
}

void FeedStore::takeSlice()
{
    QElapsedTimer spent;
    spent.start();
    try {
        m_parts.db.transaction([&] {
            // Stops at `kSliceMs` even with events left, so the UI thread gets turns. The
            // remaining events wait for the slice restarted below.
            while (!m_incoming.empty() && spent.elapsed() < kSliceMs) {
                const nostr::Event event = std::move(m_incoming.front());
                m_incoming.pop_front();
                ingest(event);
            }
        });
    } catch (const std::exception &) {
        // A failing disk: what was taken is lost for this run, the rest waits for the next slice.
    }
    if (!m_incoming.empty())
        m_sliceTimer.start(0);
    if (!m_profilesWanted.empty())
        m_parts.startBackground(m_parts.social.fetchPeople(std::exchange(m_profilesWanted, {})));
}

void FeedStore::afterIntake(const nostr::Event &event, IntakeOutcome outcome)
{
    // Duplicates and rejected events change nothing.
    if (outcome == IntakeOutcome::Dropped || outcome == IntakeOutcome::Known)
        return;
    switch (event.kind) {
    case nostr::Kind::NOTE:
    case nostr::Kind::DELETION:
    case nostr::Kind::REPOST:
    case nostr::Kind::CHANNEL_MESSAGE:
        scheduleReload();
        break;
    case nostr::Kind::REACTION:
    case nostr::Kind::ZAP_RECEIPT:
        // The timer is not restarted, so counts refresh `kCountsDelayMs` after the first reaction
        // of a burst.
        if (!m_countsTimer.isActive())
            m_countsTimer.start(kCountsDelayMs);
        break;
    default:
        break;
    }
    if (outcome == IntakeOutcome::Stored && nostr::isNetworkEvent(event))
        noteSwarmPeer(event);
}

void FeedStore::noteSwarmPeer(const nostr::Event &event)
{
    // Ignores the user and peers already known.
    if (event.pubkey == m_self || !m_swarmKnown.insert(event.pubkey).second)
        return;
    m_swarm.push_back(event.pubkey);
    // Keeps at most 300 peers, dropping the oldest first. The list is saved on every addition.
    while (m_swarm.size() > 300) {
        m_swarmKnown.erase(m_swarm.front());
        m_swarm.pop_front();
    }
    m_parts.db.setMeta("swarm.peers",
                       nlohmann::json(std::vector<std::string>(m_swarm.begin(), m_swarm.end())));
    // Resubscribes only while a live subscription exists.
    if (!m_resubscribeTimer.isActive() && m_closeLive)
        m_resubscribeTimer.start(kResubscribeDelayMs);
}

void FeedStore::widenPool(const std::vector<std::string> &authors)
{
    // Cleared first, so a store without routes or widening has no gathered authors left for
    // `recordRelays`.
    m_gathered.clear();
    if (!m_parts.routes || !m_parts.widenPool)
        return;
    m_gathered = discovery::unionOf({authors}, discovery::kGatherKeyLimit);
    for (const std::string &relay : m_parts.routes->gatherWriteRelays(m_gathered))
        m_parts.hub.addRelay(relay);
}

void FeedStore::recordRelays(const nostr::Event &event)
{
    if (!m_parts.routes)
        return;
    if (event.kind == nostr::Kind::INBOX_RELAYS) {
        m_parts.routes->recordInboxRelays(event);
        return;
    }
    // A new relay list causes a resubscribe only if it was recorded, a subscription is live, its
    // author is among the gathered authors, and one of the wanted write relays is not yet in the
    // hub.
    if (!m_parts.routes->recordRelayList(event) || !m_closeLive ||
        std::find(m_gathered.begin(), m_gathered.end(), event.pubkey) == m_gathered.end())
        return;
    const std::vector<std::string> working = m_parts.hub.list();
    const auto lacking = [&working](const std::string &relay) {
        // Unacceptable or unparsable addresses never count as missing, so they cannot cause a
        // resubscribe.
        if (!nostr::isAcceptableRelayUrl(relay))
            return false;
        try {
            return std::find(working.begin(), working.end(), nostr::normalizeURL(relay)) == working.end();
        } catch (const std::exception &) {
            return false;
        }
    };
    const std::vector<std::string> wanted = m_parts.routes->gatherWriteRelays(m_gathered);
    if (std::any_of(wanted.begin(), wanted.end(), lacking) && !m_resubscribeTimer.isActive())
        m_resubscribeTimer.start(kResubscribeDelayMs);
}

std::vector<std::string> FeedStore::swarmAuthors()
{
    std::vector<std::string> out;
    // Looks only at the 80 newest peers and skips those already followed. A peer is kept if a
    // network event is among its 8 stored rows. A database error skips that peer.
    const size_t first = m_swarm.size() > 80 ? m_swarm.size() - 80 : 0;
    for (size_t i = first; i < m_swarm.size(); ++i) {
        const std::string &peer = m_swarm[i];
        if (m_parts.social.follows().isFollowed(peer))
            continue;
        try {
            const auto rows = m_parts.db.events().where("pubkey", peer, {}, 8);
            if (std::any_of(rows.begin(), rows.end(), [](const store::EventRecord &row) {
                    return nostr::isNetworkEvent(row.toEvent());
                }))
                out.push_back(peer);
        } catch (const std::exception &) {
        }
    }
    return out;
}

// Weights and sort mode survive. The swarm list is cleared only by the next `open`.
void FeedStore::forgetAccount()
{
    if (m_closeLive)
        std::exchange(m_closeLive, nullptr)();
    if (m_stopPoll)
        std::exchange(m_stopPoll, nullptr)();
    m_incoming.clear();
    m_indexes.clear();
    m_noteIndex.clear();
    m_profileIndex.clear();
    m_intake.reset();
    m_opened = false;
    m_ready = false;
    m_self.clear();
    send({{"notes", nlohmann::json::array()},
          {"hits", nlohmann::json::array()},
          {"search", ""},
          {"viewingPubkey", nullptr},
          {"personNotes", nlohmann::json::array()},
          {"threadId", nullptr},
          {"threadRoot", nullptr},
          {"threadReplies", nlohmann::json::array()},
          {"threadParent", nullptr}});
}

void FeedStore::resubscribe()
{
    // Without an account there is nothing to subscribe to.
    if (m_self.empty())
        return;
    if (m_closeLive)
        std::exchange(m_closeLive, nullptr)();
    if (m_stopPoll)
        std::exchange(m_stopPoll, nullptr)();
    FeedAudience audience;
    audience.self = m_self;
    audience.now = m_parts.clock.nowS();
    // Authors are the user, then follows, then unfollowed swarm peers.
    audience.authors.push_back(m_self);
    for (const std::string &pubkey : m_parts.social.follows().follows())
        audience.authors.push_back(pubkey);
    std::vector<std::string> peers = swarmAuthors();
    audience.authors.insert(audience.authors.end(), peers.begin(), peers.end());
    send({{"peers", peers.size()}});
    widenPool(audience.authors);
    const std::vector<nostr::Filter> filters = feedFilters(audience);
    m_subscribedAtS = audience.now;
    // The user's gift wraps are the inbox's: they reach the chat without passing through here.
    std::vector<nostr::Filter> others = filters;
    others.erase(others.begin() + kWrapFilter);
    m_parts.live.replace(kInterest, std::move(others));
    m_closeLive = [&live = m_parts.live] { live.close(kInterest); };
    const LifeGuard alive = m_life.guard();
    auto arrive = [this, alive](const nostr::Event &event, const std::string &) {
        if (alive)
            this->arrive(event);
    };
    // Uses position 5 of `feedFilters` as the HTTP poll filter, capped at 80 events. This relies
    // on the same fixed order as `kWrapFilter`.
    nostr::Filter poll = filters[5];
    poll.limit = 80;
    m_stopPoll = m_parts.hub.startHttpPoll({poll}, arrive);
}

void FeedStore::scheduleReload()
{
    const int64_t now = m_parts.clock.nowMs();
    if (m_burstStartMs < 0)
        m_burstStartMs = now;
    // Each call pushes the reload back by `kReloadDelayMs`. Once a burst has lasted longer than
    // `kReloadCapMs`, the reload fires at once, so a steady stream cannot postpone it forever.
    m_reloadTimer.start(now - m_burstStartMs > kReloadCapMs ? 0 : kReloadDelayMs);
}

std::optional<store::EventRecord> FeedStore::storedNote(const std::string &id)
{
    // A database error reads as a missing note.
    try {
        return m_parts.db.events().get(id);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Falls back to the note being viewed when it is not stored.
std::optional<store::EventRecord> FeedStore::threadNote(const std::string &id)
{
    if (std::optional<store::EventRecord> row = storedNote(id))
        return row;
    if (m_viewedNote && m_viewedNote->id == id)
        return m_viewedNote;
    return std::nullopt;
}

nlohmann::ordered_json FeedStore::itemJson(const store::EventRecord &row, bool withRepost)
{
    const nostr::Event event = row.toEvent();
    // The user's own notes get distance 0 without asking the graph.
    const int trust = row.pubkey == m_self ? 0 : m_parts.social.graph().distance(row.pubkey);
    ScoreInput input;
    input.distance = trust;
    input.replies = m_indexes.replies(row.id);
    input.zaps = m_indexes.zaps(row.id);
    input.media = hasMedia(event);
    // Scoring and the chrono sort both use the placed time, not the claimed creation time.
    input.createdAt = placedAt(row.created_at, row.seen_at);
    input.now = m_parts.clock.nowS();
    nlohmann::ordered_json item = {{"id", row.id},
                                   {"pubkey", row.pubkey},
                                   {"kind", row.kind},
                                   {"created_at", row.created_at},
                                   {"placed_at", input.createdAt},
                                   {"content", row.content},
                                   {"tags", row.tags},
                                   {"network", nostr::isNetworkEvent(event)},
                                   {"score", feedScore(input, m_weights)},
                                   {"trust", trust},
                                   {"likes", m_indexes.likes(row.id)},
                                   {"liked", m_indexes.liked(row.id, m_self)},
                                   {"replies", input.replies},
                                   {"zaps", input.zaps}};
    if (withRepost && row.kind == nostr::Kind::REPOST) {
        const nlohmann::ordered_json parts = repostParts(row);
        for (const auto &[key, value] : parts.items())
            item[key] = value;
    }
    return item;
}

nlohmann::ordered_json FeedStore::repostParts(const store::EventRecord &row)
{
    const nostr::Event event = row.toEvent();
    const std::optional<nostr::Event> inner = embeddedNote(event);
    // The target is the first `e` tag, else the embedded note's id.
    std::optional<std::string> target = firstETarget(event);
    if (!target && inner)
        target = inner->id;
    nlohmann::ordered_json parts = {{"original", nullptr}, {"quoted", nullptr}, {"originalDeleted", false}};
    if (!target)
        return parts;
    std::optional<store::EventRecord> original = storedNote(*target);
    // An embedded note stands in for a missing stored one only when its id is the target. It takes
    // the repost's arrival time.
    if (!original && inner && inner->id == *target)
        original = store::EventRecord::fromEvent(*inner, 0, row.seen_at);
    if (original && m_indexes.isDeleted(original->id, original->pubkey))
        original.reset();
    if (!original) {
        // Without an embedded note the author is unknown, and deletion is checked by id alone.
        parts["originalDeleted"] =
            m_indexes.isDeleted(*target, inner ? std::optional(inner->pubkey) : std::nullopt);
        return parts;
    }
    parts["original"] = itemJson(*original, false);
    const nostr::Event note = original->toEvent();
    // A reposted reply also carries its root, else its parent, as "quoted", unless that note is
    // deleted or not stored.
    if (isReply(note)) {
        std::optional<std::string> above = rootOf(note);
        if (!above)
            above = parentOf(note);
        if (above) {
            if (const auto quoted = storedNote(*above);
                quoted && !m_indexes.isDeleted(quoted->id, quoted->pubkey))
                parts["quoted"] = itemJson(*quoted, false);
        }
    }
    return parts;
}

void FeedStore::reloadFeed()
{
    // Muting someone changes the rules; the set is small.
    reloadMutes();
    std::vector<store::EventRecord> rows;
    try {
        for (const auto &[kind, count] : {std::pair{nostr::Kind::NOTE, kNotesRead},
                                          {nostr::Kind::REPOST, kRepostsRead},
                                          {nostr::Kind::CHANNEL_MESSAGE, kChannelRead}}) {
            auto some = m_parts.db.events().range("kind+created_at", kind, store::Order::Descending, count);
            rows.insert(rows.end(), std::make_move_iterator(some.begin()),
                        std::make_move_iterator(some.end()));
        }
    } catch (const std::exception &) {
        // On a database error the shown feed stays as it was.
        return;
    }
    nlohmann::json items = nlohmann::json::array();
    std::vector<std::pair<double, nlohmann::ordered_json>> kept;
    const bool edge = m_state["sort"] == "edge";
    for (const store::EventRecord &row : rows) {
        if (m_weights.hidePolitics && matchesPolitics(row.content))
            continue;
        const nostr::Event event = row.toEvent();
        if (isReply(event) || m_indexes.isDeleted(row.id, row.pubkey) ||
            m_indexes.hides(row.pubkey, row.id) || !m_intake.acceptable(event))
            continue;
        nlohmann::ordered_json item = itemJson(row, false);
        // "edge" sorts by score and "chrono" by placed time. The stable sort keeps the database's
        // newest-first order for ties.
        const double key = edge ? item["score"].get<double>() : double(item["placed_at"].get<int64_t>());
        kept.emplace_back(key, std::move(item));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    // Trimming comes before repost parts are built, so only shown reposts are looked up.
    if (kept.size() > kFeedSize)
        kept.resize(kFeedSize);
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    for (auto &[key, item] : kept) {
        if (item["kind"] == nostr::Kind::REPOST) {
            if (const auto row = storedNote(item["id"].get<std::string>())) {
                const nlohmann::ordered_json parts = repostParts(*row);
                for (const auto &[name, value] : parts.items())
                    item[name] = value;
            }
        }
        notes.push_back(std::move(item));
    }
    watchAuthors(notes);
    send({{"notes", std::move(notes)}});
    // An open thread is rebuilt too, so it reflects the same deletions and mutes.
    if (!m_state["threadId"].is_null())
        refreshThread();
}

void FeedStore::watchAuthors(const nlohmann::ordered_json &items)
{
    std::vector<std::string> authors;
    // A `std::function` is needed so the lambda can call itself for "original" and "quoted".
    // Duplicates are removed before watching.
    std::function<void(const nlohmann::ordered_json &)> collect = [&](const nlohmann::ordered_json &item) {
        if (!item.is_object())
            return;
        authors.push_back(item.value("pubkey", std::string()));
        if (item.contains("original"))
            collect(item["original"]);
        if (item.contains("quoted"))
            collect(item["quoted"]);
    };
    for (const auto &item : items)
        collect(item);
    std::sort(authors.begin(), authors.end());
    authors.erase(std::unique(authors.begin(), authors.end()), authors.end());
    if (!authors.empty())
        m_parts.social.watch(authors);
}

void FeedStore::refreshCounts()
{
    // Updates counts on the items already shown, without reading the feed again.
    changeShownNotes([this](nlohmann::ordered_json &item) {
        if (!item.contains("id"))
            return;
        const std::string id = item["id"].get<std::string>();
        item["likes"] = m_indexes.likes(id);
        item["liked"] = m_indexes.liked(id, m_self);
        item["replies"] = m_indexes.replies(id);
        item["zaps"] = m_indexes.zaps(id);
    });
}

void FeedStore::changeShownNotes(const std::function<void(nlohmann::ordered_json &)> &change)
{
    // Walks each item and its "original". The thread root is walked even when null, where it
    // returns at once.
    auto walk = [&](nlohmann::ordered_json &item, auto &self) -> void {
        if (!item.is_object())
            return;
        change(item);
        if (item.contains("original"))
            self(item["original"], self);
    };
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    for (const char *list : {"notes", "personNotes", "threadReplies"}) {
        nlohmann::ordered_json items = m_state[list];
        for (auto &item : items)
            walk(item, walk);
        fields[list] = std::move(items);
    }
    nlohmann::ordered_json root = m_state["threadRoot"];
    walk(root, walk);
    fields["threadRoot"] = std::move(root);
    send(std::move(fields));
}

bool FeedStore::setSort(const std::string &mode)
{
    // An unknown mode leaves the state untouched and returns false.
    if (mode != "chrono" && mode != "edge")
        return false;
    send({{"sort", mode}});
    reloadFeed();
    return true;
}

void FeedStore::setWeights(const nlohmann::json &partial)
{
    m_weights = mergeWeights(m_weights, partial);
    // A failed save is ignored, and the new weights still apply for this session.
    try {
        m_parts.db.setMeta(kWeightsKey, weightsToJson(m_weights));
    } catch (const std::exception &) {
    }
    send({{"weights", weightsToJson(m_weights)}});
    reloadFeed();
}

void FeedStore::markSeen()
{
    // Stored as seconds in a string.
    m_parts.prefs.set(store::prefs::kFeedSeen, std::to_string(m_parts.clock.nowS()));
}

void FeedStore::reloadMutes()
{
    std::unordered_set<std::string> mutes;
    // If the rules cannot be read, the mute set becomes empty.
    try {
        for (const store::MuteRuleRecord &rule : m_parts.db.muteRules().all())
            mutes.insert(rule.target_id);
    } catch (const std::exception &) {
    }
    m_indexes.setMutes(std::move(mutes));
}

void FeedStore::indexProfile(const std::string &pubkey)
{
    std::optional<store::ProfileRecord> profile;
    try {
        profile = m_parts.db.profiles().get(pubkey);
    } catch (const std::exception &) {
    }
    if (!profile)
        return;
    // The searchable text joins name, display name, about and nip05 with spaces.
    m_profileIndex.add(
        pubkey, profile->name + " " + profile->display_name + " " + profile->about + " " + profile->nip05,
        profile->updated_at);
}

} // namespace vestrel::social
