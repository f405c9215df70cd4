#pragma once
#include "client/common/bytes.h"

#include <optional>
#include <string_view>

namespace vestrel::store {

// An AES-256-GCM box: `data` is the ciphertext followed by its 16-byte tag, `iv` the fresh 12-byte IV.
struct SealedBox {
    Bytes data;
    Bytes iv;
};

SealedBox aesGcmSeal(const Bytes32 &key, const uint8_t *plain, size_t size);
inline SealedBox aesGcmSeal(const Bytes32 &key, const Bytes &plain)
{
    return aesGcmSeal(key, plain.data(), plain.size());
}
// None when the key is wrong or the box was damaged.
std::optional<Bytes> aesGcmOpen(const Bytes32 &key, const Bytes &data, const Bytes &iv);

Bytes hmacSha512(const uint8_t *key, size_t keySize, const uint8_t *data, size_t dataSize);

Bytes pbkdf2Sha512(std::string_view password, std::string_view salt, int iterations, size_t length);
Bytes32 pbkdf2Sha256(std::string_view password, const Bytes &salt, int iterations);

} // namespace vestrel::store
