#pragma once
#include "client/common/bytes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vestrel::nostr {

struct ProfilePointer {
    std::string pubkey;
    std::vector<std::string> relays;
};

struct EventPointer {
    std::string id;
    std::vector<std::string> relays;
    std::optional<std::string> author;
    std::optional<uint32_t> kind;
};

struct AddressPointer {
    std::string identifier;
    std::string pubkey;
    uint32_t kind = 0;
    std::vector<std::string> relays;
};

// `data` is lower-case hex for npub, nsec and note.
struct Nip19Decoded {
    std::string type;
    std::variant<std::string, ProfilePointer, EventPointer, AddressPointer> data;
};

inline constexpr size_t kNip19MaxLength = 5000;

// Throws std::invalid_argument with a short reason on anything that is not a valid string.
Nip19Decoded nip19Decode(std::string_view text);
nlohmann::ordered_json nip19ToJson(const Nip19Decoded &d);

// Encoders take lower-case hex; they throw std::invalid_argument on bad input.
std::string npubEncode(std::string_view pubkeyHex);
std::string nsecEncode(const Bytes32 &secretKey);
std::string noteEncode(std::string_view idHex);
std::string nprofileEncode(const ProfilePointer &p);
std::string neventEncode(const EventPointer &p);
std::string naddrEncode(const AddressPointer &p);

// What a user shows for a key: the npub, or the hex if encoding fails.
std::string displayKey(std::string_view pubkeyHex);

// A pasted public key: 64 hex characters (any case), npub or nprofile, with an optional
// leading "nostr:". Anything else is no key at all.
std::optional<std::string> parsePastedPubkey(std::string_view pasted);

} // namespace vestrel::nostr
