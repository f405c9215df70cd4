#pragma once
#include "client/common/bytes.h"

#include <optional>
#include <string>

struct secp256k1_context_struct;

namespace vestrel::nostr {

// The process-wide libsecp256k1 context (signing and verification, randomised once).
const secp256k1_context_struct *secpContext();

// 48 secure random bytes read big-endian, reduced modulo n-1, plus one.
Bytes32 generateSecretKey();

bool isValidSecretKey(const Bytes32 &sec);

// 64 lower-case hex characters of the x-only public key. Throws on an invalid secret key.
std::string getPublicKey(const Bytes32 &sec);

// BIP-340 over a 32-byte message with the given auxiliary randomness.
std::string signSchnorr(const Bytes32 &message, const Bytes32 &sec, const Bytes32 &auxRand);
// False for any malformed input.
bool verifySchnorr(const Bytes32 &message, const uint8_t *sig64, const Bytes32 &xonlyPub);
// BIP-340 allows messages of any length; events always sign 32 bytes.
std::string signSchnorr(const Bytes &message, const Bytes32 &sec, const Bytes32 &auxRand);
bool verifySchnorr(const Bytes &message, const uint8_t *sig64, const Bytes32 &xonlyPub);

} // namespace vestrel::nostr
