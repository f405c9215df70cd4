/*
 * Turns published follow sets into the follows a new account starts with. communityFollows asks
 * the hub for up to 40 follow sets carrying a network topic. pickCommunityFollows keeps the sets
 * whose `d` is not private and, when packs were picked, names one of them. Both it and
 * onboardingFollows pass the gathered keys through cleanFollows with the exclusion set.
 * builtInFollows returns nothing, so onboardingFollows yields just the cleaned community keys.
 */
#include "client/social/communities.h"

#include "client/nostr/kinds.h"
#include "client/nostr/network_tags.h"
#include "client/relays/relay_hub.h"

namespace vestrel::social {

namespace {
constexpr int kCommunityQueryLimit = 40;
} // namespace

// A linear scan comparing ids; an empty or unknown id returns false.
bool isTopicPack(const std::string &id)
{
    for (const TopicPack &pack : kTopicPacks) {
        if (id == pack.id)
            return true;
    }
    return false;
}

std::vector<std::string> builtInFollows(const std::string &)
{
    return {};
}

std::vector<std::string> pickCommunityFollows(const std::vector<nostr::Event> &lists,
                                              const std::vector<std::string> &packs,
                                              const ExclusionSet &excluded)
{
    std::vector<std::string> keys;
    for (const nostr::Event &list : lists) {
        if (list.kind != nostr::Kind::FOLLOW_SET || !nostr::isNetworkEvent(list))
            continue;
        bool topic = false;
        // A list passes when any one of its `t` tags equals any network topic; once a match is
        // found the `||` keeps it true.
        for (const char *t : kNetworkTopics)
            topic = topic || list.hasTag("t", t);
        if (!topic)
            continue;
        // A list without a `d` tag reads as empty, which skips the pack check below but still
        // faces the private-id check.
        const std::string d = list.tagValue("d").value_or("");
        if (d == kPrivateFollowsId || d == kHandoffFollowsId)
            continue;
        // The pack id is matched as a substring of `d`, so pack "tech" accepts "durnov-tech". An
        // empty pack string matches nothing. With no packs picked, every remaining list counts.
        if (!packs.empty() && !d.empty()) {
            bool named = false;
            for (const std::string &pack : packs)
                named = named || (!pack.empty() && d.find(pack) != std::string::npos);
            if (!named)
                continue;
        }
        for (std::string &key : listedKeys(list))
            keys.push_back(std::move(key));
    }
    // Keys from all accepted lists are gathered in list order, repeats included, and cleaning
    // handles them as one list.
    return cleanFollows(keys, excluded, {});
}

QCoro::Task<std::vector<std::string>> communityFollows(relays::RelayHub &hub, std::vector<std::string> packs,
                                                       ExclusionSet excluded)
{
    nostr::Filter filter;
    filter.kinds = std::vector<int>{nostr::Kind::FOLLOW_SET};
    filter.tags["t"] = std::vector<std::string>(kNetworkTopics.begin(), kNetworkTopics.end());
    filter.limit = kCommunityQueryLimit;
    // This is the only suspension point; after it the code uses only the result and the by-value
    // packs and exclusions.
    const std::vector<nostr::Event> lists = co_await hub.query(filter);
    co_return pickCommunityFollows(lists, packs, excluded);
}

std::vector<std::string> onboardingFollows(const std::vector<std::string> &packs,
                                           const std::vector<std::string> &community,
                                           const ExclusionSet &excluded)
{
    std::vector<std::string> keys;
    for (const std::string &pack : packs) {
        for (std::string &key : builtInFollows(pack))
            keys.push_back(std::move(key));
    }
    keys.insert(keys.end(), community.begin(), community.end());
    return cleanFollows(keys, excluded, {});
}

} // namespace vestrel::social
