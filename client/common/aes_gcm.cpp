/*
 * Seals and opens AES-256-GCM boxes through OpenSSL's EVP interface, using a fresh random 12-byte
 * IV for each seal and storing the 16-byte tag after the ciphertext. Each call makes its own
 * cipher context, which the unique_ptr frees on every path, throws included.
 */
#include "client/common/aes_gcm.h"

#include "client/common/crypto.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace vestrel {

namespace {
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx newCipherCtx()
{
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        throw std::runtime_error("cipher unavailable");
    return ctx;
}
} // namespace

SealedBox aesGcmSeal(const Bytes32 &key, const uint8_t *plain, size_t size)
{
    SealedBox box;
    box.iv = randomBytes(kAesGcmIvSize);
    // GCM ciphertext is as long as the plain text, so 100 plain bytes give 116 bytes with the tag.
    box.data.resize(size + kAesGcmTagSize);
    auto ctx = newCipherCtx();
    int len = 0;
    int total = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), box.iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), box.data.data(), &len, plain, int(size)) != 1)
        throw std::runtime_error("encryption failed");
    total = len;
    // GCM's final step adds no ciphertext bytes; the tag can be read only after it and goes right
    // after the ciphertext.
    if (EVP_EncryptFinal_ex(ctx.get(), box.data.data() + total, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kAesGcmTagSize), box.data.data() + size) !=
            1)
        throw std::runtime_error("encryption failed");
    return box;
}

std::optional<Bytes> aesGcmOpen(const Bytes32 &key, const Bytes &data, const Bytes &iv)
{
    // A wrong IV length or data shorter than a tag is refused before OpenSSL is called; exactly 16
    // bytes opens to an empty plain text.
    if (iv.size() != kAesGcmIvSize || data.size() < kAesGcmTagSize)
        return std::nullopt;
    const size_t size = data.size() - kAesGcmTagSize;
    Bytes plain(size);
    auto ctx = newCipherCtx();
    int len = 0;
    Bytes tag(data.end() - kAesGcmTagSize, data.end());
    // The tag is set before DecryptFinal, which checks it; a mismatch makes that step fail.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), iv.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plain.data(), &len, data.data(), int(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kAesGcmTagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &len) != 1) {
        // Decrypted bytes were already written before the tag check failed, so they are wiped.
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}

} // namespace vestrel
