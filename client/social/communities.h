#pragma once
#include "client/nostr/event.h"
#include "client/social/follow_list.h"

#include <QCoro/QCoroTask>

#include <array>
#include <string>
#include <vector>

namespace vestrel::relays {
class RelayHub;
}

namespace vestrel::social {

// A topic pack offered at onboarding.
struct TopicPack {
    const char *id;
    const char *tag;
    const char *title;
    const char *description;
};

inline constexpr std::array<TopicPack, 5> kTopicPacks = {{
    {"actu", "durnov-actu", "Actu", "Enquêtes, géopolitique, faits vérifiés"},
    {"tech", "durnov-tech", "Tech & libertés", "Outils pour rester libre en ligne"},
    {"debats", "durnov-debats", "Débats", "Les idées qui dérangent, discutées"},
    {"humour", "durnov-humour", "Humour", "Satire, absurde, second degré"},
    {"culture", "durnov-culture", "Culture", "Textes longs, images, vie quotidienne"},
}};
// Exactly this many packs are picked at onboarding.
inline constexpr size_t kPickedPacks = 2;

// The `t` values that mark the network's public events, this one's and its siblings'.
inline constexpr std::array<const char *, 4> kNetworkTopics = {"vestrel", "durnovell", "osmire",
                                                               "osmire.net"};

bool isTopicPack(const std::string &id);
// Each pack's own follow list; empty in this version.
std::vector<std::string> builtInFollows(const std::string &packId);

// The people named by community lists (kind 30000 network events with a topic tag) for the
// picked packs: a list counts when its `d` is not one of the private ones and, when packs were
// picked and the `d` is not empty, holds one of their ids. Cleaned like every follow list.
std::vector<std::string> pickCommunityFollows(const std::vector<nostr::Event> &lists,
                                              const std::vector<std::string> &packs,
                                              const ExclusionSet &excluded = defaultExclusionSet());

// Queries the relays (kind 30000 with a network topic, limit 40); empty when that fails.
//
// Lifetime: the hub must outlive the call (it belongs to the account session, which outlives its
// tasks); nothing else is held across the one resume.
QCoro::Task<std::vector<std::string>> communityFollows(relays::RelayHub &hub, std::vector<std::string> packs,
                                                       ExclusionSet excluded = defaultExclusionSet());

// The follows a new account starts with: the packs' own lists with the community follows.
std::vector<std::string> onboardingFollows(const std::vector<std::string> &packs,
                                           const std::vector<std::string> &community,
                                           const ExclusionSet &excluded = defaultExclusionSet());

} // namespace vestrel::social
