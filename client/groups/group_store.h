#pragma once
#include "client/common/clock.h"
#include "client/groups/group_rules.h"
#include "client/groups/roster_changes.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::store {
class SealedData;
}

namespace vestrel::groups {

// An "add-member" from someone the user does not follow, waiting for the user's answer.
struct PendingInvitation {
    std::string gid;
    std::string name;
    std::vector<std::string> members; // oneself included
    std::string sender;
    int64_t at = 0;
};

// The groups of the signed-in account: records, pending invitations and the rules by which every
// member's device applies the same signed controls, so that all converge whatever the order in
// which the controls arrive. Records are written sealed through `store::SealedData`; every write
// swallows its error (the memory keeps the change).
//
// State as the page sees it: {"groups":{key:record},"pending":{gid:invitation}}.
class GroupStore {
public:
    using Json = nlohmann::ordered_json;

    // `me` gives the user's own key (empty while unknown). The data must outlive the store.
    GroupStore(store::SealedData &data, std::function<std::string()> me, const Clock &clock = systemClock());

    Json state() const;
    // Called after every change of the state.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    void hydrate();
    void reset();

    // Trusted senders are oneself and whoever the user follows (asked of the follow list at
    // each control, so it is always the current one): their "add-member" makes the group at
    // once, anyone else's makes a pending invitation. Nobody else when never told.
    void setFollows(std::function<bool(const std::string &)> follows) { m_follows = std::move(follows); }
    bool trusted(const std::string &pubkey) const;

    // Makes the record locally (the caller sends the control); its key. Throws UserError for
    // more than 63 other members or a record that cannot be found after writing.
    std::string createGroup(const std::string &name, const std::vector<std::string> &pubkeys);
    void noteSubject(const std::string &key, const std::string &subject, int64_t at);
    bool isAdmin(const std::string &key, const std::string &pubkey = {}) const;
    bool isMember(const std::string &key, const std::string &pubkey) const;
    // Applies a control from `sender` made at `at`; true if anything changed. Roster controls
    // merge: "add-member" adds whom it lists, and a control that names one person (`pubkey`)
    // adds or removes that person alone, whatever its list says, even when it arrives after
    // newer controls. A removal that names nobody (older versions) removes whom its list lacks,
    // and only when it is the newest control.
    bool applyControl(const std::string &sender, const Json &control, int64_t at, bool trusted);
    bool acceptPending(const std::string &gid);
    void declinePending(const std::string &gid);
    void addTopic(const std::string &key, const std::string &topic);
    void forget(const std::string &key);
    // Forgets the group on this device and remembers that the user left it at that time: a later
    // roster announcement of another member does not bring it back, an admin's addition that
    // names the user does.
    void leave(const std::string &key);

    const Group *group(const std::string &key) const;
    const std::map<std::string, Group> &groups() const { return m_groups; }
    const std::map<std::string, PendingInvitation> &pending() const { return m_pending; }
    std::string me() const { return m_me(); }

private:
    bool applyRoster(const std::string &action, const std::string &sender, const Json &control, int64_t at,
                     bool trusted);
    bool applyAdmin(bool on, const std::string &sender, const Json &control, int64_t at);
    bool applyTopic(const std::string &sender, const Json &control, int64_t at);
    // The group a control may change: known, not older than its last control, `sender` an admin.
    Group *governed(const std::string &gid, const std::string &sender, int64_t at);
    void put(Group group);
    void savePending();
    void saveChanges();
    void changed();

    store::SealedData &m_data;
    std::function<std::string()> m_me;
    const Clock &m_clock;
    std::function<void()> m_onChange;
    std::map<std::string, Group> m_groups;
    std::map<std::string, PendingInvitation> m_pending;
    RosterChanges m_changes;
    std::function<bool(const std::string &)> m_follows;
};

std::string groupKey(const std::string &gid);

} // namespace vestrel::groups
