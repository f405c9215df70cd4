/*
 * Computes an ECDH shared secret with libsecp256k1 from a secret key and an x-only public key, and
 * returns the raw x coordinate of the product point. The public key is lifted to the point with
 * even y, and any rejection by the library yields nullopt.
 */
#include "client/nostr/ecdh.h"

#include "client/nostr/keys.h"

#include <secp256k1.h>
#include <secp256k1_ecdh.h>

#include <cstring>

namespace vestrel::nostr {

namespace {
// The shared secret is the bare x coordinate, not the library's default hash of the point.
int copyX(unsigned char *output, const unsigned char *x32, const unsigned char *, void *)
{
    std::memcpy(output, x32, 32);
    return 1;
}
} // namespace

std::optional<Bytes32> ecdhSharedX(const Bytes32 &secretKey, const Bytes32 &xonlyPub)
{
    const secp256k1_context *ctx = secpContext();
    if (!secp256k1_ec_seckey_verify(ctx, secretKey.data()))
        return std::nullopt;
    uint8_t compressed[33];
    // 0x02 is the compressed-point prefix for even y, so each x-only key maps to its even-y point.
    compressed[0] = 0x02;
    std::memcpy(compressed + 1, xonlyPub.data(), 32);
    secp256k1_pubkey point;
    if (!secp256k1_ec_pubkey_parse(ctx, &point, compressed, sizeof compressed))
        return std::nullopt;
    Bytes32 shared;
    if (!secp256k1_ecdh(ctx, shared.data(), &point, secretKey.data(), copyX, nullptr)) {
        wipe(shared);
        return std::nullopt;
    }
    return shared;
}

} // namespace vestrel::nostr
