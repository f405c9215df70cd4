#pragma once
#include "client/common/bytes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::nostr {

using Tag = std::vector<std::string>;
using Tags = std::vector<Tag>;

// A Nostr event record (NIP-01). Without `sig` it is a rumor.
struct Event {
    std::string id;
    std::string pubkey;
    int64_t created_at = 0;
    int kind = 0;
    Tags tags;
    std::string content;
    std::string sig;

    // Cached verification result; belongs to this record in memory only.
    mutable std::optional<bool> verified;

    bool isRumor() const { return sig.empty(); }
    // First value of the first tag with this name, if any.
    std::optional<std::string> tagValue(std::string_view name) const;
    bool hasTag(std::string_view name, std::string_view value) const;
};

// What a caller asks to be signed: the author and id are filled in by finalizeEvent.
struct EventTemplate {
    int kind = 0;
    Tags tags;
    std::string content;
    std::optional<int64_t> created_at;
};

inline constexpr const char *kMalformedEventError = "can't serialize event with wrong or missing properties";

// Well formed: pubkey is 64 lower-case hex characters (the struct guarantees the other types).
bool isWellFormed(const Event &e);

// [0,pubkey,created_at,kind,tags,content] without whitespace, NIP-01 escaping. Throws the
// malformed-event error for a record that is not well formed.
std::string serializeEvent(const Event &e);
std::string getEventHash(const Event &e);

// Signs with fresh auxiliary randomness; created_at defaults to the current second.
Event finalizeEvent(const EventTemplate &t, const Bytes32 &secretKey);

// Cached; never throws.
bool verifyEvent(const Event &e);

// JSON forms. Field order is NIP-01's; a rumor has no "sig".
nlohmann::ordered_json eventToJson(const Event &e);
std::string eventToJsonText(const Event &e);
// nullopt when the value does not have the record's shape (wrong or missing fields).
std::optional<Event> eventFromJson(const nlohmann::json &j);
std::optional<Event> eventFromJsonText(std::string_view text);
// Template from {kind, tags, content, created_at?}; nullopt when malformed.
std::optional<EventTemplate> templateFromJson(const nlohmann::json &j);

// Appends a JSON string literal with JSON.stringify's escapes.
void appendJsonString(std::string &out, std::string_view s);

} // namespace vestrel::nostr
