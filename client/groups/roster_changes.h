#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace vestrel::groups {

// The members that admins added or removed by name, per group, the newest change of each person:
// a control that merely lists the roster (an announcement, an admin's stale copy) adds the people
// it lists but never brings back someone an admin removed, and never removes anyone. Only a later
// addition that names the person brings them back; of an addition and a removal of the same
// second, the removal stands. The changes are kept whatever the order in which controls arrive,
// so every device reaches the same roster.
//
// Bounded: the newest `kPerGroup` people of a group, the `kGroups` groups changed last.
class RosterChanges {
public:
    static constexpr size_t kPerGroup = 256;
    static constexpr size_t kGroups = 512;

    void load(const nlohmann::json &saved);
    nlohmann::json saved() const;
    void clear() { m_groups.clear(); }

    // Records that `pubkey` was added (`in`) or removed at `at`, unless a newer change of that
    // person is known. True when recorded.
    bool note(const std::string &gid, const std::string &pubkey, int64_t at, bool in);
    // True when the newest known change of `pubkey` in the group removed them.
    bool removed(const std::string &gid, const std::string &pubkey) const;

private:
    struct Change {
        int64_t at = 0;
        bool in = false;
    };
    using People = std::map<std::string, Change>;
    static int64_t newest(const People &people);
    void bound(const std::string &gid);

    std::map<std::string, People> m_groups;
};

} // namespace vestrel::groups
