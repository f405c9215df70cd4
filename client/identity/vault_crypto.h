#pragma once
#include "client/common/aes_gcm.h"
#include "client/common/bytes.h"

#include <optional>
#include <string_view>

namespace vestrel::identity {

// Boxes of the vault and of sealed data are the common AES-256-GCM ones.
using vestrel::aesGcmOpen;
using vestrel::aesGcmSeal;
using vestrel::SealedBox;

Bytes hmacSha512(const uint8_t *key, size_t keySize, const uint8_t *data, size_t dataSize);

Bytes pbkdf2Sha512(std::string_view password, std::string_view salt, int iterations, size_t length);
Bytes32 pbkdf2Sha256(std::string_view password, const Bytes &salt, int iterations);

} // namespace vestrel::identity
