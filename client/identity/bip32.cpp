#include "client/identity/bip32.h"

#include "client/common/user_error.h"
#include "client/identity/vault_crypto.h"
#include "client/nostr/keys.h"

#include <secp256k1.h>

#include <algorithm>
#include <cstring>

namespace vestrel::identity {

namespace {
constexpr const char *kDerivationError = "dérivation NIP-06 impossible";
constexpr const char *kMasterKey = "Bitcoin seed";

// A private key with its chain code, both wiped when dropped.
struct ExtendedKey {
    Bytes32 key{};
    Bytes32 chain{};
    ~ExtendedKey()
    {
        wipe(key);
        wipe(chain);
    }
};

// Splits an HMAC-SHA-512 output into the left half (key material) and the chain code.
void split(Bytes &i, Bytes32 &left, Bytes32 &chain)
{
    std::copy(i.begin(), i.begin() + 32, left.begin());
    std::copy(i.begin() + 32, i.end(), chain.begin());
    wipe(i);
}

void deriveChild(ExtendedKey &node, uint32_t index)
{
    const secp256k1_context *ctx = nostr::secpContext();
    uint8_t data[37];
    if (index >= kHardened) {
        data[0] = 0;
        std::memcpy(data + 1, node.key.data(), 32);
    } else {
        secp256k1_pubkey pub;
        if (!secp256k1_ec_pubkey_create(ctx, &pub, node.key.data()))
            throw UserError(kDerivationError);
        size_t len = 33;
        secp256k1_ec_pubkey_serialize(ctx, data, &len, &pub, SECP256K1_EC_COMPRESSED);
    }
    data[33] = uint8_t(index >> 24);
    data[34] = uint8_t(index >> 16);
    data[35] = uint8_t(index >> 8);
    data[36] = uint8_t(index);
    Bytes i = hmacSha512(node.chain.data(), node.chain.size(), data, sizeof data);
    wipe(data, sizeof data);
    Wiped<Bytes32> tweak;
    split(i, *tweak, node.chain);
    // The tweak must be below the group order and the sum must not be zero; the library checks both.
    if (!secp256k1_ec_seckey_verify(ctx, tweak->data()) ||
        !secp256k1_ec_seckey_tweak_add(ctx, node.key.data(), tweak->data()))
        throw UserError(kDerivationError);
}
} // namespace

Bytes32 deriveSecretKey(const Bytes &seed, const std::vector<uint32_t> &path)
{
    ExtendedKey node;
    Bytes i = hmacSha512(reinterpret_cast<const uint8_t *>(kMasterKey), std::strlen(kMasterKey), seed.data(),
                         seed.size());
    split(i, node.key, node.chain);
    if (!secp256k1_ec_seckey_verify(nostr::secpContext(), node.key.data()))
        throw UserError(kDerivationError);
    for (uint32_t index : path)
        deriveChild(node, index);
    return node.key;
}

Bytes32 nip06SecretKey(const Bytes &seed, uint32_t account)
{
    return deriveSecretKey(seed, {44 | kHardened, 1237 | kHardened, account | kHardened, 0, 0});
}

} // namespace vestrel::identity
