#pragma once
#include "client/common/bytes.h"

#include <optional>

namespace vestrel {

// An AES-256-GCM box: `data` is the ciphertext followed by its 16-byte tag, `iv` the fresh 12-byte IV.
struct SealedBox {
    Bytes data;
    Bytes iv;
};

inline constexpr size_t kAesGcmIvSize = 12;
inline constexpr size_t kAesGcmTagSize = 16;

SealedBox aesGcmSeal(const Bytes32 &key, const uint8_t *plain, size_t size);
inline SealedBox aesGcmSeal(const Bytes32 &key, const Bytes &plain)
{
    return aesGcmSeal(key, plain.data(), plain.size());
}
// None when the key is wrong or the box was damaged.
std::optional<Bytes> aesGcmOpen(const Bytes32 &key, const Bytes &data, const Bytes &iv);

} // namespace vestrel
