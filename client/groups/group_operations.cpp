/*
 * Registers the bridge handlers for groups: each one reads and checks its JSON arguments, forwards
 * them to GroupChat or, for the state and for declining, straight to GroupStore, and answers with
 * JSON. Group keys must be conversation keys starting with "g:", and person keys must not be, so a
 * bad argument fails before any group code runs. Handlers with nothing to return answer null.
 */
#include "client/groups/group_operations.h"

#include "client/bridge/bridge_args.h"
#include "client/bridge/bridge_router.h"
#include "client/chat/chat_store.h"
#include "client/common/qr_code.h"
#include "client/common/user_error.h"
#include "client/groups/group_chat.h"
#include "client/groups/group_store.h"
#include "client/store/records.h"

namespace vestrel::groups {

namespace {

using bridge::Json;
using bridge::stringArg;

// The error raised when the "key" argument is not a group's conversation key.
constexpr const char *kBadGroupKey =
    "clé de groupe invalide : « g: » suivi de 32 caractères hexadécimaux attendu";

// conversationKeyOf normalizes the given text, and rfind(…, 0) tests only the "g:" prefix. A key
// that cannot be read and a person's key both throw ArgumentError.
std::string groupKeyArg(const Json &args)
{
    const auto key = chat::conversationKeyOf(stringArg(args, "key"));
    if (!key || key->rfind("g:", 0) != 0)
        throw bridge::ArgumentError(kBadGroupKey);
    return *key;
}

std::vector<std::string> pubkeysArg(const Json &args)
{
    // The list is rewritten in place, so its order and length stay as the caller gave them.
    std::vector<std::string> keys = bridge::stringsArg(args, "pubkeys");
    for (auto &given : keys) {
        // A key may be given as an npub; anything else is dropped by the group's own rules.
        if (const auto key = chat::conversationKeyOf(given))
            given = *key;
    }
    return keys;
}

// A person's key (hex or npub), never a group's.
std::optional<std::string> personKeyOf(const std::string &given)
{
    // Passed to keyArg as the parser, so a group key given where a member is expected is refused
    // like any unreadable text.
    auto key = chat::conversationKeyOf(given);
    if (key && key->rfind("g:", 0) == 0)
        return std::nullopt;
    return key;
}

std::string pubkeyArg(const Json &args)
{
    return bridge::keyArg(args, "pubkey", personKeyOf);
}

Json inviteJson(const InviteCode &code)
{
    return {{"code", formatInviteCode(code)}, {"secret", code.secret}};
}

} // namespace

void registerGroupOperations(bridge::BridgeRouter &router, GroupStore &groups, GroupChat &chat)
{
    router.add("groups.state", [&groups](const Json &) { return groups.state(); });
    router.add("useChat.createGroup", [&chat](const Json &args) {
        // Answers with the new group's conversation key as a JSON string.
        return Json(chat.createGroup(stringArg(args, "name"), pubkeysArg(args)));
    });
    router.add("useChat.addMember", [&chat](const Json &args) {
        chat.addMember(groupKeyArg(args), pubkeyArg(args));
        return Json(nullptr);
    });
    router.add("useChat.removeMember", [&chat](const Json &args) {
        chat.removeMember(groupKeyArg(args), pubkeyArg(args));
        return Json(nullptr);
    });
    router.add("useChat.setAdmin", [&chat](const Json &args) {
        chat.setAdmin(groupKeyArg(args), pubkeyArg(args), bridge::boolArg(args, "on"));
        return Json(nullptr);
    });
    router.add("useChat.createTopic", [&chat](const Json &args) {
        chat.createTopic(groupKeyArg(args), stringArg(args, "topic"));
        return Json(nullptr);
    });
    router.add("useChat.announceRoster", [&chat](const Json &args) {
        chat.announceRoster(groupKeyArg(args));
        return Json(nullptr);
    });
    router.add("useChat.joinViaInvite", [&chat](const Json &args) {
        chat.joinViaInvite(stringArg(args, "code"));
        return Json(nullptr);
    });
    router.add("groups.leave", [&chat](const Json &args) {
        chat.leave(groupKeyArg(args));
        return Json(nullptr);
    });
    // Answers true only when a pending invitation for that gid existed and was accepted.
    router.add("groups.acceptPending",
               [&chat](const Json &args) { return Json(chat.acceptPending(stringArg(args, "gid"))); });
    // Declining needs nothing sent, so it goes to the store alone.
    router.add("groups.declinePending", [&groups](const Json &args) {
        groups.declinePending(stringArg(args, "gid"));
        return Json(nullptr);
    });
    router.add("groups.createInvite", [&chat](const Json &args) {
        // A null answer means the group is unknown or the user is not an admin of it.
        const auto code = chat.createInvite(groupKeyArg(args));
        return code ? inviteJson(*code) : Json(nullptr);
    });
    router.add("groups.listInvites", [&chat, &groups](const Json &args) {
        // Invitations are stored by gid, so the key is first turned into its group. An unknown
        // group gives an empty list rather than an error.
        const Group *group = groups.group(groupKeyArg(args));
        Json list = Json::array();
        if (!group)
            return list;
        for (const auto &row : chat.listInvites(group->gid))
            list.push_back(inviteJson(InviteCode{row.createdBy, row.gid, row.name, row.secret}));
        return list;
    });
    // The code as a picture to scan: only a well-formed invitation code is drawn.
    router.add("groups.inviteQr", [](const Json &args) {
        const std::string code = stringArg(args, "code");
        const auto parsed = parseInviteCode(code);
        // The parsed code is formatted again, so the picture carries the canonical text and not
        // the text as typed. A failed parse and an empty drawing both end in the UserError below.
        const std::string url = parsed ? qrSvgDataUrl(formatInviteCode(*parsed)) : std::string();
        if (url.empty())
            throw UserError(kBadInviteText);
        return Json(url);
    });
    router.add("groups.revokeInvite", [&chat](const Json &args) {
        chat.revokeInvite(stringArg(args, "secret"));
        return Json(nullptr);
    });
}

} // namespace vestrel::groups
