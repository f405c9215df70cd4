#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vestrel::messaging {

// Limits of what one private payload carries.
inline constexpr size_t SEEN_MAX_IDS = 40;
inline constexpr size_t CALL_ICE_MAX_CANDIDATES = 40;
inline constexpr size_t RELAY_OFFER_MAX_URLS = 4;
inline constexpr size_t EMOJI_MAX_CODE_POINTS = 8;

// Vanishing-message lifetimes in seconds; anything else means the message is kept.
inline constexpr int TTL_SHORT = 60;
inline constexpr int TTL_LONG = 300;
inline constexpr int normalizeTtl(int64_t ttl)
{
    return ttl == TTL_SHORT || ttl == TTL_LONG ? int(ttl) : 0;
}

struct TextPayload {
    std::string text;
    int ttl = 0;
};

struct EffectPayload {
    std::string fx;
};

struct SeenPayload {
    std::vector<std::string> ids;
};

struct TypingPayload {};

struct ReactPayload {
    std::string id;
    std::string emoji;
};

struct DeletePayload {
    std::vector<std::string> ids;
};

struct InlineFileMeta {
    std::string mime;
    std::string name;
    int64_t bytes = 0;
    int64_t parts = 0;
    int64_t seconds = 0; // length of a voice note or clip; 0 when not given
};

struct InlineFilePayload {
    std::string fid;
    InlineFileMeta meta;
    int ttl = 0;
};

struct InlinePartPayload {
    std::string fid;
    int64_t i = 0;
    int64_t n = 0;
    std::string data; // a slice of the file's Base64 text
    int ttl = 0;
};

// An encrypted file kept on a media server.
struct FileDescriptor {
    std::string url;
    std::string mime;
    std::string key;   // 64 hex, AES-256
    std::string nonce; // 24 hex, the 12-byte IV
    std::string x;     // SHA-256 of the encrypted bytes
    std::string ox;    // SHA-256 of the plain bytes, or empty
    int64_t size = 0;  // plain bytes
    std::string name;
    std::string dim; // "WxH" when known, else empty
};

struct FilePayload {
    FileDescriptor file;
    int ttl = 0;
};

struct CallOfferPayload {
    std::string callId;
    std::string sdp;
    std::string media; // "audio" or "video"
};

struct CallAnswerPayload {
    std::string callId;
    std::string sdp;
};

struct CallIcePayload {
    std::string callId;
    std::vector<nlohmann::ordered_json> candidates; // WebRTC candidate objects as JSON
};

struct CallEndPayload {
    std::string callId;
    std::string reason; // "hangup", "reject", "busy", "timeout" or "failed"
};

struct RelayOfferPayload {
    std::vector<std::string> urls;
    std::string username;
    std::string credential;
    int64_t until = 0;
};

// A group administration object: {"action", "gid", …} with its keys in the order given.
struct GroupControlPayload {
    nlohmann::ordered_json control;
};

using OutgoingPayload =
    std::variant<TextPayload, EffectPayload, SeenPayload, TypingPayload, ReactPayload, DeletePayload,
                 InlineFilePayload, InlinePartPayload, FilePayload, CallOfferPayload, CallAnswerPayload,
                 CallIcePayload, CallEndPayload, RelayOfferPayload, GroupControlPayload>;

// "text", "effect", "seen", "typing", "react", "delete", "inline-file", "inline-part", "file",
// "call-offer", "call-answer", "call-ice", "call-end", "relay-offer", "group-control".
std::string_view payloadType(const OutgoingPayload &payload);

// A read receipt for any number of messages, as receipts of at most SEEN_MAX_IDS ids each, in
// order. One receipt per batch keeps every receipt readable by peers that keep only the first
// 40 ids, while the newest messages still get theirs. No ids, no receipt.
std::vector<SeenPayload> seenPayloads(const std::vector<std::string> &ids);

// Number of Unicode code points in UTF-8 text; nothing when the text is not valid UTF-8.
std::optional<size_t> codePointCount(std::string_view utf8);

} // namespace vestrel::messaging
