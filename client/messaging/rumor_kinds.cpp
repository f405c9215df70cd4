/*
 * Maps a numeric rumor kind to its type name, one case per known kind, and returns nullopt for any
 * other value.
 */
#include "client/messaging/rumor_kinds.h"

namespace vestrel::messaging {

std::optional<std::string_view> rumorKindType(int kind)
{
    switch (kind) {
    case nostr::Kind::PROFILE:
        return "profile";
    case nostr::Kind::DELETION:
        return "delete";
    case nostr::Kind::REACTION:
        return "reaction";
    // INLINE_FILE and INLINE_PART have their own cases here. The rumor builder, however, sends
    // inline files and parts as chat messages with a berid tag, so those rumors map to text.
    case nostr::Kind::CHAT_MESSAGE:
        return "text";
    case nostr::Kind::FILE_MESSAGE:
        return "file";
    case nostr::Kind::SEEN:
        return "seen";
    case nostr::Kind::TYPING:
        return "typing";
    case nostr::Kind::INLINE_FILE:
        return "inline-file";
    case nostr::Kind::INLINE_PART:
        return "inline-part";
    case nostr::Kind::GROUP_CONTROL:
        return "group-control";
    case nostr::Kind::CALL_OFFER:
        return "call-offer";
    case nostr::Kind::CALL_ANSWER:
        return "call-answer";
    case nostr::Kind::CALL_ICE:
        return "call-ice";
    case nostr::Kind::CALL_END:
        return "call-end";
    case nostr::Kind::RELAY_OFFER:
        return "relay-offer";
    default:
        return std::nullopt;
    }
}

} // namespace vestrel::messaging
