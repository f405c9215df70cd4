/*
 * Encodes and decodes bech32 keys, ids and pointers. npub, nsec and note carry one 32-byte value,
 * while nprofile, nevent and naddr carry a TLV list of one-byte type, one-byte length and value.
 * Decoding strips an optional "nostr:" prefix, checks the bech32 string, validates each field's
 * size and returns hex strings in a tagged variant, which nip19ToJson turns into JSON. Encoders
 * check that their hex is 32 bytes and build the same TLV layout.
 */
#include "client/nostr/nip19.h"

#include "client/common/hex.h"
#include "client/nostr/bech32.h"

#include <map>
#include <stdexcept>

namespace vestrel::nostr {

namespace {
using TlvMap = std::map<uint8_t, std::vector<Bytes>>;

TlvMap parseTlv(const Bytes &data)
{
    TlvMap out;
    size_t i = 0;
    // Entries of the same type are kept in order under that type, so repeated relays (type 1) all
    // survive and unknown types are stored but ignored; example: bytes 01 02 61 62 give type 1
    // with the value "ab".
    while (i < data.size()) {
        if (i + 2 > data.size())
            throw std::invalid_argument("malformed TLV");
        const uint8_t type = data[i];
        const uint8_t len = data[i + 1];
        i += 2;
        // A length byte pointing past the end throws instead of yielding a short value; a lone
        // trailing type byte is caught by the check above.
        if (i + len > data.size())
            throw std::invalid_argument("not enough data to read on TLV " + std::to_string(type));
        out[type].emplace_back(data.begin() + long(i), data.begin() + long(i + len));
        i += len;
    }
    return out;
}

void appendTlv(Bytes &out, uint8_t type, const Bytes &value)
{
    // The one-byte length field caps any value at 255 bytes, so a longer relay URL or identifier
    // throws rather than wrapping.
    if (value.size() > 255)
        throw std::invalid_argument("TLV value too long");
    out.push_back(type);
    out.push_back(uint8_t(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

Bytes hex32OrThrow(std::string_view hex, const char *what)
{
    auto b = fromHex(hex);
    if (!b || b->size() != 32)
        throw std::invalid_argument(std::string("invalid ") + what);
    return *b;
}

// Big-endian four bytes, the inverse of readKind: kind 30000 becomes 00 00 75 30.
Bytes kindBytes(uint32_t kind)
{
    return {uint8_t(kind >> 24), uint8_t(kind >> 16), uint8_t(kind >> 8), uint8_t(kind)};
}

uint32_t readKind(const Bytes &b)
{
    if (b.size() != 4)
        throw std::invalid_argument("TLV 3 should be 4 bytes");
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

std::vector<std::string> relaysOf(const TlvMap &tlv)
{
    std::vector<std::string> relays;
    if (auto it = tlv.find(1); it != tlv.end())
        for (const auto &r : it->second)
            relays.push_back(toString(r));
    return relays;
}

// Returns the first value of a repeated type; absence throws with the type and prefix in the
// message, such as "missing TLV 0 for nevent".
const Bytes &required(const TlvMap &tlv, uint8_t type, const char *prefix)
{
    auto it = tlv.find(type);
    if (it == tlv.end() || it->second.empty())
        throw std::invalid_argument("missing TLV " + std::to_string(type) + " for " + prefix);
    return it->second.front();
}

// Same first-value rule as required, but absence gives nullptr so callers can leave optional
// fields unset.
const Bytes *optionalTlv(const TlvMap &tlv, uint8_t type)
{
    auto it = tlv.find(type);
    return it == tlv.end() || it->second.empty() ? nullptr : &it->second.front();
}

std::string_view stripNostrPrefix(std::string_view s)
{
    constexpr std::string_view prefix = "nostr:";
    // The prefix is matched case-insensitively, so "NOSTR:" is stripped too; text shorter than the
    // prefix is returned unchanged.
    if (s.size() >= prefix.size()) {
        std::string head(s.substr(0, prefix.size()));
        for (char &c : head)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (head == prefix)
            s.remove_prefix(prefix.size());
    }
    return s;
}
} // namespace

Nip19Decoded nip19Decode(std::string_view text)
{
    text = stripNostrPrefix(text);
    auto decoded = bech32Decode(text, kNip19MaxLength);
    if (!decoded)
        throw std::invalid_argument("invalid bech32 string");
    const std::string &hrp = decoded->hrp;
    const Bytes &data = decoded->data;
    Nip19Decoded out;
    out.type = hrp;
    // The single-value forms need exactly 32 data bytes, and npub and nsec also need dataChars of
    // exactly 58, a check that is not applied to note.
    if (hrp == "npub" || hrp == "nsec" || hrp == "note") {
        if (data.size() != 32 || (hrp != "note" && decoded->dataChars != 58))
            throw std::invalid_argument("invalid " + hrp + " length");
        out.data = toHex(data);
        return out;
    }
    // Every other prefix is parsed as TLV first, so malformed TLV data throws before an unknown
    // prefix is reported.
    const TlvMap tlv = parseTlv(data);
    if (hrp == "nprofile") {
        const Bytes &pk = required(tlv, 0, "nprofile");
        if (pk.size() != 32)
            throw std::invalid_argument("TLV 0 should be 32 bytes");
        out.data = ProfilePointer{toHex(pk), relaysOf(tlv)};
        return out;
    }
    if (hrp == "nevent") {
        const Bytes &id = required(tlv, 0, "nevent");
        if (id.size() != 32)
            throw std::invalid_argument("TLV 0 should be 32 bytes");
        // author and kind start empty and are set only when types 2 and 3 appear; relays come from
        // every type 1 entry.
        EventPointer p{toHex(id), relaysOf(tlv), std::nullopt, std::nullopt};
        if (const Bytes *author = optionalTlv(tlv, 2)) {
            if (author->size() != 32)
                throw std::invalid_argument("TLV 2 should be 32 bytes");
            p.author = toHex(*author);
        }
        if (const Bytes *kind = optionalTlv(tlv, 3))
            p.kind = readKind(*kind);
        out.data = p;
        return out;
    }
    if (hrp == "naddr") {
        AddressPointer p;
        // naddr requires an identifier, an author and a kind; the identifier may be empty, because
        // only the presence of a type 0 entry is checked.
        p.identifier = toString(required(tlv, 0, "naddr"));
        const Bytes &author = required(tlv, 2, "naddr");
        if (author.size() != 32)
            throw std::invalid_argument("TLV 2 should be 32 bytes");
        p.pubkey = toHex(author);
        p.kind = readKind(required(tlv, 3, "naddr"));
        p.relays = relaysOf(tlv);
        out.data = p;
        return out;
    }
    throw std::invalid_argument("unknown prefix " + hrp);
}

nlohmann::ordered_json nip19ToJson(const Nip19Decoded &d)
{
    nlohmann::ordered_json j;
    j["type"] = d.type;
    // Strings from npub, nsec and note become the data value itself; pointers become objects in a
    // fixed key order, with author and kind written only when present.
    std::visit(
        [&](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            nlohmann::ordered_json data;
            if constexpr (std::is_same_v<T, std::string>) {
                data = v;
            } else if constexpr (std::is_same_v<T, ProfilePointer>) {
                data["pubkey"] = v.pubkey;
                data["relays"] = v.relays;
            } else if constexpr (std::is_same_v<T, EventPointer>) {
                data["id"] = v.id;
                data["relays"] = v.relays;
                if (v.author)
                    data["author"] = *v.author;
                if (v.kind)
                    data["kind"] = *v.kind;
            } else {
                data["identifier"] = v.identifier;
                data["pubkey"] = v.pubkey;
                data["kind"] = v.kind;
                data["relays"] = v.relays;
            }
            j["data"] = data;
        },
        d.data);
    return j;
}

std::string npubEncode(std::string_view pubkeyHex)
{
    return bech32Encode("npub", hex32OrThrow(pubkeyHex, "public key"));
}

std::string nsecEncode(const Bytes32 &secretKey)
{
    // Unlike the other encoders this one takes raw bytes, so nothing is checked before encoding.
    return bech32Encode("nsec", Bytes(secretKey.begin(), secretKey.end()));
}

std::string noteEncode(std::string_view idHex)
{
    return bech32Encode("note", hex32OrThrow(idHex, "event id"));
}

std::string nprofileEncode(const ProfilePointer &p)
{
    Bytes data;
    appendTlv(data, 0, hex32OrThrow(p.pubkey, "public key"));
    for (const auto &r : p.relays)
        appendTlv(data, 1, toBytes(r));
    return bech32Encode("nprofile", data);
}

std::string neventEncode(const EventPointer &p)
{
    Bytes data;
    // The output order is id, every relay, then author and kind; decoding does not depend on this
    // order because parseTlv groups entries by type.
    appendTlv(data, 0, hex32OrThrow(p.id, "event id"));
    for (const auto &r : p.relays)
        appendTlv(data, 1, toBytes(r));
    if (p.author)
        appendTlv(data, 2, hex32OrThrow(*p.author, "author"));
    if (p.kind)
        appendTlv(data, 3, kindBytes(*p.kind));
    return bech32Encode("nevent", data);
}

std::string naddrEncode(const AddressPointer &p)
{
    Bytes data;
    appendTlv(data, 0, toBytes(p.identifier));
    for (const auto &r : p.relays)
        appendTlv(data, 1, toBytes(r));
    appendTlv(data, 2, hex32OrThrow(p.pubkey, "author"));
    appendTlv(data, 3, kindBytes(p.kind));
    return bech32Encode("naddr", data);
}

// Any encoding failure, such as input that does not decode to 32 bytes, yields the input
// unchanged.
std::string displayKey(std::string_view pubkeyHex)
{
    try {
        return npubEncode(pubkeyHex);
    } catch (const std::exception &) {
        return std::string(pubkeyHex);
    }
}

std::optional<std::string> parsePastedPubkey(std::string_view pasted)
{
    // Whitespace around the text is trimmed before the prefix is removed, so " nostr:npub1… " is
    // accepted.
    while (!pasted.empty() && std::isspace(static_cast<unsigned char>(pasted.front())))
        pasted.remove_prefix(1);
    while (!pasted.empty() && std::isspace(static_cast<unsigned char>(pasted.back())))
        pasted.remove_suffix(1);
    pasted = stripNostrPrefix(pasted);
    // The hex form is tried first; after that only npub and nprofile count, and any decode failure
    // or other type, nsec included, gives no key.
    if (auto hex = normalizeTypedHex64(pasted))
        return hex;
    try {
        const auto d = nip19Decode(pasted);
        if (d.type == "npub")
            return std::get<std::string>(d.data);
        if (d.type == "nprofile")
            return std::get<ProfilePointer>(d.data).pubkey;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

} // namespace vestrel::nostr
