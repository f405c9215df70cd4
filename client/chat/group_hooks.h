#pragma once
#include "client/messaging/open_message.h"

#include <optional>
#include <string>
#include <vector>

namespace vestrel::chat {

// Where a group message goes once the chat store's block, clear and duplicate filters let it
// through.
enum class GroupAdmission {
    Accept, // a known group, an author in its roster: stored as any line
    Hold,   // the group is not known yet: the message waits in the orphan buffer
    Drop,   // the author is not a member
};

// Who receives what the user writes in a group.
struct GroupTarget {
    std::string gid;
    std::string name;
    std::vector<std::string> recipients; // every other member
};

// What the group logic tells the chat store. The groups sit above the chat store and hand it
// this object; the chat store keeps no group state of its own besides the orphan buffer.
class GroupHooks {
public:
    virtual ~GroupHooks() = default;
    // A group control of the inbox (already filtered).
    virtual void control(const messaging::UnwrappedMessage &message) = 0;
    // Any other group message from someone else; renames the group on a newer subject.
    virtual GroupAdmission admit(const messaging::UnwrappedMessage &message) = 0;
    // The recipients of a group conversation; nothing for an unknown group.
    virtual std::optional<GroupTarget> target(const std::string &key) const = 0;
};

} // namespace vestrel::chat
