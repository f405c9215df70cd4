/*
 * Owns one process-wide libsecp256k1 context and uses it to derive x-only public keys and to make
 * and check BIP-340 Schnorr signatures, while generateSecretKey draws keys with OpenSSL big
 * numbers. The context is created on first use and randomized with fresh bytes, and the signing,
 * derivation and checking functions here share it. Key pairs built for signing or derivation are
 * wiped before returning, and a secret key the library rejects makes them throw invalid_argument.
 */
#include "client/nostr/keys.h"

#include "client/common/crypto.h"
#include "client/common/hex.h"

#include <openssl/bn.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <memory>
#include <stdexcept>

namespace vestrel::nostr {

namespace {
struct ContextDeleter {
    void operator()(secp256k1_context *ctx) const { secp256k1_context_destroy(ctx); }
};

// Order of the secp256k1 group.
constexpr const char *kOrderHex = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141";

struct BnDeleter {
    void operator()(BIGNUM *bn) const { BN_clear_free(bn); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;
} // namespace

const secp256k1_context_struct *secpContext()
{
    // A function-local static is initialized once even with concurrent first callers; if
    // randomization throws, initialization is tried again on the next call.
    static const std::unique_ptr<secp256k1_context, ContextDeleter> ctx = [] {
        std::unique_ptr<secp256k1_context, ContextDeleter> c(secp256k1_context_create(SECP256K1_CONTEXT_NONE));
        Bytes32 seed = randomBytes32();
        if (!secp256k1_context_randomize(c.get(), seed.data()))
            throw std::runtime_error("secp256k1 context randomisation failed");
        wipe(seed);
        return c;
    }();
    return ctx.get();
}

Bytes32 generateSecretKey()
{
    // The 48 random bytes, 16 more than the key, are reduced modulo n - 1 so the bias from
    // reduction is negligible; adding 1 then maps the result into 1..n-1, so a remainder of 0
    // becomes key 1 and n - 2 becomes n - 1.
    Bytes raw = randomBytes(48);
    BnPtr value(BN_bin2bn(raw.data(), int(raw.size()), nullptr));
    wipe(raw);
    BIGNUM *orderRaw = nullptr;
    BN_hex2bn(&orderRaw, kOrderHex);
    BnPtr order(orderRaw);
    BnPtr modulus(BN_dup(order.get()));
    BN_sub_word(modulus.get(), 1);
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> bnCtx(BN_CTX_new(), BN_CTX_free);
    BnPtr reduced(BN_new());
    if (!value || !order || !bnCtx || !reduced || !BN_mod(reduced.get(), value.get(), modulus.get(), bnCtx.get()))
        throw std::runtime_error("key generation failed");
    BN_add_word(reduced.get(), 1);
    Bytes32 sec;
    // BN_bn2binpad left-pads with zeros to exactly 32 bytes, so a small value such as 1 still
    // fills the whole key.
    if (BN_bn2binpad(reduced.get(), sec.data(), int(sec.size())) != 32)
        throw std::runtime_error("key generation failed");
    return sec;
}

bool isValidSecretKey(const Bytes32 &sec)
{
    return secp256k1_ec_seckey_verify(secpContext(), sec.data()) == 1;
}

std::string getPublicKey(const Bytes32 &sec)
{
    secp256k1_keypair keypair;
    if (!secp256k1_keypair_create(secpContext(), &keypair, sec.data()))
        throw std::invalid_argument("invalid secret key");
    secp256k1_xonly_pubkey xonly;
    (void)!secp256k1_keypair_xonly_pub(secpContext(), &xonly, nullptr, &keypair);
    wipe(&keypair, sizeof keypair);
    uint8_t out[32];
    secp256k1_xonly_pubkey_serialize(secpContext(), out, &xonly);
    // The x-only key is 32 bytes, rendered as 64 hex characters.
    return toHex(out, 32);
}

std::string signSchnorr(const Bytes32 &message, const Bytes32 &sec, const Bytes32 &auxRand)
{
    secp256k1_keypair keypair;
    if (!secp256k1_keypair_create(secpContext(), &keypair, sec.data()))
        throw std::invalid_argument("invalid secret key");
    uint8_t sig[64];
    // auxRand is the BIP-340 auxiliary randomness: signing one message twice with different
    // auxRand gives different signatures that both verify.
    const int ok = secp256k1_schnorrsig_sign32(secpContext(), sig, message.data(), &keypair, auxRand.data());
    wipe(&keypair, sizeof keypair);
    if (!ok)
        throw std::runtime_error("sign: signing failed");
    return toHex(sig, 64);
}

namespace {
bool verifyRaw(const uint8_t *msg, size_t len, const uint8_t *sig64, const Bytes32 &xonlyPub)
{
    secp256k1_xonly_pubkey pub;
    // An x that is not on the curve fails parsing and reports false rather than throwing.
    if (!secp256k1_xonly_pubkey_parse(secpContext(), &pub, xonlyPub.data()))
        return false;
    return secp256k1_schnorrsig_verify(secpContext(), sig64, msg, len, &pub) == 1;
}
} // namespace

bool verifySchnorr(const Bytes32 &message, const uint8_t *sig64, const Bytes32 &xonlyPub)
{
    return verifyRaw(message.data(), message.size(), sig64, xonlyPub);
}

// This overload verifies a message of any length, not only a 32-byte digest.
bool verifySchnorr(const Bytes &message, const uint8_t *sig64, const Bytes32 &xonlyPub)
{
    return verifyRaw(message.data(), message.size(), sig64, xonlyPub);
}

std::string signSchnorr(const Bytes &message, const Bytes32 &sec, const Bytes32 &auxRand)
{
    secp256k1_keypair keypair;
    if (!secp256k1_keypair_create(secpContext(), &keypair, sec.data()))
        throw std::invalid_argument("invalid secret key");
    secp256k1_schnorrsig_extraparams params = SECP256K1_SCHNORRSIG_EXTRAPARAMS_INIT;
    // ndata carries the auxiliary randomness to the signer for messages of any length.
    params.ndata = const_cast<uint8_t *>(auxRand.data());
    uint8_t sig[64];
    const int ok =
        secp256k1_schnorrsig_sign_custom(secpContext(), sig, message.data(), message.size(), &keypair, &params);
    wipe(&keypair, sizeof keypair);
    if (!ok)
        throw std::runtime_error("sign: signing failed");
    return toHex(sig, 64);
}

} // namespace vestrel::nostr
