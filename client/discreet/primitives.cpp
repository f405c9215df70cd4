/*
 * Wraps OpenSSL for HMAC-SHA-256, HKDF-SHA-256 and scrypt. The two derivations build OSSL_PARAM
 * arrays and hand them to deriveWith, which fetches the named KDF, makes a context and derives
 * into a fresh buffer of the requested size. unique_ptr deleters free the fetched objects on every
 * path, including throws. Each failure throws std::runtime_error.
 */
#include "client/discreet/primitives.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <memory>
#include <stdexcept>

namespace vestrel::discreet {

namespace {
struct KdfDeleter {
    void operator()(EVP_KDF *k) const { EVP_KDF_free(k); }
};
struct KdfCtxDeleter {
    void operator()(EVP_KDF_CTX *c) const { EVP_KDF_CTX_free(c); }
};

Bytes deriveWith(const char *name, OSSL_PARAM *params, size_t size)
{
    // A null library context and a null property query fetch the default implementation.
    std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, name, nullptr));
    if (!kdf)
        throw std::runtime_error("key derivation unavailable");
    std::unique_ptr<EVP_KDF_CTX, KdfCtxDeleter> ctx(EVP_KDF_CTX_new(kdf.get()));
    Bytes out(size);
    // The parameters go straight to EVP_KDF_derive, so no separate set-params call is needed.
    if (!ctx || EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1)
        throw std::runtime_error("key derivation failed");
    return out;
}

char *mutableChars(std::string_view s)
{
    // OSSL_PARAM constructors take non-const pointers, while these buffers are only passed in as
    // inputs.
    return const_cast<char *>(s.data());
}
} // namespace

Bytes32 hmacSha256(const uint8_t *key, size_t keySize, const uint8_t *data, size_t size)
{
    Bytes32 out{};
    unsigned int outSize = 0;
    // A failed HMAC, or an output length other than 32, throws.
    if (!HMAC(EVP_sha256(), key, int(keySize), data, size, out.data(), &outSize) || outSize != out.size())
        throw std::runtime_error("HMAC failed");
    return out;
}

Bytes hkdfSha256(const Bytes &inputKey, std::string_view salt, std::string_view info, size_t size)
{
    // The array must end with OSSL_PARAM_construct_end. A size of 0 on the digest name lets
    // OpenSSL take the string's own length.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>("SHA256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t *>(inputKey.data()),
                                          inputKey.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutableChars(salt), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mutableChars(info), info.size()),
        OSSL_PARAM_construct_end()};
    return deriveWith("HKDF", params, size);
}

Bytes scrypt(std::string_view password, std::string_view salt, uint64_t n, uint64_t r, uint64_t p,
             size_t size)
{
    // OpenSSL takes N as a 64-bit value and r and p as 32-bit values, so r and p are narrowed into
    // locals whose addresses stay valid through the derive call.
    uint32_t r32 = uint32_t(r), p32 = uint32_t(p);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, mutableChars(password), password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutableChars(salt), salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r32),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p32),
        OSSL_PARAM_construct_end()};
    return deriveWith("SCRYPT", params, size);
}

} // namespace vestrel::discreet
