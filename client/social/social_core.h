#pragma once
#include "client/common/async.h"
#include "client/common/clock.h"
#include "client/nostr/event.h"
#include "client/social/contact_graph.h"
#include "client/social/follow_store.h"
#include "client/social/identicon.h"
#include "client/social/profile_picture.h"
#include "client/social/profile_store.h"
#include "client/social/status_store.h"

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace vestrel::store {
class Database;
class SealedData;
} // namespace vestrel::store
namespace vestrel::identity {
class IdentityVault;
}
namespace vestrel::relays {
class Publisher;
class RelayHub;
} // namespace vestrel::relays

namespace vestrel::social {

// What the social stores need of the account: its storage, vault and relays, and where the
// work they start in the background runs (a set whose owner outlives its tasks).
struct SocialParts {
    store::Database &db;
    store::SealedData &sealed;
    identity::IdentityVault &vault;
    relays::RelayHub &hub;
    relays::Publisher &publisher;
    std::function<void(QCoro::Task<>)> startBackground;
    const Clock &clock = systemClock();
    ExclusionSet excluded = defaultExclusionSet();
};

// People around the user: profiles, the follow list, the contact graph and trust distances,
// statuses, and the people the page shows. It fetches, in batches of 40, the profiles, contact
// lists and statuses of the people on screen.
//
// The fields it keeps in `useApp` (`follows`, `profiles`, `mutes`) go out through `onAppFields`.
// `profiles` holds one row per person among oneself, the followed people and the last people
// the page showed (at most kMaxOnScreen), never the whole table.
//
// Coroutines guard after each resume: one that outlives this object returns at its next step.
class SocialCore {
public:
    static constexpr size_t kMaxOnScreen = 200;
    static constexpr size_t kFetchBatch = 40;
    static constexpr int kFetchRetryMs = 4000;

    explicit SocialCore(SocialParts parts);
    ~SocialCore();
    SocialCore(const SocialCore &) = delete;
    SocialCore &operator=(const SocialCore &) = delete;

    ProfileStore &profiles() { return m_profiles; }
    ContactGraph &graph() { return m_graph; }
    FollowStore &follows() { return m_follows; }
    StatusStore &status() { return m_status; }
    IdenticonCache &identicons() { return m_identicons; }
    PickedFiles &pickedFiles() { return m_picked; }

    void onAppFields(std::function<void(const nlohmann::ordered_json &)> listener)
    {
        m_appFields = std::move(listener);
    }

    // Entering the application: the follow list, one's own lists on the relays, the automatic
    // profile, the first private list, the account refresh and the contact lists of the
    // followed people. Runs once per account.
    QCoro::Task<> open();
    // The account is about to be replaced (the kill switch): its own-list subscription closes and
    // everything learnt about it and its people is forgotten; the next open() starts afresh.
    void forgetAccount();
    // Onboarding picked these packs: the next open() starts the follow list from them.
    void startOnboarding(std::vector<std::string> packs);

    // Every public event about people: profiles, contact lists, one's private list, statuses.
    void ingest(const nostr::Event &event);

    QCoro::Task<> follow(std::string pubkey);
    QCoro::Task<> unfollow(std::string pubkey);
    void mutePerson(const std::string &pubkey);
    void unmutePerson(const std::string &pubkey);
    // Someone was hidden or shown again (the feed drops or takes back their notes).
    void onMutesChanged(std::function<void()> listener) { m_onMutes = std::move(listener); }
    // A profile (kind 0) was taken in, whichever way it came (the people on screen, the feed).
    void onProfileStored(std::function<void(const std::string &pubkey)> listener)
    {
        m_onProfile = std::move(listener);
    }
    // Publishes one's profile with this name (the generated one when blank) and, when given,
    // the picture (a data URL or a picked file). Throws UserError "profil refusé".
    QCoro::Task<> updateProfile(std::string name, std::optional<std::string> picture);
    QCoro::Task<> publishStatus(std::string mood, std::string music);

    // The page shows these people: they join `profiles` and what is missing is fetched. A person
    // whose profile no relay answered with is asked for once more kFetchRetryMs later (a relay
    // still connecting, or too slow to answer in time, must not leave a generated name for good).
    void watch(const std::vector<std::string> &pubkeys);
    QCoro::Task<> fetchPeople(std::vector<std::string> pubkeys, bool retry = true);

    // A private message with `peer` at `at` seconds ("Tes proches" orders by it).
    void noteConversation(const std::string &peer, int64_t at);
    // Where "Tes proches" learns whom the user writes with: the direct conversations with the time
    // of their newest line (asked at each use, so that they are there after a restart too) and
    // who is blocked (never shown). Unset, only the messages noted since the start count.
    struct Conversations {
        std::function<std::vector<std::pair<std::string, int64_t>>()> partners;
        std::function<bool(const std::string &)> blocked;
    };
    void setConversations(Conversations conversations) { m_conversations = std::move(conversations); }
    // Up to 16 close people: {pubkey, displayName, firstWord, picture, status, ring}.
    nlohmann::json closePeople();
    // Whose profiles the program is using now: oneself, the followed, the people on screen and
    // the partners of private conversations. A clean-up of stored profiles keeps them.
    std::unordered_set<std::string> peopleInUse();

    std::string displayName(const std::string &pubkey) { return m_profiles.displayName(pubkey); }
    const std::string &self() const { return m_self; }
    bool opened() const { return m_opened; }

private:
    QCoro::Task<> automaticProfile();
    QCoro::Task<> publishProfile(std::string name, std::string about, std::string picture);
    QCoro::Task<> readOwnLists();
    void subscribeOwnLists();
    void refreshRow(const std::string &pubkey);
    void publishFollows(const std::vector<std::string> &follows);
    void publishProfiles();
    void reloadMutes();
    void sendFields(const nlohmann::ordered_json &fields);

    std::function<void(const std::string &)> m_onProfile;
    SocialParts m_parts;
    ProfileStore m_profiles;
    ContactGraph m_graph;
    FollowStore m_follows;
    StatusStore m_status;
    IdenticonCache m_identicons;
    PickedFiles m_picked;
    std::string m_self;
    bool m_opened = false;
    std::optional<std::vector<std::string>> m_onboardingPacks;
    std::deque<std::string> m_onScreen;
    std::set<std::string> m_fetched; // profiles and contact lists asked for in this run
    std::map<std::string, int64_t> m_lastMessageAt;
    Conversations m_conversations;
    nlohmann::ordered_json m_rows = nlohmann::ordered_json::object();
    std::function<void(const nlohmann::ordered_json &)> m_appFields;
    std::function<void()> m_onMutes;
    std::function<void()> m_closeOwn;
    Lifetime m_life;
};

} // namespace vestrel::social
