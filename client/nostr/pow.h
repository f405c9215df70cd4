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
inline constexpr int kPowBudgetMs = 8000;
inline constexpr const char *kPowTooLongError = "preuve de travail trop longue";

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

// How many threads a mining job uses by default: one per core.
int powThreadCount();

// Searches the nonces until the id reaches the job's bits. The serialisation before the counter is
// hashed once; each attempt hashes only the counter and what follows it. With several threads the
// nonce space is split in stripes (thread k tries k, k + n, k + 2n…) and the first hit stops them
// all. Returns nothing when `cancelled` turns true first. Throws the malformed-event error for a
// malformed pubkey. Blocks the calling thread: call it from a worker.
std::optional<PowAnswer> solvePowJob(const PowJob &job, const std::atomic<bool> &cancelled, int threads = 1);

// The job for a template: its tags without any `nonce` tag, its time (now when it has none).
PowJob powJobFor(const EventTemplate &tmpl, const std::string &pubkey, int bits, int64_t nowS);
// Signs the template with the mined nonce; checks that the signed id is the mined one.
Event signMined(EventTemplate tmpl, const PowJob &job, const PowAnswer &answer, const Bytes32 &secretKey);

// mineAndSign for a one-shot program with no event loop: mines on every core on the calling
// thread and throws UserError("preuve de travail trop longue") once `budgetMs` has passed.
Event mineAndSignBlocking(EventTemplate tmpl, const Bytes32 &secretKey, int bits, int budgetMs = kPowBudgetMs);

} // namespace vestrel::nostr
