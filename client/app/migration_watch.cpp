/*
 * Tracks account migrations seen from the follower's side, fed once by catchUp on entering the
 * application and afterwards by ingest for each live event. catchUp asks the relays for successor
 * commitments and migrations by the user and the people followed, plus recent migrations that tag
 * the user, and hands them all to ingest with every commitment before any migration. That way
 * noteCommitment has recorded what decideMigration later relies on. An accepted migration either
 * marks the user as the destination, in meta and in the `migrationFrom` field, or becomes an offer
 * in sealed meta, mirrored as `migrationSuggestions`, until followSuccessor or dismissSuccessor
 * consumes it. The hand-off methods decrypt an old account's private follow list and merge it into
 * the current one.
 */
#include "client/app/migration_watch.h"

#include "client/app/account_session.h"
#include "client/app/app_store.h"
#include "client/identity/duress_account.h"
#include "client/identity/vault.h"
#include "client/nostr/nip44.h"
#include "client/relays/relay_hub.h"
#include "client/social/follow_list.h"
#include "client/social/social_core.h"
#include "client/store/database.h"
#include "client/store/sealed_data.h"

#include <QDateTime>

#include <algorithm>

namespace vestrel::app {

namespace {

// Ascending created_at; std::sort is not stable, so events from the same second keep no set order.
bool olderFirst(const nostr::Event &a, const nostr::Event &b)
{
    return a.created_at < b.created_at;
}

} // namespace

MigrationWatch::MigrationWatch(AccountSession &account, social::SocialCore &social, AppStore &app,
                               const Clock &clock)
    : m_account(account), m_social(social), m_app(app), m_clock(clock), m_rules(account.database())
{}

MigrationWatch::~MigrationWatch() = default;

QCoro::Task<> MigrationWatch::catchUp()
{
    // Without a local pubkey nothing is queried.
    const auto me = m_account.vault().peekLocalPubkey();
    if (!me)
        co_return;
    // The user plus each followed key; the query repeats this list for both the migrations and the
    // commitments.
    std::vector<std::string> authors = {*me};
    for (const std::string &key : m_social.follows().follows())
        authors.push_back(key);

    nostr::Filter migrations;
    migrations.kinds = std::vector<int>{nostr::Kind::MIGRATION};
    migrations.authors = authors;
    migrations.limit = kMigrationLimit;
    nostr::Filter commitments;
    commitments.kinds = std::vector<int>{nostr::Kind::APP_DATA};
    commitments.authors = authors;
    commitments.tags["d"] = {identity::kSuccessorId};
    commitments.limit = kCommitmentLimit;
    nostr::Filter naming;
    naming.kinds = std::vector<int>{nostr::Kind::MIGRATION};
    naming.tags["p"] = {*me};
    // The window is 48 h: with nowS 1,000,000, since is 827,200.
    naming.since = m_clock.nowS() - kNamingLookBackS;
    naming.limit = kNamingLimit;

    // Publishes the stored offers again, with malformed entries already filtered out, before any
    // relay answers.
    setSuggestions(suggestions());
    relays::RelayHub &hub = m_account.hub();
    const LifeGuard alive = m_life.guard();
    std::vector<nostr::Event> found = co_await hub.query(commitments);
    if (!alive)
        co_return;
    // Commitments are sorted on their own and placed ahead of every migration.
    std::sort(found.begin(), found.end(), olderFirst);
    std::vector<nostr::Event> moves = co_await hub.query(migrations);
    if (!alive)
        co_return;
    std::vector<nostr::Event> named = co_await hub.query(naming);
    if (!alive)
        co_return;
    // A followed account's migration that tags the user can come back from both queries; both
    // copies reach ingest.
    moves.insert(moves.end(), named.begin(), named.end());
    std::sort(moves.begin(), moves.end(), olderFirst);
    found.insert(found.end(), moves.begin(), moves.end());
    for (nostr::Event &event : found) {
        co_await ingest(std::move(event));
        if (!alive)
            co_return;
    }
}

void MigrationWatch::keep(const nostr::Event &event)
{
    try {
        // Storage errors are swallowed, so a failed write never stops ingestion.
        m_account.database().events().put(store::EventRecord::fromEvent(event, 0, m_clock.nowMs()));
    } catch (const std::exception &) {
    }
}

QCoro::Task<> MigrationWatch::ingest(nostr::Event event)
{
    const int64_t now = m_clock.nowS();
    // Only the accounts the user follows may announce a move, or name the user as where they
    // went: nothing of a stranger is recorded.
    if (!m_social.follows().isFollowed(event.pubkey))
        co_return;
    if (event.kind == nostr::Kind::APP_DATA) {
        // Kept only when the rules accept the commitment.
        if (m_rules.noteCommitment(event, now))
            keep(event);
        co_return;
    }
    if (event.kind != nostr::Kind::MIGRATION)
        co_return;
    const identity::SuccessorRules::Decision decision = m_rules.decideMigration(event, now);
    if (!decision.followed())
        co_return;
    keep(event);
    const std::string author = event.pubkey;
    // An empty key means no unlocked account; the event has already been kept.
    const std::string me = m_account.vault().peekLocalPubkey().value_or("");
    if (me.empty())
        co_return;
    // A migration naming the user records where it came from, replacing any earlier record; a
    // migration from the user to itself is ignored.
    if (decision.successor == me) {
        if (author == me)
            co_return;
        m_account.database().setMeta(identity::kIncomingMigrationKey,
                                     {{"from", author}, {"at", event.created_at}, {"id", event.id}});
        m_app.setFields({{"migrationFrom", author}});
    } else if (!m_social.follows().isFollowed(decision.successor)) {
        nlohmann::json offers = suggestions();
        offers[author] = {{"to", decision.successor}, {"at", event.created_at}, {"id", event.id}};
        setSuggestions(offers);
    }
}

nlohmann::json MigrationWatch::suggestions() const
{
    nlohmann::json stored = m_account.sealedData().getMeta(kSuggestedKey, nlohmann::json::object());
    nlohmann::json kept = nlohmann::json::object();
    if (!stored.is_object())
        return kept;
    // Only entries with a string "to" and an integer "at" survive; setSuggestions depends on both.
    for (const auto &[from, offer] : stored.items())
        if (offer.is_object() && offer.contains("to") && offer["to"].is_string() && offer.contains("at") &&
            offer["at"].is_number_integer())
            kept[from] = offer;
    return kept;
}

void MigrationWatch::setSuggestions(const nlohmann::json &offers)
{
    try {
        // A failed write still updates the state field below.
        m_account.sealedData().setMeta(kSuggestedKey, offers);
    } catch (const std::exception &) {
    }
    // The list follows the object's key order (sorted, with nlohmann::json's default map), not
    // arrival order.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &[from, offer] : offers.items())
        list.push_back(
            {{"from", from}, {"to", offer["to"].get<std::string>()}, {"at", offer["at"].get<int64_t>()}});
    m_app.setFields({{"migrationSuggestions", list}});
}

QCoro::Task<bool> MigrationWatch::followSuccessor(std::string from)
{
    nlohmann::json offers = suggestions();
    if (!offers.contains(from))
        co_return false;
    const std::string successor = offers[from]["to"].get<std::string>();
    // The offer is dropped and published before the follow is awaited.
    offers.erase(from);
    setSuggestions(offers);
    // The old account stays followed beside its successor.
    co_await m_social.follow(successor);
    co_return true;
}

void MigrationWatch::dismissSuccessor(const std::string &from)
{
    nlohmann::json offers = suggestions();
    if (offers.erase(from))
        setSuggestions(offers);
}

QCoro::Task<std::optional<std::vector<std::string>>>
MigrationWatch::previewHandoffFollows(std::string oldPubkey)
{
    // An invalid key yields nothing before any relay is asked.
    const auto old = social::lowerHexKey(oldPubkey);
    if (!old)
        co_return std::nullopt;
    nostr::Filter filter;
    filter.kinds = std::vector<int>{nostr::Kind::FOLLOW_SET};
    filter.authors = std::vector<std::string>{*old};
    filter.tags["d"] = {identity::kHandoffId};
    filter.limit = 1;
    const LifeGuard alive = m_life.guard();
    const std::optional<nostr::Event> handoff = co_await m_account.hub().get(filter);
    if (!alive || !handoff)
        co_return std::nullopt;
    const auto secret = m_account.vault().peekSecretKey();
    if (!secret)
        co_return std::nullopt;
    std::optional<std::vector<std::string>> keys;
    try {
        Wiped<Bytes32> sec(*secret);
        // The NIP-44 conversation key between the current secret and the old pubkey; any
        // decryption error becomes nothing.
        Wiped<Bytes32> conversation(nostr::nip44::getConversationKey(*sec, *old));
        keys = social::readPrivateList(handoff->content, *conversation, social::defaultExclusionSet());
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    if (!keys)
        co_return std::nullopt;
    // Filtered through the default exclusion set and the user's own key; an empty result counts as
    // no hand-off.
    std::vector<std::string> clean = social::cleanFollows(*keys, social::defaultExclusionSet(),
                                                          m_account.vault().peekLocalPubkey().value_or(""));
    if (clean.empty())
        co_return std::nullopt;
    co_return clean;
}

QCoro::Task<int> MigrationWatch::applyHandoffFollows(std::vector<std::string> keys)
{
    social::FollowStore &follows = m_social.follows();
    std::vector<std::string> merged = follows.follows();
    // Keys that do not normalise are dropped.
    for (const std::string &key : keys)
        if (const auto clean = social::lowerHexKey(key))
            merged.push_back(*clean);
    const size_t before = follows.follows().size();
    follows.replace(merged);
    const int count = int(follows.follows().size());
    // When replace leaves the size unchanged, nothing is refreshed or published. Example: 10
    // follows and 3 keys, 2 already followed, give 11, which is published.
    if (size_t(count) == before)
        co_return count;
    follows.accountRefresh();
    const LifeGuard alive = m_life.guard();
    co_await follows.publishPrivateList();
    if (!alive)
        co_return count;
    co_return count;
}

} // namespace vestrel::app
