#pragma once
#include "client/common/bytes.h"

#include <cstdint>
#include <vector>

namespace vestrel::identity {

// Child indexes at or above this are hardened (written with an apostrophe in paths).
constexpr uint32_t kHardened = 0x80000000u;

// BIP-32 private derivation from a seed along a path of child indexes.
// Throws vestrel::UserError("dérivation NIP-06 impossible") when a step yields no valid key.
Bytes32 deriveSecretKey(const Bytes &seed, const std::vector<uint32_t> &path);

// The NIP-06 key of an account: m/44'/1237'/<account>'/0/0.
Bytes32 nip06SecretKey(const Bytes &seed, uint32_t account = 0);

} // namespace vestrel::identity
