#pragma once
#include "client/common/bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace vestrel {

// Lower-case hexadecimal, as every value leaves the program.
std::string toHex(const uint8_t *data, size_t size);
inline std::string toHex(const Bytes &b) { return toHex(b.data(), b.size()); }
inline std::string toHex(const Bytes32 &b) { return toHex(b.data(), b.size()); }

// Strict decoding: lower-case digits only, even length.
std::optional<Bytes> fromHex(std::string_view hex);
std::optional<Bytes32> fromHex32(std::string_view hex);

// True for exactly 64 characters of 0-9 and a-f (ids, keys and hashes).
bool isHex64(std::string_view s);

// A key the user typed: upper case is accepted and lower-cased, surrounding blanks trimmed.
std::optional<std::string> normalizeTypedHex64(std::string_view typed);

} // namespace vestrel
