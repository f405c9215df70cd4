/*
 * Builds, serializes, hashes, signs, verifies and parses Nostr event records. serializeEvent
 * produces the canonical array that getEventHash hashes with SHA-256. finalizeEvent fills an Event
 * from an EventTemplate, derives the pubkey, id and signature, and checks its own signature before
 * marking the record verified. verifyEvent caches its answer in the record's mutable verified
 * field, so later calls return that answer without re-checking, even if fields have changed since.
 * The JSON readers accept integral floats as integers and reject any present field of the wrong
 * type.
 */
#include "client/nostr/event.h"

#include "client/common/clock.h"
#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/common/json_input.h"
#include "client/nostr/keys.h"

#include <stdexcept>

namespace vestrel::nostr {

std::optional<std::string> Event::tagValue(std::string_view name) const
{
    // Only tags with at least a name and a value count; a one-element tag is skipped rather than
    // read past its end.
    for (const auto &t : tags)
        if (t.size() >= 2 && t[0] == name)
            return t[1];
    return std::nullopt;
}

bool Event::hasTag(std::string_view name, std::string_view value) const
{
    for (const auto &t : tags)
        if (t.size() >= 2 && t[0] == name && t[1] == value)
            return true;
    return false;
}

bool isWellFormed(const Event &e)
{
    return isHex64(e.pubkey);
}

void appendJsonString(std::string &out, std::string_view s)
{
    static constexpr char digits[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // Only quote, backslash and control characters are escaped; bytes at or above 0x20,
        // including non-ASCII UTF-8 bytes, are copied unchanged.
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(digits[c >> 4]);
                out.push_back(digits[c & 15]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

std::string serializeEvent(const Event &e)
{
    if (!isWellFormed(e))
        throw std::invalid_argument(kMalformedEventError);
    std::string out;
    // Capacity is only an estimate; the string still grows if tags or strings are longer.
    out.reserve(100 + e.content.size() + e.tags.size() * 80);
    // The leading 0 and the order pubkey, created_at, kind, tags, content form the hashed layout;
    // id and sig are never part of it, so they can be filled in afterwards.
    out += "[0,";
    appendJsonString(out, e.pubkey);
    out += ',';
    out += std::to_string(e.created_at);
    out += ',';
    out += std::to_string(e.kind);
    out += ",[";
    for (size_t i = 0; i < e.tags.size(); ++i) {
        if (i)
            out += ',';
        out += '[';
        for (size_t j = 0; j < e.tags[i].size(); ++j) {
            if (j)
                out += ',';
            appendJsonString(out, e.tags[i][j]);
        }
        out += ']';
    }
    out += "],";
    appendJsonString(out, e.content);
    out += ']';
    return out;
}

std::string getEventHash(const Event &e)
{
    return toHex(sha256(serializeEvent(e)));
}

Event finalizeEvent(const EventTemplate &t, const Bytes32 &secretKey)
{
    Event e;
    e.kind = t.kind;
    e.tags = t.tags;
    e.content = t.content;
    // Only an absent created_at falls back to the clock; an explicit zero is kept.
    e.created_at = t.created_at ? *t.created_at : systemClock().nowS();
    e.pubkey = getPublicKey(secretKey);
    // The id must be computed after pubkey and created_at are set, because both are inside the
    // hashed serialization.
    e.id = getEventHash(e);
    // The id is the hex of a 32-byte digest, so it parses back to exactly 32 bytes for signing.
    const Bytes32 idBytes = *fromHex32(e.id);
    e.sig = signSchnorr(idBytes, secretKey, randomBytes32());
    const auto sigBytes = fromHex(e.sig);
    // The new signature is checked against the derived pubkey before the record is returned; a
    // mismatch throws instead of handing out an event that would fail verification.
    if (!verifySchnorr(idBytes, sigBytes->data(), *fromHex32(e.pubkey)))
        throw std::runtime_error("sign: Invalid signature produced");
    e.verified = true;
    return e;
}

bool verifyEvent(const Event &e)
{
    // A cached answer is returned without re-hashing; finalizeEvent seeds it with true.
    if (e.verified)
        return *e.verified;
    bool ok = false;
    try {
        const auto id = fromHex32(e.id);
        const auto pub = fromHex32(e.pubkey);
        // The signature text must be exactly 128 characters before decoding, so the 64-byte buffer
        // passed as a raw pointer to verifySchnorr has the length it needs.
        const auto sig = e.sig.size() == 128 ? fromHex(e.sig) : std::nullopt;
        // The checks short-circuit, so hashing and Schnorr verification run only once id, pubkey
        // and sig all decode; any exception from them is caught below and cached as false.
        ok = id && pub && sig && getEventHash(e) == e.id && verifySchnorr(*id, sig->data(), *pub);
    } catch (...) {
        ok = false;
    }
    e.verified = ok;
    return ok;
}

nlohmann::ordered_json eventToJson(const Event &e)
{
    nlohmann::ordered_json j;
    j["id"] = e.id;
    j["pubkey"] = e.pubkey;
    j["created_at"] = e.created_at;
    j["kind"] = e.kind;
    j["tags"] = e.tags;
    j["content"] = e.content;
    if (!e.sig.empty())
        j["sig"] = e.sig;
    return j;
}

std::string eventToJsonText(const Event &e)
{
    // Indent -1 gives compact output with no whitespace, and invalid UTF-8 in a field is replaced
    // rather than throwing.
    return eventToJson(e).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {
template <typename J> bool readTags(const J &value, Tags &out)
{
    if (!value.is_array())
        return false;
    out.reserve(value.size());
    for (const auto &tag : value) {
        if (!tag.is_array())
            return false;
        Tag t;
        t.reserve(tag.size());
        for (const auto &item : tag) {
            if (!item.is_string())
                return false;
            t.push_back(item.template get<std::string>());
        }
        out.push_back(std::move(t));
    }
    return true;
}

template <typename J> std::optional<int64_t> readInteger(const J &value)
{
    if (value.is_number_integer())
        return value.template get<int64_t>();
    if (value.is_number_float()) {
        const double d = value.template get<double>();
        // A float counts as an integer only if it survives a round trip through int64_t:
        // 1700000000.0 is accepted, 1.5 is not.
        if (d == double(int64_t(d)))
            return int64_t(d);
    }
    return std::nullopt;
}
} // namespace

std::optional<Event> eventFromJson(const nlohmann::json &j)
{
    if (!j.is_object())
        return std::nullopt;
    const auto pubkey = j.find("pubkey");
    const auto createdAt = j.find("created_at");
    const auto kind = j.find("kind");
    const auto tags = j.find("tags");
    const auto content = j.find("content");
    // pubkey and content must be strings here, while created_at, kind and tags only need to exist
    // and are type-checked below.
    if (pubkey == j.end() || !pubkey->is_string() || createdAt == j.end() || kind == j.end() ||
        tags == j.end() || content == j.end() || !content->is_string())
        return std::nullopt;
    Event e;
    const auto created = readInteger(*createdAt);
    const auto k = readInteger(*kind);
    // kind must fit in an int; negative values pass here, unlike in templateFromJson.
    if (!created || !k || *k < INT32_MIN || *k > INT32_MAX)
        return std::nullopt;
    e.created_at = *created;
    e.kind = int(*k);
    if (!readTags(*tags, e.tags))
        return std::nullopt;
    e.pubkey = pubkey->get<std::string>();
    e.content = content->get<std::string>();
    // id and sig are optional, so a rumor without them parses; when present they must be strings,
    // but their format is checked only at verification.
    if (auto id = j.find("id"); id != j.end()) {
        if (!id->is_string())
            return std::nullopt;
        e.id = id->get<std::string>();
    }
    if (auto sig = j.find("sig"); sig != j.end()) {
        if (!sig->is_string())
            return std::nullopt;
        e.sig = sig->get<std::string>();
    }
    return e;
}

std::optional<Event> eventFromJsonText(std::string_view text)
{
    auto j = parseOutsideJson(text);
    // A parse failure shows up as a discarded value rather than an exception.
    if (j.is_discarded())
        return std::nullopt;
    return eventFromJson(j);
}

std::optional<EventTemplate> templateFromJson(const nlohmann::json &j)
{
    if (!j.is_object())
        return std::nullopt;
    EventTemplate t;
    const auto kind = j.find("kind");
    if (kind == j.end())
        return std::nullopt;
    const auto k = readInteger(*kind);
    // Unlike eventFromJson, a template's kind must be non-negative.
    if (!k || *k < 0 || *k > INT32_MAX)
        return std::nullopt;
    t.kind = int(*k);
    // tags, content and created_at may be absent; when present with the wrong type, the whole
    // template is rejected.
    if (auto tags = j.find("tags"); tags != j.end() && !readTags(*tags, t.tags))
        return std::nullopt;
    if (auto content = j.find("content"); content != j.end()) {
        if (!content->is_string())
            return std::nullopt;
        t.content = content->get<std::string>();
    }
    if (auto created = j.find("created_at"); created != j.end()) {
        t.created_at = readInteger(*created);
        if (!t.created_at)
            return std::nullopt;
    }
    return t;
}

} // namespace vestrel::nostr
