#pragma once
#include "client/common/async.h"
#include "client/common/clock.h"
#include "client/nostr/event.h"
#include "client/social/follow_list.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vestrel::store {
class SealedData;
}
namespace vestrel::identity {
class IdentityVault;
}
namespace vestrel::relays {
class Publisher;
}

namespace vestrel::social {

class ContactGraph;

// The user's follow list: kept sealed in meta "follows", published only as the private list
// encrypted for oneself (kind 30000 "vestrel-follows") followed by an empty public contact list
// (kind 3), and fed into the contact graph as one's own contact set.
//
// Coroutines guard after each resume: one that outlives the store returns at its next step.
// The publisher it awaits belongs to the account session, which outlives its tasks.
class FollowStore {
public:
    FollowStore(store::SealedData &sealed, identity::IdentityVault &vault, relays::Publisher &publisher,
                ContactGraph &graph, const Clock &clock = systemClock(),
                ExclusionSet excluded = defaultExclusionSet());
    ~FollowStore();
    FollowStore(const FollowStore &) = delete;
    FollowStore &operator=(const FollowStore &) = delete;

    // Account opening: the account becomes the graph's root and the sealed list is read and
    // cleaned (excluded keys, duplicates, blanks). True when cleaning changed the stored list,
    // which is then saved (the caller republishes it).
    bool open(const std::string &pubkey);
    const std::vector<std::string> &follows() const { return m_follows; }
    bool isFollowed(const std::string &pubkey) const;
    // "follows.private_at": the time of the newest private list published or adopted.
    int64_t privateAt();

    // Ignored for blanks and oneself; otherwise saved, published and refreshed.
    QCoro::Task<> follow(std::string pubkey);
    QCoro::Task<> unfollow(std::string pubkey);
    // Takes a person off the list without publishing (a mute): saved, and fed into the contact
    // graph at once so that nothing adds them back from the former contact set.
    void removeLocally(const std::string &pubkey);
    // The whole list at once (onboarding): cleaned, saved and fed into the graph.
    void replace(const std::vector<std::string> &follows);

    // The private list, then the empty public contact list, each no earlier than the one before.
    QCoro::Task<> publishPrivateList();

    // A contact list (kind 3): someone else's goes into the graph; one's own only while no
    // private list was ever published or adopted, and only when it names someone.
    bool ingestContactList(const nostr::Event &event);
    // One's own private list (kind 30000 "vestrel-follows"), adopted when newer than the last.
    bool ingestPrivateList(const nostr::Event &event);

    // The list goes into the graph as one's own contact set now and the distances are
    // recomputed; then every refresh listener runs.
    void accountRefresh();
    void onAccountRefresh(std::function<void()> listener)
    {
        m_refreshListeners.push_back(std::move(listener));
    }
    // Told after every change of the list.
    void setOnChange(std::function<void(const std::vector<std::string> &)> onChange)
    {
        m_onChange = std::move(onChange);
    }

private:
    void save();
    void feedGraph(int64_t at);
    void changed();

    store::SealedData &m_sealed;
    identity::IdentityVault &m_vault;
    relays::Publisher &m_publisher;
    ContactGraph &m_graph;
    const Clock &m_clock;
    ExclusionSet m_excluded;
    std::string m_self;
    std::vector<std::string> m_follows;
    std::vector<std::function<void()>> m_refreshListeners;
    std::function<void(const std::vector<std::string> &)> m_onChange;
    Lifetime m_life;
};

} // namespace vestrel::social
