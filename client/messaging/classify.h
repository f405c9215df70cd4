#pragma once
#include "client/nostr/event.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::messaging {

// The type of a private message. Its words ("text", "inline-file", "call-offer", …) are what the
// page, the command line and stored data see; the code compares the enum.
enum class MessageType {
    Text,
    Effect,
    Seen,
    Typing,
    Delete,
    Reaction,
    InlineFile,
    InlinePart,
    File,
    Profile,
    CallOffer,
    CallAnswer,
    CallIce,
    CallEnd,
    RelayOffer,
    GroupControl,
    Ignored,
    Unknown,
};

// "text", "effect", "seen", "typing", "delete", "reaction", "inline-file", "inline-part", "file",
// "profile", "call-offer", "call-answer", "call-ice", "call-end", "relay-offer", "group-control",
// "ignored" or "unknown".
const char *messageTypeText(MessageType type);
// The type of one of those words; nullopt for any other text.
std::optional<MessageType> messageTypeOf(std::string_view text);

// What a received rumor is, read defensively: the rumor comes from a peer.
struct MessageClass {
    MessageType type = MessageType::Unknown;
    std::string display = "none"; // "bubble", "line" or "none"
    bool legacy = false;          // the type came from a `berid` tag
    int ttl = 0;                  // 0, 60 or 300
    std::optional<std::string> subject;
    std::optional<std::string> gid;
    std::optional<std::string> topic;
    std::optional<nlohmann::ordered_json> control; // group controls only
    std::optional<std::string> fx;                 // effects only
    std::optional<std::string> emoji;              // reactions only
    std::vector<std::string> targets;              // seen, delete, reaction: `e` values that are ids

    // "unknown" and "ignored" rumors are dropped without a word.
    bool dropped() const { return type == MessageType::Unknown || type == MessageType::Ignored; }
};

MessageClass classifyRumor(const nostr::Event &rumor);

// The type a legacy `berid` word gives ("msg" → text …; call words → ignored; else unknown).
MessageType legacyType(std::string_view berid);

// True when the text holds nothing but white space (as a JavaScript trim() sees it).
bool isBlankText(std::string_view utf8);

nlohmann::ordered_json messageClassToJson(const MessageClass &cls);

} // namespace vestrel::messaging
