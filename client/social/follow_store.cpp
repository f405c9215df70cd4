/*
 * Keeps the account's follow list in memory, mirrors it to sealed meta "follows", and records in
 * the database, under "follows.private_at", the time of the newest private list. Local edits
 * (follow, unfollow, removeLocally, replace) change the memory copy, save it, and notify through
 * changed(). follow and unfollow then publish the encrypted private list and an empty contact
 * list, and refresh the contact graph. Incoming lists go through ingestContactList and
 * ingestPrivateList, which adopt one's own list only under their time rules. open must run first:
 * it sets m_self, and the ingest and refresh paths do nothing while m_self is empty.
 */
#include "client/social/follow_store.h"

#include "client/common/bytes.h"
#include "client/identity/vault.h"
#include "client/nostr/nip44.h"
#include "client/relays/publisher.h"
#include "client/social/contact_graph.h"
#include "client/store/database.h"
#include "client/store/sealed_data.h"

#include <algorithm>

namespace vestrel::social {

namespace {
constexpr const char *kFollowsKey = "follows";
constexpr const char *kPrivateAtKey = "follows.private_at";

// A value that is not an array yields no keys, and entries that are not strings are dropped.
std::vector<std::string> storedList(const nlohmann::json &value)
{
    std::vector<std::string> keys;
    if (!value.is_array())
        return keys;
    for (const auto &entry : value) {
        if (entry.is_string())
            keys.push_back(entry.get<std::string>());
    }
    return keys;
}
} // namespace

FollowStore::FollowStore(store::SealedData &sealed, identity::IdentityVault &vault,
                         relays::Publisher &publisher, ContactGraph &graph, const Clock &clock,
                         ExclusionSet excluded)
    : m_sealed(sealed), m_vault(vault), m_publisher(publisher), m_graph(graph), m_clock(clock),
      m_excluded(std::move(excluded))
{}

FollowStore::~FollowStore() = default;

bool FollowStore::open(const std::string &pubkey)
{
    m_self = pubkey;
    m_graph.setRoot(pubkey);
    std::vector<std::string> stored;
    try {
        // A failed read is swallowed and the account opens with an empty list. That equals
        // `stored`, so nothing is written over the stored value.
        stored = storedList(m_sealed.getMeta(kFollowsKey, nlohmann::json::array()));
    } catch (const std::exception &) {
    }
    m_follows = cleanFollows(stored, m_excluded, m_self);
    // Tells whether cleaning dropped or lower-cased anything. For example, stored ["AA…", "aa…"]
    // becomes ["aa…"]; `cleaned` is then true and the list is saved.
    const bool cleaned = m_follows != stored;
    if (cleaned)
        save();
    changed();
    return cleaned;
}

bool FollowStore::isFollowed(const std::string &pubkey) const
{
    return std::find(m_follows.begin(), m_follows.end(), pubkey) != m_follows.end();
}

int64_t FollowStore::privateAt()
{
    try {
        // Read from the database rather than the sealed meta. A missing value, a non-numeric value
        // and a read error all give 0, which the ingest paths treat as "no private list yet".
        const nlohmann::json value = m_sealed.database().getMeta(kPrivateAtKey, 0);
        return value.is_number() ? value.get<int64_t>() : 0;
    } catch (const std::exception &) {
        return 0;
    }
}

void FollowStore::save()
{
    m_sealed.setMeta(kFollowsKey, m_follows);
}

void FollowStore::feedGraph(int64_t at)
{
    // The graph gets the later of the given time and the last private list time. For example,
    // at=100 with privateAt=150 feeds the set at 150.
    m_graph.accept(m_self, m_follows, std::max(at, privateAt()));
    m_graph.recompute();
}

void FollowStore::changed()
{
    if (m_onChange)
        m_onChange(m_follows);
}

QCoro::Task<> FollowStore::follow(std::string pubkey)
{
    const std::optional<std::string> key = lowerHexKey(pubkey);
    // The key is lower-cased before the comparisons. A key that is blank, is oneself, is already
    // followed or is excluded returns before anything is saved or published.
    if (!key || *key == m_self || isFollowed(*key) || m_excluded.count(*key))
        co_return;
    m_follows.push_back(*key);
    save();
    changed();
    // Taken before the await. If the store is destroyed while publishing, `alive` is false and
    // accountRefresh, which touches members, is skipped.
    const LifeGuard alive = m_life.guard();
    co_await publishPrivateList();
    if (!alive)
        co_return;
    accountRefresh();
}

QCoro::Task<> FollowStore::unfollow(std::string pubkey)
{
    const std::optional<std::string> key = lowerHexKey(pubkey);
    if (!key || !isFollowed(*key))
        co_return;
    m_follows.erase(std::remove(m_follows.begin(), m_follows.end(), *key), m_follows.end());
    save();
    changed();
    const LifeGuard alive = m_life.guard();
    co_await publishPrivateList();
    if (!alive)
        co_return;
    accountRefresh();
}

void FollowStore::removeLocally(const std::string &pubkey)
{
    if (!isFollowed(pubkey))
        return;
    m_follows.erase(std::remove(m_follows.begin(), m_follows.end(), pubkey), m_follows.end());
    save();
    // Fed into the graph at once. unfollow reaches the graph only after publishing, through
    // accountRefresh.
    feedGraph(m_clock.nowS());
    changed();
}

void FollowStore::replace(const std::vector<std::string> &follows)
{
    m_follows = cleanFollows(follows, m_excluded, m_self);
    save();
    feedGraph(m_clock.nowS());
    changed();
}

QCoro::Task<> FollowStore::publishPrivateList()
{
    // The time is taken and kept before the first wait, so that two lists published within the
    // same second get strictly increasing times whatever their order on the network.
    const int64_t listAt = std::max(m_clock.nowS(), privateAt() + 1);
    // Stored before any await, so a second publish started meanwhile reads the raised value. For
    // example, a clock at 100 with a last list at 100 gives 101, and a second call in the same
    // second uses 102.
    m_sealed.database().setMeta(kPrivateAtKey, listAt);
    Wiped<Bytes32> secret(m_vault.getSecretKey());
    nostr::EventTemplate list = privateListTemplate(m_follows, *secret, m_self, listAt);
    // Locals hold the publisher and clock, so the code after a resume does not reach them through
    // `this`.
    relays::Publisher &publisher = m_publisher;
    const Clock &clock = m_clock;
    const LifeGuard alive = m_life.guard();
    co_await publisher.publishEvent(std::move(list), *secret, 0);
    if (!alive)
        co_return;
    // The empty contact list is dated no earlier than the private list it accompanies.
    nostr::EventTemplate contacts = emptyContactListTemplate(std::max(clock.nowS(), listAt));
    co_await publisher.publishEvent(std::move(contacts), *secret, 0);
}

bool FollowStore::ingestContactList(const nostr::Event &event)
{
    if (event.kind != nostr::Kind::CONTACT_LIST || m_self.empty())
        return false;
    // Someone else's list is read up to kMaxOutsideListKeys keys, and the graph's verdict is
    // returned.
    if (event.pubkey != m_self)
        return m_graph.acceptAndRecompute(event.pubkey, listedKeys(event), event.created_at);
    // One's own list is read without a cap. It is adopted only when it names someone and no
    // private list time is recorded; the empty kind 3 this store publishes therefore never clears
    // the follows.
    const std::vector<std::string> keys = listedKeys(event, SIZE_MAX);
    if (keys.empty() || privateAt() != 0)
        return false;
    // The graph decides whether the list is accepted. Only then is m_follows replaced.
    if (!m_graph.acceptAndRecompute(m_self, keys, event.created_at))
        return false;
    m_follows = cleanFollows(keys, m_excluded, m_self);
    save();
    changed();
    return true;
}

bool FollowStore::ingestPrivateList(const nostr::Event &event)
{
    if (event.kind != nostr::Kind::FOLLOW_SET || event.pubkey != m_self || m_self.empty() ||
        event.tagValue("d").value_or("") != kPrivateFollowsId)
        return false;
    const std::optional<Bytes32> secretKey = m_vault.peekSecretKey();
    // Without a secret key the content cannot be decrypted, so the list is ignored.
    if (!secretKey)
        return false;
    Wiped<Bytes32> secret(*secretKey);
    std::optional<std::vector<std::string>> keys;
    try {
        Wiped<Bytes32> conversation(nostr::nip44::getConversationKey(*secret, m_self));
        keys = readPrivateList(event.content, *conversation, m_excluded);
    } catch (const std::exception &) {
        return false;
    }
    // Adopted only when strictly newer than the last published or adopted list. The relay echo of
    // one's own publish carries the same time and is not adopted again.
    if (!keys || event.created_at <= privateAt())
        return false;
    // Recorded first, so later ingests and publishes order themselves after this list.
    m_sealed.database().setMeta(kPrivateAtKey, event.created_at);
    m_follows = cleanFollows(*keys, m_excluded, m_self);
    save();
    m_graph.accept(m_self, m_follows, event.created_at);
    m_graph.recompute();
    changed();
    return true;
}

void FollowStore::accountRefresh()
{
    if (m_self.empty())
        return;
    feedGraph(m_clock.nowS());
    // By index: a listener may register another.
    for (size_t i = 0; i < m_refreshListeners.size(); ++i) {
        // Copied before the call, because a listener that registers another can reallocate the
        // vector and invalidate a reference into it.
        auto listener = m_refreshListeners[i];
        listener();
    }
}

} // namespace vestrel::social
