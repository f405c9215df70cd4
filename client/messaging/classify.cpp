/*
 * Turns a rumor received from a peer into a MessageClass. For chat messages the type comes from a
 * legacy berid tag or from the presence of an fx tag, and for other kinds from the kind's type
 * word. Each type's own checks then run, and any failure turns the whole class into an unknown
 * with display "none". The word table maps the enum to and from its words, and lenient UTF-8
 * helpers test for blank text. messageClassToJson gives the form the page and the command line
 * read.
 */
#include "client/messaging/classify.h"

#include "client/common/hex.h"
#include "client/common/json_input.h"
#include "client/messaging/effects.h"
#include "client/messaging/payload.h"
#include "client/messaging/rumor_kinds.h"

#include <array>

namespace vestrel::messaging {
namespace {

using nlohmann::ordered_json;

// These are the only group actions accepted. Any other action makes the control, and so the rumor,
// unknown.
constexpr std::array<std::string_view, 6> kControlActions = {"add-member",  "remove-member", "set-admin",
                                                             "unset-admin", "create-topic",  "join-request"};

// An empty array counts as a string array.
bool isStringArray(const ordered_json &value)
{
    if (!value.is_array())
        return false;
    for (const auto &item : value)
        if (!item.is_string())
            return false;
    return true;
}

// A control is {action, gid, …}: a known action, a non-empty gid, and the fields that the group
// logic reads typed as it expects them, so that nothing downstream trips over a peer's JSON.
std::optional<ordered_json> parseControl(const std::string &content)
{
    // A discarded value marks text that failed to parse. It is rejected like any non-object.
    auto control = parseOutsideOrderedJson(content);
    if (control.is_discarded() || !control.is_object())
        return std::nullopt;
    const auto action = control.find("action");
    if (action == control.end() || !action->is_string())
        return std::nullopt;
    const auto &a = action->get_ref<const std::string &>();
    bool known = false;
    for (const auto k : kControlActions)
        known = known || a == k;
    if (!known)
        return std::nullopt;
    const auto gid = control.find("gid");
    if (gid == control.end() || !gid->is_string() || gid->get_ref<const std::string &>().empty())
        return std::nullopt;
    // Optional fields may be absent, but when present they must have the type the group logic
    // reads: members a string array, and the four named fields strings.
    if (auto members = control.find("members"); members != control.end() && !isStringArray(*members))
        return std::nullopt;
    for (const char *field : {"name", "pubkey", "topic", "secret"})
        if (auto f = control.find(field); f != control.end() && !f->is_string())
            return std::nullopt;
    return control;
}

// This is a lenient decoder. An invalid lead byte, or a sequence that would run past the end, is
// taken as a one-byte code point equal to that byte, so i always advances and isBlankText's loop
// ends. Continuation bytes contribute their low six bits whatever their high bits.
void decodeUtf8(std::string_view s, size_t &i, uint32_t &cp)
{
    const auto c = static_cast<unsigned char>(s[i]);
    // For example, 0xE2 masked with 0xF0 gives 0xE0, so len is 3. Then E2 80 83 decodes as
    // ((2<<6)|0)<<6|3 = 0x2003, which isTrimmedSpace counts as white space.
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (i + len > s.size())
        len = 1;
    cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
}

// Tab through carriage return, space, the no-break spaces, the line and paragraph separators and
// the byte order mark are white space, plus 0x2000–0x200A in the default branch.
bool isTrimmedSpace(uint32_t cp)
{
    switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

} // namespace

namespace {
// Each enum value and each word appears once here, so messageTypeText and messageTypeOf are
// inverses over these 18 pairs.
constexpr std::array<std::pair<MessageType, std::string_view>, 18> kMessageTypeWords = {{
    {MessageType::Text, "text"},
    {MessageType::Effect, "effect"},
    {MessageType::Seen, "seen"},
    {MessageType::Typing, "typing"},
    {MessageType::Delete, "delete"},
    {MessageType::Reaction, "reaction"},
    {MessageType::InlineFile, "inline-file"},
    {MessageType::InlinePart, "inline-part"},
    {MessageType::File, "file"},
    {MessageType::Profile, "profile"},
    {MessageType::CallOffer, "call-offer"},
    {MessageType::CallAnswer, "call-answer"},
    {MessageType::CallIce, "call-ice"},
    {MessageType::CallEnd, "call-end"},
    {MessageType::RelayOffer, "relay-offer"},
    {MessageType::GroupControl, "group-control"},
    {MessageType::Ignored, "ignored"},
    {MessageType::Unknown, "unknown"},
}};
} // namespace

const char *messageTypeText(MessageType type)
{
    for (const auto &[t, word] : kMessageTypeWords)
        if (t == type)
            return word.data();
    return "unknown";
}

std::optional<MessageType> messageTypeOf(std::string_view text)
{
    for (const auto &[t, word] : kMessageTypeWords)
        if (word == text)
            return t;
    return std::nullopt;
}

// Both Ignored and Unknown are dropped by MessageClass::dropped.
MessageType legacyType(std::string_view berid)
{
    static constexpr std::array<std::pair<std::string_view, MessageType>, 9> words = {{
        {"msg", MessageType::Text},
        {"seen", MessageType::Seen},
        {"type", MessageType::Typing},
        {"del", MessageType::Delete},
        {"react", MessageType::Reaction},
        {"fx", MessageType::Effect},
        {"file", MessageType::InlineFile},
        {"part", MessageType::InlinePart},
        {"face", MessageType::Profile},
    }};
    for (const auto &[word, type] : words)
        if (word == berid)
            return type;
    for (const auto word : {"offer", "answer", "ice", "hang", "call", "talk"})
        if (berid == word)
            return MessageType::Ignored;
    return MessageType::Unknown;
}

bool isBlankText(std::string_view utf8)
{
    // The empty string is blank, because the loop never runs.
    size_t i = 0;
    while (i < utf8.size()) {
        uint32_t cp = 0;
        decodeUtf8(utf8, i, cp);
        if (!isTrimmedSpace(cp))
            return false;
    }
    return true;
}

MessageClass classifyRumor(const nostr::Event &rumor)
{
    MessageClass cls;
    // Subject, gid and topic are read for every rumor, and the unknown lambda keeps them.
    cls.subject = rumor.tagValue("subject");
    cls.gid = rumor.tagValue("gid");
    cls.topic = rumor.tagValue("t");

    // A kind with no type word leaves the default Unknown.
    if (rumor.kind == nostr::Kind::CHAT_MESSAGE) {
        if (const auto berid = rumor.tagValue("berid")) {
            cls.legacy = true;
            cls.type = legacyType(*berid);
        } else {
            cls.type = rumor.tagValue("fx") ? MessageType::Effect : MessageType::Text;
        }
    } else if (const auto type = rumorKindType(rumor.kind)) {
        cls.type = messageTypeOf(*type).value_or(MessageType::Unknown);
    }

    // This clears everything type-specific so a rejected rumor carries no partly checked data. It
    // returns a copy whose type makes dropped() true.
    const auto unknown = [&cls] {
        cls.type = MessageType::Unknown;
        cls.display = "none";
        cls.control.reset();
        cls.fx.reset();
        cls.emoji.reset();
        cls.targets.clear();
        return cls;
    };

    if (cls.type == MessageType::GroupControl) {
        cls.control = parseControl(rumor.content);
        if (!cls.control)
            return unknown();
    }

    // Only the exact strings "60" and "300" give a lifetime. Any other ttl tag, such as "120",
    // gives 0, which means the message is kept.
    if (const auto ttl = rumor.tagValue("ttl"))
        cls.ttl = *ttl == "60" ? TTL_SHORT : *ttl == "300" ? TTL_LONG : 0;

    // A blank text gets display "none" but keeps the type Text, so it is classified, not dropped.
    if (cls.type == MessageType::Text)
        cls.display = isBlankText(rumor.content) ? "none" : "bubble";
    else if (cls.type == MessageType::File)
        cls.display = "bubble";

    if (cls.type == MessageType::Effect) {
        const auto fx = rumor.tagValue("fx");
        // This also catches a legacy "fx" berid with no fx tag, and any name outside the effects
        // table.
        if (!fx || !isEffectName(*fx))
            return unknown();
        cls.fx = fx;
        cls.display = "line";
    }

    if (cls.type == MessageType::Reaction) {
        // Legacy reactions carry the emoji in an emoji tag, and newer ones in the content. Invalid
        // UTF-8, an empty string, or more than EMOJI_MAX_CODE_POINTS code points makes the rumor
        // unknown.
        const auto emoji = cls.legacy ? rumor.tagValue("emoji").value_or("") : rumor.content;
        const auto length = codePointCount(emoji);
        if (!length || *length == 0 || *length > EMOJI_MAX_CODE_POINTS)
            return unknown();
        cls.emoji = emoji;
    }

    if (cls.type == MessageType::Seen || cls.type == MessageType::Delete ||
        cls.type == MessageType::Reaction) {
        // Every e tag whose value isHex64 accepts is kept in tag order, duplicates included. Other
        // e tags are skipped silently.
        for (const auto &t : rumor.tags)
            if (t.size() >= 2 && t[0] == "e" && isHex64(t[1]))
                cls.targets.push_back(t[1]);
    }
    return cls;
}

nlohmann::ordered_json messageClassToJson(const MessageClass &cls)
{
    // The null value becomes an object on the first key assignment.
    ordered_json j;
    j["type"] = messageTypeText(cls.type);
    j["display"] = cls.display;
    j["legacy"] = cls.legacy;
    j["ttl"] = cls.ttl;
    if (cls.subject)
        j["subject"] = *cls.subject;
    if (cls.gid)
        j["gid"] = *cls.gid;
    if (cls.topic)
        j["topic"] = *cls.topic;
    if (cls.control)
        j["control"] = *cls.control;
    if (cls.fx)
        j["fx"] = *cls.fx;
    if (cls.emoji)
        j["emoji"] = *cls.emoji;
    // targets is written for these three types even when it is empty, and never for the others.
    if (cls.type == MessageType::Seen || cls.type == MessageType::Delete || cls.type == MessageType::Reaction)
        j["targets"] = cls.targets;
    return j;
}

} // namespace vestrel::messaging
