#pragma once
#include "client/common/bytes.h"

#include <string_view>

// The three primitives of the discreet format, from OpenSSL.
namespace vestrel::discreet {

Bytes32 hmacSha256(const uint8_t *key, size_t keySize, const uint8_t *data, size_t size);
inline Bytes32 hmacSha256(const Bytes32 &key, const Bytes &data)
{
    return hmacSha256(key.data(), key.size(), data.data(), data.size());
}

Bytes hkdfSha256(const Bytes &inputKey, std::string_view salt, std::string_view info, size_t size);

// Costly (tens of milliseconds, 16 MiB): never on the event loop.
Bytes scrypt(std::string_view password, std::string_view salt, uint64_t n, uint64_t r, uint64_t p,
             size_t size);

} // namespace vestrel::discreet
