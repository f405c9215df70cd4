#pragma once
#include "client/chat/group_hooks.h"
#include "client/common/async.h"
#include "client/common/bytes.h"
#include "client/common/clock.h"
#include "client/groups/invite_code.h"
#include "client/nostr/event.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::store {
class SealedData;
struct InviteRecord;
} // namespace vestrel::store

namespace vestrel::chat {
class ChatSender;
class ChatStore;
class RumorKeeper;
} // namespace vestrel::chat

namespace vestrel::groups {

class GroupStore;

struct GroupChatDeps {
    GroupStore &groups;
    chat::ChatStore &chat;
    store::SealedData &data;
    std::shared_ptr<chat::ChatSender> sender;
    // The user's secret key, nothing while the vault is locked.
    std::function<std::optional<Bytes32>()> secretKey;
    const Clock &clock = systemClock();
    chat::RumorKeeper *keeper = nullptr;
    TaskSet tasks = {};
};

// The group side of the conversations: the controls the user sends (creating a group, adding
// and removing members, admins, topics, the roster announcement), the controls and messages that
// arrive (as the chat store's group hooks), invitation codes and the join requests they bring.
//
// Every control is applied here first, then wrapped once per other member plus a copy for the
// user's other devices and sent through the outbox in the background; the sends run as tasks of
// the given TaskSet, whose owner keeps the sender alive until they end. The stores must outlive
// this object.
class GroupChat final : public chat::GroupHooks {
public:
    using Json = nlohmann::ordered_json;

    explicit GroupChat(GroupChatDeps deps);

    // chat::GroupHooks
    void control(const messaging::UnwrappedMessage &message) override;
    chat::GroupAdmission admit(const messaging::UnwrappedMessage &message) override;
    std::optional<chat::GroupTarget> target(const std::string &key) const override;

    // The operations of `useChat` on groups; each does nothing unless its conditions hold.
    std::string createGroup(const std::string &name, const std::vector<std::string> &pubkeys);
    void addMember(const std::string &key, const std::string &pubkey);
    void removeMember(const std::string &key, const std::string &pubkey);
    void announceRoster(const std::string &key);
    void setAdmin(const std::string &key, const std::string &pubkey, bool on);
    void createTopic(const std::string &key, const std::string &topic);
    // Leaves on this device only: the conversation is cleared and the group forgotten; nothing is
    // sent, the others keep the user in their rosters.
    void leave(const std::string &key);
    // Accepts a pending invitation and shows the messages that waited for it.
    bool acceptPending(const std::string &gid);

    // Invitations: the code and its secret, or nothing (unknown group, not an admin).
    std::optional<InviteCode> createInvite(const std::string &key);
    std::vector<store::InviteRecord> listInvites(const std::string &gid);
    void revokeInvite(const std::string &secret);
    // Sends a join request to the code's creator. Throws UserError for a malformed code.
    void joinViaInvite(const std::string &code);

private:
    struct Outgoing {
        std::vector<nostr::Event> wraps;
        std::string peer; // whose inbox relays are looked up first
    };
    void admitJoinRequest(const std::string &requester, const Json &control);
    // Applies the control here (unless it is a join request), keeps its rumor and queues its
    // wraps, in one transaction; the wraps to send.
    Outgoing queueControl(const std::vector<std::string> &recipients, const Json &control, bool applyLocally);
    // Wraps the control for `recipients` and the user's own devices and sends it; applied here
    // first unless it is a join request.
    void sendControl(const std::vector<std::string> &recipients, const Json &control,
                     bool applyLocally = true);
    std::string me() const;

    GroupStore &m_groups;
    chat::ChatStore &m_chat;
    store::SealedData &m_data;
    std::shared_ptr<chat::ChatSender> m_sender;
    std::function<std::optional<Bytes32>()> m_secretKey;
    const Clock &m_clock;
    chat::RumorKeeper *m_keeper;
    TaskSet m_tasks;
};

} // namespace vestrel::groups
