// Conversions between the typed records and the stored rows.
#include "client/store/records.h"

namespace vestrel::store {

using nlohmann::json;

namespace {

std::string str(const Row &row, const char *field)
{
    // A missing or non-string field reads as an empty string; a number is not converted to text.
    const auto it = row.find(field);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<int64_t> optInt(const Row &row, const char *field)
{
    const auto it = row.find(field);
    if (it == row.end())
        return std::nullopt;
    // Integers of either sign are read directly, a float is truncated toward zero (2.9 gives 2,
    // -2.9 gives -2) and a boolean gives 1 or 0; strings, null, arrays and objects count as
    // absent.
    if (it->is_number_integer() || it->is_number_unsigned())
        return it->get<int64_t>();
    if (it->is_number_float())
        return static_cast<int64_t>(it->get<double>());
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    return std::nullopt;
}

int64_t int64(const Row &row, const char *field, int64_t fallback = 0)
{
    return optInt(row, field).value_or(fallback);
}

double number(const Row &row, const char *field)
{
    const auto it = row.find(field);
    return it != row.end() && it->is_number() ? it->get<double>() : 0.0;
}

bool flag(const Row &row, const char *field)
{
    const auto it = row.find(field);
    // Booleans read as themselves and any nonzero number as true; a string such as "1" reads as
    // false.
    if (it == row.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() != 0;
    return false;
}

std::vector<std::string> strings(const Row &row, const char *field)
{
    std::vector<std::string> out;
    const auto it = row.find(field);
    if (it == row.end() || !it->is_array())
        return out;
    // Non-string entries are dropped rather than failing the list, so ["a", 1, "b"] reads as ["a",
    // "b"].
    for (const auto &v : *it)
        if (v.is_string())
            out.push_back(v.get<std::string>());
    return out;
}

Bytes bytes(const Row &row, const char *field)
{
    const auto it = row.find(field);
    // Goes through bytesOf, so only a binary json value yields bytes; a string or an array of
    // numbers yields an empty buffer.
    return it == row.end() ? Bytes() : bytesOf(*it);
}

// Events are stored in their wire form, through the same conversion as everywhere else; a row
// that does not hold one reads back as an empty event.
json eventJson(const nostr::Event &e)
{
    return json(nostr::eventToJson(e));
}

nostr::Event eventOf(const json &j)
{
    return nostr::eventFromJson(j).value_or(nostr::Event{});
}

void putSealed(Row &row, bool sealed, const Bytes &blob, const Bytes &iv)
{
    // Unsealed records write none of the three fields, and absent fields read back as false and
    // empty buffers.
    if (!sealed)
        return;
    row["sealed"] = 1;
    row["blob"] = bytesValue(blob);
    row["iv"] = bytesValue(iv);
}

} // namespace

const char *messageStatusText(MessageStatus status)
{
    switch (status) {
    case MessageStatus::Sending:
        return "sending";
    case MessageStatus::Sent:
        return "sent";
    case MessageStatus::Seen:
        return "seen";
    case MessageStatus::Failed:
        return "failed";
    case MessageStatus::None:
        break;
    }
    // None and any value outside the listed cases give empty text, which messageStatusOf maps back
    // to None.
    return "";
}

MessageStatus messageStatusOf(std::string_view text)
{
    // Compares against the texts from messageStatusText, so the two stay in step; unknown text or
    // "" gives None.
    for (const auto status :
         {MessageStatus::Sending, MessageStatus::Sent, MessageStatus::Seen, MessageStatus::Failed})
        if (text == messageStatusText(status))
            return status;
    return MessageStatus::None;
}

Bytes bytesOf(const json &value)
{
    if (value.is_binary())
        return Bytes(value.get_binary().begin(), value.get_binary().end());
    return {};
}

EventRecord EventRecord::fromEvent(const nostr::Event &e, double score, int64_t seenAtMs)
{
    // Brace initialisation fills EventRecord in its member order, so this list must follow that
    // order.
    return {e.id, e.pubkey, e.created_at, e.kind, e.tags, e.content, e.sig, score, seenAtMs};
}

nostr::Event EventRecord::toEvent() const
{
    nostr::Event e;
    e.id = id;
    e.pubkey = pubkey;
    e.created_at = created_at;
    e.kind = kind;
    e.tags = tags;
    e.content = content;
    e.sig = sig;
    return e;
}

Row toRow(const EventRecord &r)
{
    // The row starts as the event's wire json and gains "score" and "seen_at" beside its fields;
    // fromRow reads the event back from the same object.
    Row row = eventJson(r.toEvent());
    row["score"] = r.score;
    row["seen_at"] = r.seen_at;
    return row;
}

void fromRow(const Row &row, EventRecord &r)
{
    // A row that does not hold an event gives an empty event, but score and seen_at are still read
    // from it.
    const nostr::Event e = eventOf(row);
    r = EventRecord::fromEvent(e, number(row, "score"), int64(row, "seen_at"));
}

Row toRow(const ProfileRecord &r)
{
    Row row = {{"pubkey", r.pubkey},
               {"name", r.name},
               {"display_name", r.display_name},
               {"about", r.about},
               {"picture", r.picture},
               {"nip05", r.nip05},
               {"ghost_avatar", r.ghost_avatar},
               {"lud16", r.lud16},
               {"trust_distance", r.trust_distance},
               {"updated_at", r.updated_at}};
    // "bot" is written only when true; flag reads an absent field as false, so both cases
    // round-trip.
    if (r.bot)
        row["bot"] = true;
    return row;
}

void fromRow(const Row &row, ProfileRecord &r)
{
    r.pubkey = str(row, "pubkey");
    r.name = str(row, "name");
    r.display_name = str(row, "display_name");
    r.about = str(row, "about");
    r.picture = str(row, "picture");
    r.nip05 = str(row, "nip05");
    r.ghost_avatar = str(row, "ghost_avatar");
    r.lud16 = str(row, "lud16");
    r.bot = flag(row, "bot");
    // A missing trust_distance reads as 3, not 0.
    r.trust_distance = static_cast<int>(int64(row, "trust_distance", 3));
    r.updated_at = int64(row, "updated_at");
}

Row toRow(const MediaChunkRecord &r)
{
    return {{"id", r.id},
            {"hash", r.hash},
            {"index", r.index},
            {"bytes", bytesValue(r.bytes)},
            {"last_accessed", r.last_accessed},
            {"byte_size", r.byte_size},
            {"owned", r.owned}};
}

void fromRow(const Row &row, MediaChunkRecord &r)
{
    r.id = str(row, "id");
    r.hash = str(row, "hash");
    r.index = static_cast<int>(int64(row, "index"));
    r.bytes = bytes(row, "bytes");
    r.last_accessed = int64(row, "last_accessed");
    r.byte_size = int64(row, "byte_size");
    // Read as an int with 0 when absent; a boolean becomes 1 or 0 through optInt.
    r.owned = static_cast<int>(int64(row, "owned"));
}

Row toRow(const MediaManifestRecord &r)
{
    // The keys mix the spellings byteSize and created_at; fromRow must use the same names, or
    // those fields read as 0.
    return {{"hash", r.hash}, {"total", r.total}, {"byteSize", r.byteSize}, {"created_at", r.created_at}};
}

void fromRow(const Row &row, MediaManifestRecord &r)
{
    r.hash = str(row, "hash");
    r.total = static_cast<int>(int64(row, "total"));
    r.byteSize = int64(row, "byteSize");
    r.created_at = int64(row, "created_at");
}

Row toRow(const OutboxRecord &r)
{
    Row row = {{"id", r.id},
               {"event", eventJson(r.event)},
               {"created_at", r.created_at},
               {"retry_count", r.retry_count}};
    // Written only when set, and optInt restores nullopt on read, so an absent not_before stays
    // distinct from 0.
    if (r.not_before)
        row["not_before"] = *r.not_before;
    putSealed(row, r.sealed, r.blob, r.iv);
    return row;
}

void fromRow(const Row &row, OutboxRecord &r)
{
    r.id = str(row, "id");
    // row.value with a default yields null json for a missing "event" key instead of throwing.
    r.event = eventOf(row.value("event", json()));
    r.created_at = int64(row, "created_at");
    r.retry_count = static_cast<int>(int64(row, "retry_count"));
    r.not_before = optInt(row, "not_before");
    r.sealed = flag(row, "sealed");
    r.blob = bytes(row, "blob");
    r.iv = bytes(row, "iv");
}

Row toRow(const RelayRouteRecord &r)
{
    return {{"pubkey", r.pubkey},
            {"read_relays", r.read_relays},
            {"write_relays", r.write_relays},
            {"updated_at", r.updated_at}};
}

void fromRow(const Row &row, RelayRouteRecord &r)
{
    r.pubkey = str(row, "pubkey");
    r.read_relays = strings(row, "read_relays");
    r.write_relays = strings(row, "write_relays");
    r.updated_at = int64(row, "updated_at");
}

Row toRow(const MuteRuleRecord &r)
{
    return {
        {"target_id", r.target_id}, {"type", r.type}, {"reason", r.reason}, {"source_list", r.source_list}};
}

void fromRow(const Row &row, MuteRuleRecord &r)
{
    r.target_id = str(row, "target_id");
    r.type = str(row, "type");
    r.reason = str(row, "reason");
    r.source_list = str(row, "source_list");
}

Row toRow(const MetaRecord &r)
{
    Row row = json::object();
    row["key"] = r.key;
    row["value"] = r.value;
    return row;
}

void fromRow(const Row &row, MetaRecord &r)
{
    r.key = str(row, "key");
    // A missing value reads as null, the same as a stored null.
    r.value = row.value("value", json());
}

Row toRow(const VaultRecord &r)
{
    return {
        {"id", r.id}, {"data", bytesValue(r.data)}, {"iv", bytesValue(r.iv)}, {"created_at", r.created_at}};
}

void fromRow(const Row &row, VaultRecord &r)
{
    r.id = str(row, "id");
    r.data = bytes(row, "data");
    r.iv = bytes(row, "iv");
    r.created_at = int64(row, "created_at");
}

Row toRow(const KeyRecord &r)
{
    Row row = json::object();
    row["id"] = r.id;
    row["key"] = r.key;
    return row;
}

void fromRow(const Row &row, KeyRecord &r)
{
    r.id = str(row, "id");
    r.key = row.value("key", json());
}

Row toRow(const DirectMessageRecord &r)
{
    json reacts = json::object();
    // The map is copied into a json object keyed by the reactor.
    for (const auto &[who, emoji] : r.reacts)
        reacts[who] = emoji;
    Row row = {{"id", r.id},
               {"peer", r.peer},
               {"from", r.from},
               {"to", r.to},
               {"mine", r.mine ? 1 : 0},
               {"created_at", r.created_at},
               {"type", r.type},
               {"text", r.text},
               {"fx", r.fx},
               {"ttl", r.ttl},
               {"status", messageStatusText(r.status)},
               {"reacts", reacts},
               {"viewed", r.viewed}};
    // Optional fields are written only when set, so a readAt of 0 and an absent readAt stay
    // distinct on read.
    if (r.topic)
        row["topic"] = *r.topic;
    if (r.readAt)
        row["readAt"] = *r.readAt;
    if (r.expiresAt)
        row["expiresAt"] = *r.expiresAt;
    if (r.displayed)
        row["displayed"] = *r.displayed;
    if (r.media) {
        const auto &m = *r.media;
        json media = {{"mime", m.mime},         {"name", m.name},
                      {"progress", m.progress}, {"cacheKey", m.cacheKey.empty() ? "dm:" + r.id : m.cacheKey},
                      {"remote", m.remote},     {"needsTap", m.needsTap}};
        if (m.blob)
            media["blob"] = bytesValue(*m.blob);
        row["media"] = media;
    }
    putSealed(row, r.sealed, r.blob, r.iv);
    return row;
}

void fromRow(const Row &row, DirectMessageRecord &r)
{
    r.id = str(row, "id");
    r.peer = str(row, "peer");
    r.from = str(row, "from");
    r.to = str(row, "to");
    r.mine = flag(row, "mine");
    r.created_at = int64(row, "created_at");
    r.type = str(row, "type");
    r.text = str(row, "text");
    r.fx = str(row, "fx");
    r.ttl = int64(row, "ttl");
    // Optional members are reset before filling, so reading into a reused record keeps no stale
    // topic; reacts and media are cleared the same way.
    r.topic.reset();
    if (row.contains("topic") && row["topic"].is_string())
        r.topic = row["topic"].get<std::string>();
    r.status = messageStatusOf(str(row, "status"));
    // A stored Sending status reads back as Failed, so no record read from a row is Sending.
    if (r.status == MessageStatus::Sending)
        r.status = MessageStatus::Failed;
    r.reacts.clear();
    if (row.contains("reacts") && row["reacts"].is_object())
        for (const auto &[who, emoji] : row["reacts"].items())
            if (emoji.is_string())
                r.reacts[who] = emoji.get<std::string>();
    r.viewed = flag(row, "viewed");
    r.readAt = optInt(row, "readAt");
    r.expiresAt = optInt(row, "expiresAt");
    r.displayed = optInt(row, "displayed");
    r.media.reset();
    if (row.contains("media") && row["media"].is_object()) {
        const json &m = row["media"];
        DirectMessageMedia media;
        media.mime = str(m, "mime");
        media.name = str(m, "name");
        // Only a binary blob is kept; any other value leaves media.blob unset.
        if (m.contains("blob") && m["blob"].is_binary())
            media.blob = bytesOf(m["blob"]);
        media.progress = number(m, "progress");
        media.cacheKey = str(m, "cacheKey");
        if (media.cacheKey.empty())
            media.cacheKey = "dm:" + r.id;
        // Kept as raw json, null when absent.
        media.remote = m.value("remote", json());
        media.needsTap = flag(m, "needsTap");
        r.media = std::move(media);
    }
    r.sealed = flag(row, "sealed");
    // The sealed fields are read whether or not sealed is set; an unsealed row yields an empty
    // blob and iv.
    r.blob = bytes(row, "blob");
    r.iv = bytes(row, "iv");
}

Row toRow(const GroupRecord &r)
{
    // The lists are written as json arrays; fromRow keeps only their string entries.
    Row row = {{"id", r.id},           {"gid", r.gid},
               {"name", r.name},       {"members", r.members},
               {"admins", r.admins},   {"creator", r.creator},
               {"topics", r.topics},   {"created_at", r.created_at},
               {"name_at", r.name_at}, {"control_at", r.control_at}};
    putSealed(row, r.sealed, r.blob, r.iv);
    return row;
}

void fromRow(const Row &row, GroupRecord &r)
{
    r.id = str(row, "id");
    r.gid = str(row, "gid");
    r.name = str(row, "name");
    r.members = strings(row, "members");
    r.admins = strings(row, "admins");
    r.creator = str(row, "creator");
    r.topics = strings(row, "topics");
    r.created_at = int64(row, "created_at");
    r.name_at = int64(row, "name_at");
    r.control_at = int64(row, "control_at");
    r.sealed = flag(row, "sealed");
    r.blob = bytes(row, "blob");
    r.iv = bytes(row, "iv");
}

Row toRow(const InviteRecord &r)
{
    Row row = {{"secret", r.secret},       {"gid", r.gid},
               {"name", r.name},           {"createdBy", r.createdBy},
               {"createdAt", r.createdAt}, {"revoked", r.revoked}};
    putSealed(row, r.sealed, r.blob, r.iv);
    return row;
}

void fromRow(const Row &row, InviteRecord &r)
{
    r.secret = str(row, "secret");
    r.gid = str(row, "gid");
    r.name = str(row, "name");
    r.createdBy = str(row, "createdBy");
    r.createdAt = int64(row, "createdAt");
    // Read as an int, 0 when absent.
    r.revoked = static_cast<int>(int64(row, "revoked"));
    r.sealed = flag(row, "sealed");
    r.blob = bytes(row, "blob");
    r.iv = bytes(row, "iv");
}

} // namespace vestrel::store
