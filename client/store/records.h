#pragma once
#include "client/common/bytes.h"
#include "client/nostr/event.h"
#include "client/store/table.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::store {

// Typed records of the thirteen tables. Each has `kTable`, and `toRow` / `fromRow` turn it
// into the stored row and back. Reading is lenient: a field that is missing or of the wrong
// type takes its neutral value.
// Times: `created_at`, `updated_at`, `createdAt`, `not_before`, `name_at`, `control_at` are
// Unix seconds; `seen_at`, `last_accessed`, `readAt`, `expiresAt`, `displayed` and the
// `created_at` of vault entries and media manifests are Unix milliseconds.

struct EventRecord {
    static constexpr const char *kTable = "events";
    std::string id;
    std::string pubkey;
    int64_t created_at = 0;
    int kind = 0;
    nostr::Tags tags;
    std::string content;
    std::string sig;
    double score = 0; // feed rank
    int64_t seen_at = 0;

    static EventRecord fromEvent(const nostr::Event &e, double score, int64_t seenAtMs);
    nostr::Event toEvent() const;
};

struct ProfileRecord {
    static constexpr const char *kTable = "profiles";
    std::string pubkey;
    std::string name;
    std::string display_name;
    std::string about;
    std::string picture;
    std::string nip05;
    std::string ghost_avatar;
    std::string lud16;
    bool bot = false; // stored only when true
    int trust_distance = 3;
    int64_t updated_at = 0;
};

struct MediaChunkRecord {
    static constexpr const char *kTable = "media_chunks";
    std::string id; // "<hash>:<index>"
    std::string hash;
    int index = 0;
    Bytes bytes;
    int64_t last_accessed = 0;
    int64_t byte_size = 0;
    int owned = 0;

    static std::string makeId(const std::string &hash, int index)
    {
        return hash + ":" + std::to_string(index);
    }
};

struct MediaManifestRecord {
    static constexpr const char *kTable = "media_manifests";
    std::string hash;
    int total = 0;
    int64_t byteSize = 0;
    int64_t created_at = 0;
};

struct OutboxRecord {
    static constexpr const char *kTable = "outbox_queue";
    std::string id;
    nostr::Event event; // the full event, or for a sealed row a stub with id, created_at, kind
    int64_t created_at = 0;
    int retry_count = 0;
    std::optional<int64_t> not_before;
    bool sealed = false;
    Bytes blob;
    Bytes iv;
};

struct RelayRouteRecord {
    static constexpr const char *kTable = "relay_routes";
    std::string pubkey;
    std::vector<std::string> read_relays;
    std::vector<std::string> write_relays;
    int64_t updated_at = 0;
};

struct MuteRuleRecord {
    static constexpr const char *kTable = "mute_rules";
    std::string target_id;
    std::string type; // "pubkey" or "hash"
    std::string reason;
    std::string source_list; // labeller pubkey or "local"
};

struct MetaRecord {
    static constexpr const char *kTable = "meta";
    std::string key;
    nlohmann::json value; // any value; byte buffers as json binary
};

struct VaultRecord {
    static constexpr const char *kTable = "vault";
    std::string id;
    Bytes data;
    Bytes iv;
    int64_t created_at = 0;
};

struct KeyRecord {
    static constexpr const char *kTable = "keys";
    std::string id;     // "master"
    nlohmann::json key; // the device-held key handle, as its owner stores it
};

struct DirectMessageMedia {
    std::string mime;
    std::string name;
    std::optional<Bytes> blob; // the file bytes
    double progress = 0;
    std::string cacheKey;  // default "dm:" + message id
    nlohmann::json remote; // remote descriptor, or null
    bool needsTap = false;
};

// Where one of our own lines stands; None for a received line. Stored as "sending", "sent",
// "seen", "failed" (and "" for None); the code compares the enum.
enum class MessageStatus { None, Sending, Sent, Seen, Failed };
const char *messageStatusText(MessageStatus status);
// Any other text reads as None.
MessageStatus messageStatusOf(std::string_view text);

struct DirectMessageRecord {
    static constexpr const char *kTable = "direct_messages";
    std::string id;
    std::string peer;
    std::string from;
    std::string to;
    bool mine = false;
    int64_t created_at = 0;
    std::string type; // "text", "effect", "media", "call"
    std::string text;
    std::string fx;
    int64_t ttl = 0;
    std::optional<std::string> topic;
    MessageStatus status = MessageStatus::None;
    std::map<std::string, std::string> reacts;
    bool viewed = false;
    std::optional<int64_t> readAt;
    std::optional<int64_t> expiresAt;
    std::optional<int64_t> displayed;
    std::optional<DirectMessageMedia> media;
    bool sealed = false;
    Bytes blob;
    Bytes iv;
};

struct GroupRecord {
    static constexpr const char *kTable = "groups";
    std::string id; // "g:" + gid
    std::string gid;
    std::string name;
    std::vector<std::string> members;
    std::vector<std::string> admins;
    std::string creator;
    std::vector<std::string> topics;
    int64_t created_at = 0;
    int64_t name_at = 0;
    int64_t control_at = 0;
    bool sealed = false;
    Bytes blob;
    Bytes iv;
};

struct InviteRecord {
    static constexpr const char *kTable = "invites";
    std::string secret;
    std::string gid;
    std::string name;
    std::string createdBy;
    int64_t createdAt = 0;
    int revoked = 0;
    bool sealed = false;
    Bytes blob;
    Bytes iv;
};

Row toRow(const EventRecord &r);
Row toRow(const ProfileRecord &r);
Row toRow(const MediaChunkRecord &r);
Row toRow(const MediaManifestRecord &r);
Row toRow(const OutboxRecord &r);
Row toRow(const RelayRouteRecord &r);
Row toRow(const MuteRuleRecord &r);
Row toRow(const MetaRecord &r);
Row toRow(const VaultRecord &r);
Row toRow(const KeyRecord &r);
Row toRow(const DirectMessageRecord &r);
Row toRow(const GroupRecord &r);
Row toRow(const InviteRecord &r);

void fromRow(const Row &row, EventRecord &r);
void fromRow(const Row &row, ProfileRecord &r);
void fromRow(const Row &row, MediaChunkRecord &r);
void fromRow(const Row &row, MediaManifestRecord &r);
void fromRow(const Row &row, OutboxRecord &r);
void fromRow(const Row &row, RelayRouteRecord &r);
void fromRow(const Row &row, MuteRuleRecord &r);
void fromRow(const Row &row, MetaRecord &r);
void fromRow(const Row &row, VaultRecord &r);
void fromRow(const Row &row, KeyRecord &r);
// A line stored while still "sending" reads back as "failed": it never reached a relay.
void fromRow(const Row &row, DirectMessageRecord &r);
void fromRow(const Row &row, GroupRecord &r);
void fromRow(const Row &row, InviteRecord &r);

// Byte buffer helpers for rows.
inline nlohmann::json bytesValue(const Bytes &b)
{
    return nlohmann::json::binary(b);
}
Bytes bytesOf(const nlohmann::json &value);

} // namespace vestrel::store
