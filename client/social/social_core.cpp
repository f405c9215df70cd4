/*
 * Runs the account's social side: its profile, follow lists, mutes, statuses, and the people shown
 * on the page. `open` must run first for an account. It reads or builds the account's lists,
 * subscribes to new ones, publishes what is missing, and then fetches the followed people.
 * Incoming events from queries and subscriptions pass through `ingest` into the profile store, the
 * follows or the status part. `m_rows` holds the profile rows the page has, keyed by pubkey and
 * including the graph distance, and it is resent whole on each change. `m_life` guards every
 * await, so `forgetAccount` stops pending work from writing into the next account.
 */
#include "client/social/social_core.h"

#include "client/common/hex.h"
#include "client/common/user_error.h"
#include "client/identity/vault.h"
#include "client/nostr/kinds.h"
#include "client/relays/publisher.h"
#include "client/relays/relay_hub.h"
#include "client/social/communities.h"
#include "client/social/names.h"
#include "client/social/profile_content.h"
#include "client/store/database.h"

#include <QCoro/QCoroFuture>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <set>

namespace vestrel::social {

namespace {
// The only message text of the `UserError`s thrown by `updateProfile`.
constexpr const char *kProfileRefused = "profil refusé";
constexpr const char *kDefaultAbout = "sur Vestrel";
// How many people `closePeople` returns, at most.
constexpr size_t kCloseRowSize = 16;

// Example: "  Ana Maria " gives "Ana"; an empty or all-space name gives "".
std::string firstWord(const std::string &name)
{
    const QString text = QString::fromStdString(name).trimmed();
    return text.section(QLatin1Char(' '), 0, 0).toStdString();
}
} // namespace

SocialCore::SocialCore(SocialParts parts)
    : m_parts(std::move(parts)), m_profiles(m_parts.db), m_graph(m_parts.excluded),
      m_follows(m_parts.sealed, m_parts.vault, m_parts.publisher, m_graph, m_parts.clock, m_parts.excluded),
      m_status(m_parts.hub, m_parts.publisher, m_parts.clock)
{
    m_follows.setOnChange([this](const std::vector<std::string> &follows) { publishFollows(follows); });
    // A stored profile refreshes the page only for people who already have a row there.
    m_profiles.setOnStored([this](const std::string &pubkey) {
        if (m_rows.contains(pubkey))
            refreshRow(pubkey);
    });
}

SocialCore::~SocialCore()
{
    if (m_closeOwn)
        std::exchange(m_closeOwn, nullptr)();
}

void SocialCore::sendFields(const nlohmann::ordered_json &fields)
{
    if (m_appFields)
        m_appFields(fields);
}

void SocialCore::refreshRow(const std::string &pubkey)
{
    nlohmann::ordered_json row = m_profiles.pageRow(pubkey);
    // Each row carries the person's current distance in the follow graph, next to the profile
    // fields.
    row["distance"] = m_graph.distance(pubkey);
    m_rows[pubkey] = std::move(row);
    publishProfiles();
}

void SocialCore::publishProfiles()
{
    sendFields({{"profiles", m_rows}});
}

void SocialCore::publishFollows(const std::vector<std::string> &follows)
{
    // The rows: oneself, the followed people and the people on screen.
    nlohmann::ordered_json rows = nlohmann::ordered_json::object();
    auto add = [&](const std::string &pubkey) {
        // An empty key (no account open yet) and repeated keys are skipped.
        if (pubkey.empty() || rows.contains(pubkey))
            return;
        nlohmann::ordered_json row = m_profiles.pageRow(pubkey);
        row["distance"] = m_graph.distance(pubkey);
        rows[pubkey] = std::move(row);
    };
    add(m_self);
    for (const std::string &pubkey : follows)
        add(pubkey);
    for (const std::string &pubkey : m_onScreen)
        add(pubkey);
    m_rows = std::move(rows);
    sendFields({{"follows", follows}, {"profiles", m_rows}});
}

void SocialCore::forgetAccount()
{
    if (m_closeOwn)
        std::exchange(m_closeOwn, nullptr)();
    // Fetches still in flight find their guard gone and store nothing.
    m_life.renew();
    m_opened = false;
    m_self.clear();
    m_onboardingPacks.reset();
    m_onScreen.clear();
    m_fetched.clear();
    m_lastMessageAt.clear();
    m_rows = nlohmann::ordered_json::object();
}

void SocialCore::startOnboarding(std::vector<std::string> packs)
{
    m_onboardingPacks = std::move(packs);
}

QCoro::Task<> SocialCore::open()
{
    const std::string pubkey = m_parts.vault.getLocalPubkey();
    // Opening the same account again does nothing; a different key starts over.
    if (m_opened && pubkey == m_self)
        co_return;
    m_opened = true;
    m_self = pubkey;
    // The page's mute list is cleared for the account being opened.
    sendFields({{"mutes", nlohmann::json::array()}});
    bool republish = m_follows.open(pubkey);
    const LifeGuard alive = m_life.guard();
    if (m_onboardingPacks) {
        // The packs are consumed here, so a later `open` does not run onboarding again.
        const std::vector<std::string> packs = *std::exchange(m_onboardingPacks, std::nullopt);
        // Copies are passed because `communityFollows` takes its arguments by value and `packs` is
        // still needed below.
        std::vector<std::string> picked = packs;
        ExclusionSet excluded = m_parts.excluded;
        const std::vector<std::string> community =
            co_await communityFollows(m_parts.hub, std::move(picked), std::move(excluded));
        if (!alive)
            co_return;
        // Whoever the user followed while the lists were asked for stays followed.
        std::vector<std::string> start = onboardingFollows(packs, community, m_parts.excluded);
        const std::vector<std::string> &already = m_follows.follows();
        start.insert(start.end(), already.begin(), already.end());
        m_follows.replace(start);
        republish = true;
    } else {
        co_await readOwnLists();
        if (!alive)
            co_return;
    }
    subscribeOwnLists();
    // The private list is published when onboarding changed the follows, or when there are follows
    // but `privateAt` is 0.
    if (republish || (!m_follows.follows().empty() && m_follows.privateAt() == 0)) {
        try {
            // A failed publish does not stop the rest of `open`.
            co_await m_follows.publishPrivateList();
        } catch (const std::exception &) {
        }
        if (!alive)
            co_return;
    }
    co_await automaticProfile();
    if (!alive)
        co_return;
    m_follows.accountRefresh();
    std::vector<std::string> followed = m_follows.follows();
    co_await fetchPeople(std::move(followed));
}

QCoro::Task<> SocialCore::readOwnLists()
{
    nostr::Filter filter;
    filter.authors = std::vector<std::string>{m_self};
    filter.kinds = std::vector<int>{nostr::Kind::PROFILE, nostr::Kind::CONTACT_LIST, nostr::Kind::FOLLOW_SET,
                                    nostr::Kind::STATUS};
    const LifeGuard alive = m_life.guard();
    // Own profile, contact list, follow set and status from before the subscription below, which
    // only asks for events from now on.
    std::vector<nostr::Event> found = co_await m_parts.hub.query(filter);
    if (!alive)
        co_return;
    // Oldest first, so each event is ingested after the earlier ones it replaces.
    std::sort(found.begin(), found.end(),
              [](const nostr::Event &a, const nostr::Event &b) { return a.created_at < b.created_at; });
    for (const nostr::Event &event : found)
        ingest(event);
}

void SocialCore::subscribeOwnLists()
{
    // Any previous subscription of own lists is closed first, so at most one is kept in
    // `m_closeOwn`.
    if (m_closeOwn)
        std::exchange(m_closeOwn, nullptr)();
    nostr::Filter filter;
    filter.authors = std::vector<std::string>{m_self};
    filter.kinds = std::vector<int>{nostr::Kind::PROFILE, nostr::Kind::CONTACT_LIST, nostr::Kind::FOLLOW_SET,
                                    nostr::Kind::STATUS};
    filter.since = m_parts.clock.nowS();
    const LifeGuard alive = m_life.guard();
    m_closeOwn =
        m_parts.hub.subscribe({filter}, [this, alive](const nostr::Event &event, const std::string &) {
            if (alive)
                ingest(event);
        });
}

void SocialCore::ingest(const nostr::Event &event)
{
    switch (event.kind) {
    case nostr::Kind::PROFILE:
        m_profiles.ingest(event, m_graph.distance(event.pubkey));
        // The listener is called whether or not the store kept the event.
        if (m_onProfile)
            m_onProfile(event.pubkey);
        break;
    case nostr::Kind::CONTACT_LIST:
        if (m_follows.ingestContactList(event)) {
            // A changed contact list can change every distance, so all rows are recomputed before
            // the page gets them.
            for (auto &[pubkey, row] : m_rows.items())
                row["distance"] = m_graph.distance(pubkey);
            publishProfiles();
        }
        break;
    case nostr::Kind::FOLLOW_SET:
        m_follows.ingestPrivateList(event);
        break;
    case nostr::Kind::STATUS:
        m_status.ingest(event);
        break;
    default:
        break;
    }
}

QCoro::Task<> SocialCore::automaticProfile()
{
    const std::optional<store::ProfileRecord> own = m_profiles.profile(m_self);
    // Nothing is published when the own profile has a picture and at least one of its names is not
    // a default one. Otherwise, the generated name is published with the stored about and picture,
    // or with the defaults.
    if (own && !own->picture.empty() && (!isDefaultName(own->display_name) || !isDefaultName(own->name)))
        co_return;
    std::string about = own && !own->about.empty() ? own->about : kDefaultAbout;
    std::string picture =
        own && !own->picture.empty() ? own->picture : identiconDataUrl(m_self, kProfileIdenticonSize);
    std::string name = generatedName(m_self);
    try {
        co_await publishProfile(std::move(name), std::move(about), std::move(picture));
    } catch (const std::exception &) {
    }
}

QCoro::Task<> SocialCore::publishProfile(std::string name, std::string about, std::string picture)
{
    nostr::EventTemplate profile;
    profile.kind = nostr::Kind::PROFILE;
    profile.content = profileContent(name, about, picture);
    // Relays keep one profile per person and, between two of the same second, not always the
    // later: a new profile is always at least a second newer than the one it replaces.
    const std::optional<store::ProfileRecord> own = m_profiles.profile(m_self);
    // Example: with the clock at 1000 and a stored profile at 1000, the new one gets 1001.
    profile.created_at = std::max(m_parts.clock.nowS(), own ? own->updated_at + 1 : 0);
    Wiped<Bytes32> secret(m_parts.vault.getSecretKey());
    relays::Publisher &publisher = m_parts.publisher;
    const LifeGuard alive = m_life.guard();
    const nostr::Event published = co_await publisher.publishEvent(std::move(profile), *secret, 0);
    if (!alive)
        co_return;
    // The published event is stored at distance 0 right away, so the page shows it without waiting
    // for a relay to send it back.
    m_profiles.ingest(published, 0);
}

QCoro::Task<> SocialCore::updateProfile(std::string name, std::optional<std::string> picture)
{
    const LifeGuard alive = m_life.guard();
    try {
        const QString typed = QString::fromStdString(name).trimmed();
        // An empty or all-space name falls back to the generated one.
        const std::string chosen = typed.isEmpty() ? generatedName(m_self) : typed.toStdString();
        const std::optional<store::ProfileRecord> own = m_profiles.profile(m_self);
        std::string shown = own ? own->picture : std::string();
        // With no picture or an empty one, the stored picture is kept; a new one must be readable
        // and encodable, or the update is refused.
        if (picture && !picture->empty()) {
            const std::optional<QByteArray> bytes = readPictureSource(*picture, m_picked);
            if (!bytes)
                throw UserError(kProfileRefused);
            QByteArray source = *bytes;
            QFuture<std::string> encoding = encodeProfilePictureAsync(std::move(source));
            shown = co_await encoding;
            if (!alive)
                co_return;
            if (shown.empty())
                throw UserError(kProfileRefused);
        }
        // Neither a stored nor a new picture: the identicon is used.
        if (shown.empty())
            shown = identiconDataUrl(m_self, kProfileIdenticonSize);
        std::string about = own && !own->about.empty() ? own->about : kDefaultAbout;
        std::string name = chosen;
        co_await publishProfile(std::move(name), std::move(about), std::move(shown));
    } catch (const UserError &) {
        throw;
    } catch (const std::exception &) {
        // Any other failure, in publishing for instance, reaches the caller as the same refusal.
        throw UserError(kProfileRefused);
    }
}

QCoro::Task<> SocialCore::follow(std::string pubkey)
{
    // Whoever is followed now is shown by name at once, and counts for the distances.
    if (const std::optional<std::string> key = lowerHexKey(pubkey))
        m_parts.startBackground(fetchPeople({*key}));
    co_await m_follows.follow(std::move(pubkey));
}

QCoro::Task<> SocialCore::unfollow(std::string pubkey)
{
    co_await m_follows.unfollow(std::move(pubkey));
}

void SocialCore::mutePerson(const std::string &pubkey)
{
    // Malformed keys and one's own key cannot be muted.
    if (!isHex64(pubkey) || pubkey == m_self)
        return;
    store::MuteRuleRecord rule;
    rule.target_id = pubkey;
    rule.type = "pubkey";
    rule.reason = "silencieux";
    rule.source_list = "local";
    m_parts.db.muteRules().put(rule);
    reloadMutes();
    // A muted person is also taken out of the follows on this side.
    m_follows.removeLocally(pubkey);
    if (m_onMutes)
        m_onMutes();
}

void SocialCore::unmutePerson(const std::string &pubkey)
{
    if (!isHex64(pubkey))
        return;
    m_parts.db.muteRules().remove(pubkey);
    reloadMutes();
    if (m_onMutes)
        m_onMutes();
}

void SocialCore::reloadMutes()
{
    nlohmann::json mutes = nlohmann::json::array();
    try {
        // A read error leaves whatever was gathered so far, possibly nothing, and that is still
        // sent.
        for (const store::MuteRuleRecord &rule : m_parts.db.muteRules().where("type", "pubkey"))
            mutes.push_back(rule.target_id);
    } catch (const std::exception &) {
    }
    sendFields({{"mutes", mutes}});
}

QCoro::Task<> SocialCore::publishStatus(std::string mood, std::string music)
{
    Wiped<Bytes32> secret(m_parts.vault.getSecretKey());
    std::string author = m_self;
    co_await m_status.publish(std::move(mood), std::move(music), std::move(author), *secret);
}

void SocialCore::watch(const std::vector<std::string> &pubkeys)
{
    std::vector<std::string> added;
    for (const std::string &pubkey : pubkeys) {
        // Each valid key moves to the back, so the front holds the people seen longest ago.
        if (!isHex64(pubkey))
            continue;
        const auto known = std::find(m_onScreen.begin(), m_onScreen.end(), pubkey);
        if (known != m_onScreen.end())
            m_onScreen.erase(known);
        m_onScreen.push_back(pubkey);
        if (!m_rows.contains(pubkey))
            added.push_back(pubkey);
    }
    // Trimmed from the front; self and followed people lose their place on screen but keep their
    // rows.
    while (m_onScreen.size() > kMaxOnScreen) {
        const std::string gone = m_onScreen.front();
        m_onScreen.pop_front();
        if (gone != m_self && !m_follows.isFollowed(gone))
            m_rows.erase(gone);
    }
    // Rows are built from what is stored now; the background fetch updates them through
    // `m_onStored` as profiles arrive.
    for (const std::string &pubkey : added) {
        nlohmann::ordered_json row = m_profiles.pageRow(pubkey);
        row["distance"] = m_graph.distance(pubkey);
        m_rows[pubkey] = std::move(row);
    }
    publishProfiles();
    if (!added.empty())
        m_parts.startBackground(fetchPeople(added));
}

QCoro::Task<> SocialCore::fetchPeople(std::vector<std::string> pubkeys, bool retry)
{
    std::vector<std::string> missing;
    for (const std::string &pubkey : pubkeys) {
        // `m_fetched` makes each key fetched once per account, across calls.
        if (isHex64(pubkey) && m_fetched.insert(pubkey).second)
            missing.push_back(pubkey);
    }
    const LifeGuard alive = m_life.guard();
    std::vector<std::string> unanswered;
    for (size_t start = 0; start < missing.size(); start += kFetchBatch) {
        const size_t end = std::min(missing.size(), start + kFetchBatch);
        const std::vector<std::string> batch(missing.begin() + long(start), missing.begin() + long(end));
        nostr::Filter filter;
        filter.authors = batch;
        filter.kinds = std::vector<int>{nostr::Kind::PROFILE, nostr::Kind::CONTACT_LIST};
        // Two events per author, its profile and its contact list: a batch of 3 keys asks for 6.
        filter.limit = int(batch.size() * 2);
        std::vector<nostr::Event> found = co_await m_parts.hub.query(filter);
        if (!alive)
            co_return;
        std::sort(found.begin(), found.end(),
                  [](const nostr::Event &a, const nostr::Event &b) { return a.created_at < b.created_at; });
        std::set<std::string> answered;
        for (const nostr::Event &event : found) {
            if (event.kind == nostr::Kind::PROFILE)
                answered.insert(event.pubkey);
            ingest(event);
        }
        for (const std::string &pubkey : batch)
            if (!answered.contains(pubkey))
                unanswered.push_back(pubkey);
        std::vector<std::string> statuses = batch;
        co_await m_status.fetch(std::move(statuses));
        if (!alive)
            co_return;
    }
    // Keys without a profile are forgotten from `m_fetched`, so a later `watch` or `follow` can
    // ask for them again.
    for (const std::string &pubkey : unanswered)
        m_fetched.erase(pubkey);
    if (!retry || unanswered.empty())
        co_return;
    // Not awaited here: waiting for the session's tasks to settle need not wait for the retry.
    QTimer::singleShot(kFetchRetryMs, [this, alive, unanswered = std::move(unanswered)]() mutable {
        if (alive)
            m_parts.startBackground(fetchPeople(std::move(unanswered), false));
    });
}

void SocialCore::noteConversation(const std::string &peer, int64_t at)
{
    if (!isHex64(peer))
        return;
    // A new key starts at 0; only the latest time is kept.
    int64_t &last = m_lastMessageAt[peer];
    last = std::max(last, at);
}

std::unordered_set<std::string> SocialCore::peopleInUse()
{
    // Everyone the session still shows or talks to: those on screen, self, the follows and every
    // conversation partner.
    std::unordered_set<std::string> people(m_onScreen.begin(), m_onScreen.end());
    if (!m_self.empty())
        people.insert(m_self);
    for (const std::string &pubkey : m_follows.follows())
        people.insert(pubkey);
    for (const auto &[peer, at] : m_lastMessageAt)
        people.insert(peer);
    if (m_conversations.partners)
        for (const auto &[peer, at] : m_conversations.partners())
            people.insert(peer);
    return people;
}

nlohmann::json SocialCore::closePeople()
{
    // Candidates come from messages seen here and from the conversation partners, taking the later
    // time per person; follows without messages get time 0.
    std::map<std::string, int64_t> candidates;
    for (const auto &[peer, at] : m_lastMessageAt)
        candidates[peer] = at;
    if (m_conversations.partners) {
        for (const auto &[peer, at] : m_conversations.partners()) {
            if (!isHex64(peer))
                continue;
            int64_t &last = candidates[peer];
            last = std::max(last, at);
        }
    }
    for (const std::string &pubkey : m_follows.follows())
        candidates.try_emplace(pubkey, 0);
    candidates.erase(m_self);
    if (m_conversations.blocked)
        std::erase_if(candidates, [&](const auto &entry) { return m_conversations.blocked(entry.first); });
    std::vector<std::pair<int64_t, std::string>> ordered;
    for (const auto &[pubkey, at] : candidates) {
        int64_t when = at;
        if (const auto status = m_status.byPubkey().find(pubkey); status != m_status.byPubkey().end()) {
            // A status with a mood or music counts as activity, so it can move a person up.
            if (!status->second.mood.empty() || !status->second.music.empty())
                when = std::max(when, status->second.at);
        }
        ordered.emplace_back(when, pubkey);
    }
    // Most recent first; the stable sort keeps ties in pubkey order, the map's order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    if (ordered.size() > kCloseRowSize)
        ordered.resize(kCloseRowSize);
    nlohmann::json rows = nlohmann::json::array();
    std::vector<std::string> keys;
    for (const auto &[when, pubkey] : ordered) {
        keys.push_back(pubkey);
        const nlohmann::ordered_json row = m_profiles.pageRow(pubkey);
        std::string shown;
        bool ring = false;
        if (const auto status = m_status.byPubkey().find(pubkey); status != m_status.byPubkey().end()) {
            ring = !status->second.mood.empty() || !status->second.music.empty();
            // Music is preferred and gets a note prefix; otherwise the mood is shown, or "" when
            // neither is set.
            shown = !status->second.music.empty() ? "🎵 " + status->second.music : status->second.mood;
        }
        rows.push_back({{"pubkey", pubkey},
                        {"displayName", row["displayName"]},
                        {"firstWord", firstWord(row["displayName"].get<std::string>())},
                        {"picture", row["picture"]},
                        {"status", shown},
                        {"ring", ring}});
    }
    // Statuses of those shown are refreshed in the background; this call returns the rows at once.
    m_parts.startBackground(m_status.fetch(keys));
    return rows;
}

} // namespace vestrel::social
