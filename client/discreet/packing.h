#pragma once
#include "client/common/bytes.h"

#include <optional>
#include <string>
#include <string_view>

// The packed secret: one byte of flags and length (bit 7: compressed; bits 0–6: payload length),
// then the payload, compressed text or the UTF-8 bytes of the text.
namespace vestrel::discreet {

inline constexpr uint8_t kCompressedFlag = 0x80;

// Throws UserError("discret:too-long") when neither form fits in 127 bytes.
Bytes packSecret(std::string_view secret);
// Nothing when the length disagrees with the bytes or the payload does not decode.
std::optional<std::string> unpackSecret(const Bytes &packed);

} // namespace vestrel::discreet
