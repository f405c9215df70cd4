/*
 * Seals and opens byte boxes with AES-256-GCM through OpenSSL's EVP interface. A box is the
 * 12-byte IV, then the ciphertext, then the 16-byte tag. sealDropBox draws a fresh random IV on
 * each call and throws on any library failure. openDropBox returns nullopt for a short box, a
 * wrong key or a tag mismatch.
 */
#include "client/nostr/drop_cipher.h"

#include "client/common/crypto.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace vestrel::nostr {
namespace {

constexpr size_t kIvSize = 12;
constexpr size_t kTagSize = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The unique_ptr frees the context on every return and every throw.
CipherCtx newCtx()
{
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw std::runtime_error("EVP_CIPHER_CTX_new failed");
    return ctx;
}

} // namespace

std::optional<Bytes> openDropBox(const Bytes32 &key, const Bytes &box)
{
    // 28 bytes is the smallest box, and it holds an empty plaintext.
    if (box.size() < kIvSize + kTagSize)
        return std::nullopt;
    const uint8_t *iv = box.data();
    const uint8_t *cipher = box.data() + kIvSize;
    const size_t cipherSize = box.size() - kIvSize - kTagSize;
    const uint8_t *tag = box.data() + box.size() - kTagSize;
    auto ctx = newCtx();
    // 16 spare bytes give room for anything the cipher writes beyond the input length; the buffer
    // is trimmed to the real total at the end.
    Bytes plain(cipherSize + 16);
    int len = 0;
    int total = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kIvSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv) != 1)
        return std::nullopt;
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &len, cipher, static_cast<int>(cipherSize)) != 1)
        return std::nullopt;
    total = len;
    // The expected tag must be set before the final call, which checks it and fails on any
    // mismatch. No plaintext is returned unless the tag matches.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<uint8_t *>(tag)) != 1)
        return std::nullopt;
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + total, &len) != 1)
        return std::nullopt;
    total += len;
    plain.resize(static_cast<size_t>(total));
    return plain;
}

Bytes sealDropBox(const Bytes32 &key, const Bytes &plain)
{
    const Bytes iv = randomBytes(kIvSize);
    auto ctx = newCtx();
    // Example: a 5-byte plaintext ends as 12 + 5 + 16 = 33 bytes after the final resize. The extra
    // 16 is slack for the final step.
    Bytes out(kIvSize + plain.size() + 16 + kTagSize);
    std::copy(iv.begin(), iv.end(), out.begin());
    int len = 0;
    int total = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kIvSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + kIvSize, &len, plain.data(),
                          static_cast<int>(plain.size())) != 1)
        throw std::runtime_error("AES-GCM encryption failed");
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + kIvSize + total, &len) != 1)
        throw std::runtime_error("AES-GCM encryption failed");
    total += len;
    // The tag is written right after the ciphertext, which is the layout openDropBox reads.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + kIvSize + total) != 1)
        throw std::runtime_error("AES-GCM encryption failed");
    out.resize(kIvSize + static_cast<size_t>(total) + kTagSize);
    return out;
}

} // namespace vestrel::nostr
