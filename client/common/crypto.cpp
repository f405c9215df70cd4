/*
 * Thin wrappers over OpenSSL for secure random bytes, SHA-256 digests and releasing per-thread
 * library state.
 */
#include "client/common/crypto.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace vestrel {

Bytes randomBytes(size_t n)
{
    Bytes out(n);
    // An n of zero skips the call and yields an empty vector; a failure of the source throws
    // rather than returning bytes that were never filled.
    if (n && RAND_bytes(out.data(), int(n)) != 1)
        throw std::runtime_error("secure random source unavailable");
    return out;
}

Bytes32 randomBytes32()
{
    Bytes32 out;
    if (RAND_bytes(out.data(), int(out.size())) != 1)
        throw std::runtime_error("secure random source unavailable");
    return out;
}

Bytes32 sha256(const uint8_t *data, size_t size)
{
    Bytes32 out;
    SHA256(data, size, out.data());
    return out;
}

void endCryptoThreadState()
{
    OPENSSL_thread_stop();
}

} // namespace vestrel
