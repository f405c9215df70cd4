#pragma once
#include <cstddef>
#include <string_view>

// The fixed constants of the discreet format. Every client shares them, and a cover text made
// once must reveal forever: none of them may ever change.
namespace vestrel::discreet {

// Salt of both key derivations: 18 ASCII bytes naming the format and its version.
inline constexpr std::string_view kFormatSalt = "vestrel-discret-v1";
static_assert(kFormatSalt.size() == 18);

// Prefix of the authenticated data behind the 4-byte tag.
inline constexpr std::string_view kTagLabel = "VD1";
static_assert(kTagLabel.size() == 3);

// Info of the derivation from a conversation key.
inline constexpr std::string_view kConversationInfo = "conversation";

inline constexpr size_t kTagSize = 4;
// Tag, random byte, flags-and-length byte.
inline constexpr size_t kRecordOverhead = 6;
inline constexpr size_t kMaxPayload = 127;
// A binary key shorter than this is no key.
inline constexpr size_t kMinBinaryKey = 16;

// Scrypt cost of a secret phrase.
inline constexpr uint64_t kScryptN = 16384;
inline constexpr uint64_t kScryptR = 8;
inline constexpr uint64_t kScryptP = 1;

// Machine codes of hiding's failures; the views turn them into sentences.
inline constexpr const char *kNoKey = "discret:no-key";
inline constexpr const char *kTooLong = "discret:too-long";

} // namespace vestrel::discreet
