#pragma once
#include "client/common/bytes.h"

#include <optional>
#include <string>
#include <string_view>

// The packed secret: one byte of flags and length (bit 7: compressed; bits 0–6: payload length),
// then the payload, compressed text or the UTF-8 bytes of the text.
namespace vestrel::discreet {

inline constexpr uint8_t kCompressedFlag = 0x80;
// No text longer than this packs into 127 bytes (at most 112 dictionary words of at most 20
// letters, each letter at most three code points of three bytes before composition): a longer
// one is refused before any work on it.
inline constexpr size_t kMaxSecretBytes = 32 * 1024;

// Throws UserError("discret:too-long") when neither form fits in 127 bytes, or the text is longer
// than kMaxSecretBytes.
Bytes packSecret(std::string_view secret);
// Nothing when the length disagrees with the bytes or the payload does not decode.
std::optional<std::string> unpackSecret(const Bytes &packed);

} // namespace vestrel::discreet
