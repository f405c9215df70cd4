/*
 * Thin wrappers over OpenSSL's HMAC and PBKDF2 that turn any OpenSSL failure into
 * std::runtime_error, so a caller gets either a fully written buffer or an exception, never a
 * partial result.
 */
#include "client/identity/vault_crypto.h"

#include "client/common/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <stdexcept>

namespace vestrel::identity {

Bytes hmacSha512(const uint8_t *key, size_t keySize, const uint8_t *data, size_t dataSize)
{
    Bytes out(64);
    unsigned int outLen = 0;
    // SHA-512 gives 64 bytes, so a call that reports success with any other length is also treated
    // as a failure.
    if (!HMAC(EVP_sha512(), key, int(keySize), data, dataSize, out.data(), &outLen) || outLen != 64)
        throw std::runtime_error("HMAC-SHA-512 failed");
    return out;
}

Bytes pbkdf2Sha512(std::string_view password, std::string_view salt, int iterations, size_t length)
{
    Bytes out(length);
    // PKCS5_PBKDF2_HMAC returns 1 on success; any other value throws. The caller picks the output
    // length, and all of it is filled.
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                          reinterpret_cast<const uint8_t *>(salt.data()), int(salt.size()), iterations,
                          EVP_sha512(), int(length), out.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

Bytes32 pbkdf2Sha256(std::string_view password, const Bytes &salt, int iterations)
{
    Bytes32 out;
    // The output length comes from the size of Bytes32, so this variant always derives a 32-byte
    // key.
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()), iterations,
                          EVP_sha256(), int(out.size()), out.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

} // namespace vestrel::identity
