/*
 * Links the group store, the chat store and the sender for group conversations. Arriving messages
 * are classified: control messages update the group or ask to join, and chat messages are held,
 * dropped or accepted by membership. The user's admin actions become control rumors. Every
 * outgoing control passes through queueControl, which in one database transaction applies it
 * locally when asked, keeps it and queues its gift wraps. sendControl then starts the sending as a
 * task. Control messages that carry a member list put the user first. Storage errors on invitation
 * rows are swallowed.
 */
#include "client/groups/group_chat.h"

#include "client/chat/chat_sender.h"
#include "client/chat/chat_store.h"
#include "client/chat/rumor_keeper.h"
#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/common/user_error.h"
#include "client/groups/group_store.h"
#include "client/messaging/rumor_builder.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"
#include "client/store/database.h"
#include "client/store/sealed_data.h"
#include "client/store/sealing.h"

namespace vestrel::groups {

namespace {

std::string stringField(const nlohmann::ordered_json &object, const char *name)
{
    const auto it = object.find(name);
    // A missing or non-string field gives an empty string, so callers test emptiness instead of
    // presence.
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> with(std::vector<std::string> keys, const std::string &key)
{
    // The key is appended only when absent, so the order is kept.
    if (!contains(keys, key))
        keys.push_back(key);
    return keys;
}

std::vector<std::string> withoutKey(std::vector<std::string> keys, const std::string &key)
{
    // Erase-remove drops every copy of the key.
    keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
    return keys;
}

} // namespace

GroupChat::GroupChat(GroupChatDeps deps)
    : m_groups(deps.groups), m_chat(deps.chat), m_data(deps.data), m_sender(std::move(deps.sender)),
      m_secretKey(std::move(deps.secretKey)), m_clock(deps.clock), m_keeper(deps.keeper), m_tasks(deps.tasks)
{}

std::string GroupChat::me() const
{
    return m_groups.me();
}

// ---- arriving ----

void GroupChat::control(const messaging::UnwrappedMessage &message)
{
    if (!message.cls.control)
        return;
    const Json &control = *message.cls.control;
    const std::string action = stringField(control, "action");
    const std::string &author = message.rumor.pubkey;
    // Join requests bypass applyControl. A request the user sent is ignored; others go to
    // admission, which checks the invitation.
    if (action == "join-request") {
        if (!message.mine)
            admitJoinRequest(author, control);
        return;
    }
    const bool applied =
        m_groups.applyControl(author, control, message.rumor.created_at, m_groups.trusted(author));
    // A roster change can make held messages of that group admissible, so they are flushed.
    if (applied && (action == "add-member" || action == "remove-member"))
        m_chat.flushOrphanGroup(groupKey(stringField(control, "gid")));
}

chat::GroupAdmission GroupChat::admit(const messaging::UnwrappedMessage &message)
{
    const std::string &key = message.peer;
    // An unknown group holds the message for later; a known group drops a message from a
    // non-member.
    if (!m_groups.group(key))
        return chat::GroupAdmission::Hold;
    if (!m_groups.isMember(key, message.rumor.pubkey))
        return chat::GroupAdmission::Drop;
    if (message.cls.subject)
        m_groups.noteSubject(key, *message.cls.subject, message.rumor.created_at);
    return chat::GroupAdmission::Accept;
}

std::optional<chat::GroupTarget> GroupChat::target(const std::string &key) const
{
    const Group *group = m_groups.group(key);
    if (!group)
        return std::nullopt;
    return chat::GroupTarget{group->gid, group->name, recipients(*group, me())};
}

// ---- sending controls ----

GroupChat::Outgoing GroupChat::queueControl(const std::vector<std::string> &to, const Json &control,
                                            bool applyLocally)
{
    const auto sec = m_secretKey();
    // With the vault locked, UserError is thrown before anything is built or written.
    if (!sec)
        throw UserError(store::kVaultLockedText);
    Wiped<Bytes32> key(*sec);
    const nostr::Event rumor = messaging::groupControlRumor(*key, to, control, m_clock);
    // One wrap per recipient, then the user's own copy.
    Outgoing out{nostr::wrapGroup(rumor, *key, to, m_clock), to.empty() ? rumor.pubkey : to.front()};
    // The change, its kept rumor and its queued wraps in one transaction: the program ending
    // between them never leaves a change here that is not on its way to the others.
    m_data.database().transaction([&] {
        // Join requests pass false, so the user's own request never changes the local group.
        if (applyLocally)
            m_groups.applyControl(rumor.pubkey, control, rumor.created_at, true);
        if (m_keeper)
            m_keeper->keep(rumor, out.wraps);
        m_sender->queue(out.wraps);
    });
    return out;
}

void GroupChat::sendControl(const std::vector<std::string> &to, const Json &control, bool applyLocally)
{
    Outgoing out = queueControl(to, control, applyLocally);
    m_tasks.start(m_sender->send(std::move(out.wraps), std::move(out.peer), true));
}

std::string GroupChat::createGroup(const std::string &name, const std::vector<std::string> &pubkeys)
{
    // Locked: nothing is written, no group without its control.
    {
        // The lock is checked before the transaction, so a locked vault fails before the group is
        // written.
        auto sec = m_secretKey();
        if (!sec)
            throw UserError(store::kVaultLockedText);
        wipe(*sec);
    }
    std::string key;
    Outgoing out;
    try {
        // The group and the control that tells its members, written together or not at all.
        m_data.database().transaction([&] {
            // key is set inside the transaction, so the catch block can tell whether a group was
            // created.
            key = m_groups.createGroup(name, pubkeys);
            const Group group = *m_groups.group(key);
            const auto others = recipients(group, me());
            std::vector<std::string> members{me()};
            members.insert(members.end(), others.begin(), others.end());
            out = queueControl(
                others,
                {{"action", "add-member"}, {"gid", group.gid}, {"members", members}, {"name", group.name}},
                true);
        });
    } catch (...) {
        // The transaction failed, so the in-memory group is forgotten and the error rethrown.
        if (!key.empty())
            m_groups.forget(key); // what memory holds of the group the file never kept
        throw;
    }
    // Sending starts only after the transaction has completed.
    m_tasks.start(m_sender->send(std::move(out.wraps), std::move(out.peer), true));
    return key;
}

void GroupChat::addMember(const std::string &key, const std::string &pubkey)
{
    const Group *group = m_groups.group(key);
    const auto added = normalizeKeys({pubkey});
    // No group, an invalid key, the user, a non-admin user or an existing member: nothing happens.
    if (!group || added.empty() || added[0] == me() || !m_groups.isAdmin(key) ||
        m_groups.isMember(key, added[0]))
        return;
    const auto others = recipients(*group, me());
    // Other members are counted before the addition, so a group never exceeds kMaxOtherMembers
    // others.
    if (others.size() >= kMaxOtherMembers)
        throw UserError(kTooManyMembersText);
    // The new member receives the control too, listed last.
    const auto to = with(others, added[0]);
    std::vector<std::string> members{me()};
    members.insert(members.end(), to.begin(), to.end());
    sendControl(to, {{"action", "add-member"},
                     {"gid", group->gid},
                     {"members", members},
                     {"name", group->name},
                     {"pubkey", added[0]}});
}

void GroupChat::removeMember(const std::string &key, const std::string &pubkey)
{
    const Group *group = m_groups.group(key);
    const auto removed = normalizeKeys({pubkey});
    if (!group || removed.empty() || !m_groups.isAdmin(key) || !m_groups.isMember(key, removed[0]))
        return;
    // The removed member receives no notice and is left out of the members list.
    const auto to = withoutKey(recipients(*group, me()), removed[0]);
    std::vector<std::string> members{me()};
    members.insert(members.end(), to.begin(), to.end());
    sendControl(to, {{"action", "remove-member"},
                     {"gid", group->gid},
                     {"members", members},
                     {"name", group->name},
                     {"pubkey", removed[0]}});
}

void GroupChat::announceRoster(const std::string &key)
{
    const Group *group = m_groups.group(key);
    if (!group || !m_groups.isAdmin(key))
        return;
    const auto to = recipients(*group, me());
    if (to.empty())
        return;
    std::vector<std::string> members{me()};
    members.insert(members.end(), to.begin(), to.end());
    // The current roster is sent again as add-member without a pubkey.
    sendControl(to,
                {{"action", "add-member"}, {"gid", group->gid}, {"members", members}, {"name", group->name}});
}

void GroupChat::setAdmin(const std::string &key, const std::string &pubkey, bool on)
{
    const Group *group = m_groups.group(key);
    const auto target = normalizeKeys({pubkey});
    if (!group || target.empty() || !m_groups.isAdmin(key) || !m_groups.isMember(key, target[0]))
        return;
    // The control goes to every other member, the target included.
    sendControl(recipients(*group, me()),
                {{"action", on ? "set-admin" : "unset-admin"}, {"gid", group->gid}, {"pubkey", target[0]}});
}

void GroupChat::createTopic(const std::string &key, const std::string &topic)
{
    const Group *group = m_groups.group(key);
    const std::string name = trimCut(topic, kMaxTopicChars);
    // An empty topic after trimming, or a duplicate, is ignored.
    if (!group || name.empty() || contains(group->topics, name))
        return;
    const std::string gid = group->gid;
    const auto to = recipients(*group, me());
    m_groups.addTopic(key, name);
    sendControl(to, {{"action", "create-topic"}, {"gid", gid}, {"topic", name}});
}

void GroupChat::leave(const std::string &key)
{
    if (!m_groups.group(key))
        return;
    // No control is sent, so the others are not told; the conversation is cleared before the group
    // is forgotten.
    m_chat.clearConversation(key);
    m_groups.leave(key);
}

bool GroupChat::acceptPending(const std::string &gid)
{
    if (!m_groups.acceptPending(gid))
        return false;
    // Messages held while the group was pending may now be admitted.
    m_chat.flushOrphanGroup(groupKey(gid));
    return true;
}

// ---- invitations ----

std::optional<InviteCode> GroupChat::createInvite(const std::string &key)
{
    const Group *group = m_groups.group(key);
    if (!group || !m_groups.isAdmin(key))
        return std::nullopt;
    store::InviteRecord row;
    // 12 random bytes give a 24-character hex secret.
    row.secret = toHex(randomBytes(12));
    row.gid = group->gid;
    row.name = group->name;
    row.createdBy = me();
    row.createdAt = m_clock.nowS();
    try {
        m_data.putInvite(row);
    } catch (const std::exception &) {
    }
    // The code is returned even when the row could not be written.
    return InviteCode{me(), group->gid, group->name, row.secret};
}

std::vector<store::InviteRecord> GroupChat::listInvites(const std::string &gid)
{
    std::vector<store::InviteRecord> out;
    try {
        // Revoked rows and rows without a secret are left out. A storage error returns the rows
        // gathered so far.
        for (auto &row : m_data.invitesOf(gid))
            if (!row.revoked && !row.secret.empty())
                out.push_back(std::move(row));
    } catch (const std::exception &) {
    }
    return out;
}

void GroupChat::revokeInvite(const std::string &secret)
{
    try {
        auto row = m_data.invite(secret);
        // An unknown or already revoked invitation writes nothing.
        if (!row || row->revoked)
            return;
        row->revoked = 1;
        m_data.putInvite(*row);
    } catch (const std::exception &) {
    }
}

void GroupChat::joinViaInvite(const std::string &text)
{
    const auto code = parseInviteCode(text);
    if (!code)
        throw UserError(kBadInviteText);
    if (code->creator == me())
        return;
    // The request goes to the code's creator only and is not applied locally.
    sendControl({code->creator}, {{"action", "join-request"}, {"gid", code->gid}, {"secret", code->secret}},
                false);
}

void GroupChat::admitJoinRequest(const std::string &requester, const Json &control)
{
    const std::string gid = stringField(control, "gid");
    const std::string secret = stringField(control, "secret");
    // The requester must be 64 hex characters and not the user.
    if (secret.empty() || gid.empty() || !isHex64(requester) || requester == me())
        return;
    std::optional<store::InviteRecord> invite;
    try {
        invite = m_data.invite(secret);
    } catch (const std::exception &) {
    }
    const std::string key = groupKey(gid);
    const Group *group = m_groups.group(key);
    // The invitation must exist, be unrevoked and match the gid. The group must be known, the user
    // its admin, and the requester not yet a member.
    if (!invite || invite->revoked || invite->gid != gid || !group || !m_groups.isAdmin(key) ||
        m_groups.isMember(key, requester))
        return;
    const auto others = recipients(*group, me());
    if (others.size() >= kMaxOtherMembers)
        return; // the group is full: the invitation stays for later
    const auto to = with(others, requester);
    std::vector<std::string> members{me()};
    members.insert(members.end(), to.begin(), to.end());
    sendControl(to, {{"action", "add-member"},
                     {"gid", gid},
                     {"members", members},
                     {"name", group->name},
                     {"pubkey", requester}});
    // The invitation is revoked after one admission, so each code admits one requester.
    invite->revoked = 1;
    try {
        m_data.putInvite(*invite);
    } catch (const std::exception &) {
    }
}

} // namespace vestrel::groups
