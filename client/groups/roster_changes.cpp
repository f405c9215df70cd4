/*
 * Keeps, for each group id and member key, the newest change, as a time and whether the member was
 * added or removed. note decides which change wins, removed reports the winner, and bound trims
 * the data after each load and each recorded note. load and saved convert to and from the JSON
 * form {gid:{pubkey:[at,in]}}.
 */
#include "client/groups/roster_changes.h"

#include "client/common/hex.h"

#include <algorithm>
#include <vector>

namespace vestrel::groups {

void RosterChanges::load(const nlohmann::json &saved)
{
    // load replaces everything, so a saved value that is not an object leaves the store empty.
    m_groups.clear();
    if (!saved.is_object())
        return;
    for (const auto &[gid, people] : saved.items()) {
        if (!people.is_object())
            continue;
        // Entries whose key is not 64 hex characters, or whose value is not [integer, boolean],
        // are dropped silently.
        for (const auto &[pubkey, change] : people.items())
            if (isHex64(pubkey) && change.is_array() && change.size() == 2 && change[0].is_number_integer() &&
                change[1].is_boolean())
                m_groups[gid][pubkey] = Change{change[0].get<int64_t>(), change[1].get<bool>()};
        // Bounding each group while loading keeps the limits even when the saved data is
        // oversized.
        bound(gid);
    }
}

nlohmann::json RosterChanges::saved() const
{
    nlohmann::json out = nlohmann::json::object();
    for (const auto &[gid, people] : m_groups)
        for (const auto &[pubkey, change] : people)
            out[gid][pubkey] = nlohmann::json::array({change.at, change.in});
    return out;
}

bool RosterChanges::note(const std::string &gid, const std::string &pubkey, int64_t at, bool in)
{
    People &people = m_groups[gid];
    const auto it = people.find(pubkey);
    // Example with a known (100, added): note(100, removed) is recorded, because the removal wins
    // a tie. With a known (100, removed), note(100, added) is refused, and so is a second addition
    // at 100 or any change older than 100.
    if (it != people.end() && (it->second.at > at || (it->second.at == at && (!it->second.in || in))))
        return false;
    people[pubkey] = Change{at, in};
    bound(gid);
    return true;
}

bool RosterChanges::removed(const std::string &gid, const std::string &pubkey) const
{
    const auto group = m_groups.find(gid);
    if (group == m_groups.end())
        return false;
    const auto it = group->second.find(pubkey);
    return it != group->second.end() && !it->second.in;
}

int64_t RosterChanges::newest(const People &people)
{
    // A group with no entries counts as newest 0.
    int64_t at = 0;
    for (const auto &[pubkey, change] : people)
        at = std::max(at, change.at);
    return at;
}

void RosterChanges::bound(const std::string &gid)
{
    const auto group = m_groups.find(gid);
    if (group != m_groups.end() && group->second.size() > kPerGroup) {
        // Sorting pairs of (at, pubkey) puts the oldest changes first, with ties broken by key.
        // Example: 258 people gives 2 erasures.
        std::vector<std::pair<int64_t, std::string>> byAge;
        for (const auto &[pubkey, change] : group->second)
            byAge.emplace_back(change.at, pubkey);
        std::sort(byAge.begin(), byAge.end());
        for (size_t i = 0; i + kPerGroup < byAge.size(); ++i)
            group->second.erase(byAge[i].second);
    }
    // The group whose newest change is the oldest is dropped first, the first in key order on a
    // tie. The group just noted can itself be dropped when all of its changes are older than the
    // others.
    while (m_groups.size() > kGroups) {
        auto oldest = m_groups.begin();
        for (auto it = m_groups.begin(); it != m_groups.end(); ++it)
            if (newest(it->second) < newest(oldest->second))
                oldest = it;
        m_groups.erase(oldest);
    }
}

} // namespace vestrel::groups
