/*
 * Implements payload encryption between two keys. getConversationKey turns an ECDH shared x
 * coordinate into a key with HKDF-extract, and getMessageKeys expands that key with a per-message
 * nonce into a ChaCha20 key, a ChaCha20 nonce and an HMAC key. encrypt writes the version, the
 * nonce, the length-prefixed zero-padded plaintext encrypted in place, and an HMAC-SHA256 tag,
 * then base64-encodes the result. decrypt checks sizes, version and MAC before decrypting, then
 * validates the padding.
 */
#include "client/nostr/nip44.h"

#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/nostr/ecdh.h"
#include "client/nostr/nip44_base64.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <bit>
#include <climits>
#include <cstring>
#include <memory>

namespace vestrel::nostr::nip44 {

namespace {

constexpr uint8_t kVersion = 2;
constexpr char kSalt[] = "nip44-v2";
constexpr size_t kNonceSize = 32;
constexpr size_t kMacSize = 32;
constexpr int kChunk = 1 << 30; // OpenSSL's cipher calls take int lengths

struct KdfDeleter {
    void operator()(EVP_KDF *k) const { EVP_KDF_free(k); }
};
struct KdfCtxDeleter {
    void operator()(EVP_KDF_CTX *c) const { EVP_KDF_CTX_free(c); }
};
struct MacDeleter {
    void operator()(EVP_MAC *m) const { EVP_MAC_free(m); }
};
struct MacCtxDeleter {
    void operator()(EVP_MAC_CTX *c) const { EVP_MAC_CTX_free(c); }
};
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

// Fetched once: fetching is the slow part of using a provider algorithm.
EVP_KDF *hkdf()
{
    // A failed fetch leaves the static null for good, so every later call throws rather than
    // retrying.
    static const std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf)
        throw std::runtime_error("HKDF unavailable");
    return kdf.get();
}

EVP_MAC *hmac()
{
    static const std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac)
        throw std::runtime_error("HMAC unavailable");
    return mac.get();
}

// mode selects the role of saltOrInfo. In extract-only mode it is the HKDF salt and key is the
// input key material; in expand-only mode it is the info and key is the pseudorandom key.
void runHkdf(int mode, const uint8_t *key, size_t keyLen, const uint8_t *saltOrInfo, size_t len, uint8_t *out,
             size_t outLen)
{
    std::unique_ptr<EVP_KDF_CTX, KdfCtxDeleter> ctx(EVP_KDF_CTX_new(hkdf()));
    if (!ctx)
        throw std::runtime_error("HKDF unavailable");
    char digest[] = "SHA256";
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t *>(key), keyLen);
    params[n++] = OSSL_PARAM_construct_octet_string(
        mode == EVP_KDF_HKDF_MODE_EXTRACT_ONLY ? OSSL_KDF_PARAM_SALT : OSSL_KDF_PARAM_INFO,
        const_cast<uint8_t *>(saltOrInfo), len);
    params[n] = OSSL_PARAM_construct_end();
    if (EVP_KDF_derive(ctx.get(), out, outLen, params) != 1)
        throw std::runtime_error("HKDF failed");
}

// HMAC-SHA256 keyed with the message's HMAC key, taken over the 32-byte nonce followed by the
// ciphertext; any OpenSSL failure, or a tag shorter than 32 bytes, throws.
Bytes32 computeMac(const Bytes32 &key, const uint8_t *nonce, const uint8_t *ciphertext, size_t size)
{
    std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter> ctx(EVP_MAC_CTX_new(hmac()));
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    Bytes32 out;
    size_t outLen = 0;
    if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), nonce, kNonceSize) != 1 ||
        EVP_MAC_update(ctx.get(), ciphertext, size) != 1 ||
        EVP_MAC_final(ctx.get(), out.data(), &outLen, out.size()) != 1 || outLen != out.size())
        throw std::runtime_error("HMAC failed");
    return out;
}

// ChaCha20 with the counter starting at 0; the same call encrypts and decrypts, in place.
void chacha20(const MessageKeys &keys, uint8_t *data, size_t size)
{
    uint8_t iv[16] = {}; // 32-bit little-endian block counter, then the 96-bit nonce
    std::memcpy(iv + 4, keys.chachaNonce.data(), keys.chachaNonce.size());
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_chacha20(), nullptr, keys.chachaKey.data(), iv) != 1)
        throw std::runtime_error("ChaCha20 unavailable");
    // Data is fed in steps of at most kChunk bytes, and one context keeps the keystream running
    // across steps, so the result equals a single call.
    for (size_t done = 0; done < size;) {
        const int step = int(std::min<size_t>(size - done, kChunk));
        int outLen = 0;
        if (EVP_EncryptUpdate(ctx.get(), data + done, &outLen, data + done, step) != 1 || outLen != step)
            throw std::runtime_error("ChaCha20 failed");
        done += size_t(step);
    }
}

[[noreturn]] void fail(const std::string &message)
{
    throw Nip44Error(message);
}

} // namespace

MessageKeys::~MessageKeys()
{
    wipe(chachaKey);
    wipe(chachaNonce.data(), chachaNonce.size());
    wipe(hmacKey);
}

Bytes32 getConversationKey(const Bytes32 &secretKey, std::string_view publicKeyHex)
{
    const auto pub = fromHex32(publicKeyHex);
    if (!pub)
        fail("invalid public key");
    auto shared = ecdhSharedX(secretKey, *pub);
    if (!shared)
        fail("invalid secret or public key");
    Bytes32 key;
    // The shared x coordinate is the input key material and "nip44-v2" is the salt, with its
    // terminating zero excluded.
    runHkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, shared->data(), shared->size(),
            reinterpret_cast<const uint8_t *>(kSalt), sizeof kSalt - 1, key.data(), key.size());
    wipe(*shared);
    return key;
}

MessageKeys getMessageKeys(const Bytes32 &conversationKey, const Bytes32 &nonce)
{
    // 76 bytes of output: 32 for the ChaCha20 key, 12 for its nonce and 32 for the HMAC key,
    // copied out in that order and then wiped.
    uint8_t okm[76];
    runHkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, conversationKey.data(), conversationKey.size(), nonce.data(),
            nonce.size(), okm, sizeof okm);
    MessageKeys keys;
    std::memcpy(keys.chachaKey.data(), okm, 32);
    std::memcpy(keys.chachaNonce.data(), okm + 32, 12);
    std::memcpy(keys.hmacKey.data(), okm + 44, 32);
    wipe(okm, sizeof okm);
    return keys;
}

// Up to 256 bytes, a length rounds up to a multiple of 32; above that it rounds up to a multiple
// of one eighth of the next power of two. So 1 gives 32 and 33 gives 64, while 300 has next power
// 512, chunks of 64, and gives 320.
uint64_t calcPaddedLen(uint64_t length)
{
    if (length <= 32)
        return 32;
    const uint64_t nextPower = uint64_t(1) << std::bit_width(length - 1);
    const uint64_t chunk = nextPower <= 256 ? 32 : nextPower / 8;
    return chunk * ((length - 1) / chunk + 1);
}

std::string encrypt(std::string_view plaintext, const Bytes32 &conversationKey,
                    const std::optional<Bytes32> &nonce)
{
    const uint64_t length = plaintext.size();
    // An empty plaintext is refused, and kMaxPlaintextSize is the largest value the 32-bit length
    // field holds.
    if (length < 1 || length > kMaxPlaintextSize)
        fail("invalid plaintext size: must be between 1 and 4294967295 bytes");
    const Bytes32 n = nonce ? *nonce : randomBytes32();
    const MessageKeys keys = getMessageKeys(conversationKey, n);

    // Lengths up to 65535 take a two-byte big-endian prefix. Longer ones take six bytes: two zero
    // bytes left by the buffer's zero fill, then the 32-bit big-endian length, so 70000 gives 00
    // 00 00 01 11 70.
    const size_t prefix = length <= 65535 ? 2 : 6;
    const size_t padded = prefix + size_t(calcPaddedLen(length));
    // version | nonce | ciphertext | mac, the ciphertext encrypted in place
    Bytes data(1 + kNonceSize + padded + kMacSize, 0);
    data[0] = kVersion;
    std::memcpy(data.data() + 1, n.data(), kNonceSize);
    uint8_t *body = data.data() + 1 + kNonceSize;
    if (prefix == 2) {
        body[0] = uint8_t(length >> 8);
        body[1] = uint8_t(length);
    } else {
        for (int i = 0; i < 4; ++i)
            body[2 + i] = uint8_t(length >> (24 - 8 * i));
    }
    // The zero fill also supplies the padding after the plaintext, which is encrypted together
    // with it.
    std::memcpy(body + prefix, plaintext.data(), plaintext.size());
    chacha20(keys, body, padded);
    // The MAC covers the ciphertext, so decrypt can reject a payload before running ChaCha20.
    const Bytes32 mac = computeMac(keys.hmacKey, n.data(), body, padded);
    std::memcpy(body + padded, mac.data(), kMacSize);
    return base64Encode(data);
}

std::string decrypt(std::string_view payload, const Bytes32 &conversationKey)
{
    // The minimums come from the smallest payload: 1 version byte, 32 nonce bytes, a 2-byte prefix
    // with 32 padded bytes and a 32-byte MAC make 99 bytes, which base64 spells in 132 characters.
    if (payload.size() < kMinPayloadSize)
        fail("invalid payload length: " + std::to_string(payload.size()));
    if (payload.front() == '#')
        fail("unknown encryption version");
    Bytes data;
    try {
        data = base64Decode(payload);
    } catch (const Base64Error &e) {
        fail(std::string("invalid base64: ") + e.what());
    }
    if (data.size() < kMinDataSize)
        fail("invalid data length: " + std::to_string(data.size()));
    if (data[0] != kVersion)
        fail("unknown encryption version " + std::to_string(int(data[0])));

    Bytes32 nonce;
    std::memcpy(nonce.data(), data.data() + 1, kNonceSize);
    uint8_t *body = data.data() + 1 + kNonceSize;
    // data holds at least 99 bytes here, so bodySize is at least 34 and the six-byte prefix below
    // can be read without running past it.
    const size_t bodySize = data.size() - 1 - kNonceSize - kMacSize;
    const uint8_t *mac = body + bodySize;
    const MessageKeys keys = getMessageKeys(conversationKey, nonce);
    const Bytes32 expected = computeMac(keys.hmacKey, nonce.data(), body, bodySize);
    // The MAC is compared in constant time and before decryption, so a wrong key or an altered
    // payload fails here without any plaintext being produced.
    if (!equalConstantTime(expected.data(), mac, kMacSize))
        fail("invalid MAC");

    chacha20(keys, body, bodySize);
    Wiped<Bytes> padded(std::move(data)); // wiped however we leave
    body = padded->data() + 1 + kNonceSize;
    uint64_t length = (uint64_t(body[0]) << 8) | body[1];
    size_t prefix = 2;
    // A zero two-byte length switches to the six-byte form, whose length must be at least 65536 so
    // that no length has two encodings.
    if (length == 0) {
        length = (uint64_t(body[2]) << 24) | (uint64_t(body[3]) << 16) | (uint64_t(body[4]) << 8) | body[5];
        prefix = 6;
        if (length < 65536)
            fail("invalid padding");
    }
    // The body must be exactly prefix plus the padded size the length implies: a 5-byte plaintext
    // needs a 34-byte body, and any other size is rejected.
    if (length < 1 || prefix + length > bodySize || bodySize != prefix + calcPaddedLen(length))
        fail("invalid padding");
    return std::string(reinterpret_cast<const char *>(body + prefix), size_t(length));
}

} // namespace vestrel::nostr::nip44
