#pragma once
#include "client/common/bytes.h"
#include "client/nostr/event.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vestrel::nostr {

inline constexpr int kMaxPowBits = 256;

// Leading zero bits of a hex id, digit by digit: "0" counts 4, the first other digit adds its own
// leading zeros within 4 bits and ends the count.
int leadingZeroBits(std::string_view idHex);
// The same count over the raw 32 bytes of a hash.
int leadingZeroBits(const Bytes32 &hash);

// A difficulty the miner can actually aim at: 0 to 256 bits.
int clampPowBits(int bits);

// The tags without any `nonce` tag, then [`nonce`, counter, bits] as the last one.
Tags withNonceTag(const Tags &tags, uint64_t nonce, int bits);
Tags withoutNonceTags(const Tags &tags);

// What the miner works on: an event without its `nonce` tag.
struct PowJob {
    uint64_t id = 0;
    std::string pubkey;
    int64_t created_at = 0;
    int kind = 0;
    Tags tags;
    std::string content;
    int bits = 0;
};

struct PowAnswer {
    uint64_t id = 0;
    uint64_t nonce = 0;
    std::string idHex;
};

// Counts nonces up from 0 until the id reaches the job's bits. The serialisation before the counter
// is hashed once; each attempt hashes only the counter and what follows it. Returns nothing when
// `cancelled` turns true first. Throws the malformed-event error for a malformed pubkey.
std::optional<PowAnswer> solvePowJob(const PowJob &job, const std::atomic<bool> &cancelled);

} // namespace vestrel::nostr
