#include "client/messaging/rumor_kinds.h"

namespace vestrel::messaging {

std::optional<std::string_view> rumorKindType(int kind)
{
    switch (kind) {
    case RumorKind::PROFILE:
        return "profile";
    case RumorKind::DELETE:
        return "delete";
    case RumorKind::REACTION:
        return "reaction";
    case RumorKind::TEXT:
        return "text";
    case RumorKind::FILE:
        return "file";
    case RumorKind::SEEN:
        return "seen";
    case RumorKind::TYPING:
        return "typing";
    case RumorKind::INLINE_FILE:
        return "inline-file";
    case RumorKind::INLINE_PART:
        return "inline-part";
    case RumorKind::GROUP_CONTROL:
        return "group-control";
    case RumorKind::CALL_OFFER:
        return "call-offer";
    case RumorKind::CALL_ANSWER:
        return "call-answer";
    case RumorKind::CALL_ICE:
        return "call-ice";
    case RumorKind::CALL_END:
        return "call-end";
    case RumorKind::RELAY_OFFER:
        return "relay-offer";
    default:
        return std::nullopt;
    }
}

} // namespace vestrel::messaging
