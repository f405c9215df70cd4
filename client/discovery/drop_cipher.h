#pragma once
// The AES-256-GCM layer of relay drops: IV (12 bytes) ‖ ciphertext ‖ tag (16 bytes).
#include "client/common/bytes.h"

#include <optional>

namespace vestrel::discovery {

// nullopt when the box is too short or the tag does not match.
std::optional<Bytes> openDropBox(const Bytes32 &key, const Bytes &box);
// A fresh random IV each call.
Bytes sealDropBox(const Bytes32 &key, const Bytes &plain);

} // namespace vestrel::discovery
