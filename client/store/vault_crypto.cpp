/*
 * Wraps OpenSSL for AES-256-GCM sealing and opening, HMAC-SHA-512, and PBKDF2 with SHA-512 or
 * SHA-256. Sealing and key derivation throw runtime_error on any OpenSSL failure, while opening
 * reports a wrong key or damaged data as nullopt. Each cipher context is owned by a unique_ptr, so
 * it is freed on every path, throws included.
 */
#include "client/store/vault_crypto.h"

#include "client/common/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <stdexcept>

namespace vestrel::store {

namespace {
constexpr size_t kIvSize = 12;
constexpr size_t kTagSize = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx newCipherCtx()
{
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        throw std::runtime_error("cipher unavailable");
    return ctx;
}
} // namespace

// GCM produces ciphertext as long as the plaintext, so a 100-byte input gives 116 bytes of data
// with the tag at offsets 100..115. No additional data is authenticated, and each call draws a
// fresh random IV.
SealedBox aesGcmSeal(const Bytes32 &key, const uint8_t *plain, size_t size)
{
    SealedBox box;
    box.iv = randomBytes(kIvSize);
    box.data.resize(size + kTagSize);
    auto ctx = newCipherCtx();
    int len = 0;
    int total = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), box.iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), box.data.data(), &len, plain, int(size)) != 1)
        throw std::runtime_error("encryption failed");
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), box.data.data() + total, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), box.data.data() + size) != 1)
        throw std::runtime_error("encryption failed");
    return box;
}

std::optional<Bytes> aesGcmOpen(const Bytes32 &key, const Bytes &data, const Bytes &iv)
{
    // Data shorter than a tag cannot be a box; a box of exactly 16 bytes opens to empty plaintext.
    if (iv.size() != kIvSize || data.size() < kTagSize)
        return std::nullopt;
    const size_t size = data.size() - kTagSize;
    Bytes plain(size);
    auto ctx = newCipherCtx();
    int len = 0;
    Bytes tag(data.end() - kTagSize, data.end());
    // The expected tag is set before DecryptFinal, which is where it is checked.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), iv.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plain.data(), &len, data.data(), int(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &len) != 1) {
        // Any partly decrypted bytes are wiped before being dropped.
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}

Bytes hmacSha512(const uint8_t *key, size_t keySize, const uint8_t *data, size_t dataSize)
{
    Bytes out(64);
    unsigned int outLen = 0;
    if (!HMAC(EVP_sha512(), key, int(keySize), data, dataSize, out.data(), &outLen) || outLen != 64)
        throw std::runtime_error("HMAC-SHA-512 failed");
    return out;
}

Bytes pbkdf2Sha512(std::string_view password, std::string_view salt, int iterations, size_t length)
{
    Bytes out(length);
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                          reinterpret_cast<const uint8_t *>(salt.data()), int(salt.size()), iterations,
                          EVP_sha512(), int(length), out.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

// The output is always 32 bytes, the size of Bytes32.
Bytes32 pbkdf2Sha256(std::string_view password, const Bytes &salt, int iterations)
{
    Bytes32 out;
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()), iterations,
                          EVP_sha256(), int(out.size()), out.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

} // namespace vestrel::store
