/*
 * Test identities that produce signed events. Each `Keys` makes a fresh secret key when
 * constructed and derives its public key from it, so two default-constructed `Keys` are two
 * different people. `sign` fills an event template and finalizes it with the secret. `post` adds
 * the network tags before signing. `mined` tries created_at values from `at` upward until the
 * proof-of-work solver gives an id with exactly the requested leading zero bits and the signed
 * event carries that same id.
 */
#pragma once
// Keys and signed events for the feed's tests.
#include "client/nostr/event.h"
#include "client/nostr/keys.h"
#include "client/nostr/network_tags.h"
#include "client/nostr/pow.h"

#include <atomic>
#include <string>

namespace vestrel::test {

struct Keys {
    Bytes32 secret = nostr::generateSecretKey();
    // Declared after `secret` so that it is initialised after it; swapping the two members would
    // derive the public key from a secret not yet generated.
    std::string pubkey = nostr::getPublicKey(secret);

    nostr::Event sign(int kind, nostr::Tags tags, std::string content, int64_t at) const
    {
        nostr::EventTemplate t;
        t.kind = kind;
        t.tags = std::move(tags);
        t.content = std::move(content);
        t.created_at = at;
        return nostr::finalizeEvent(t, secret);
    }
    // A network event.
    nostr::Event post(int kind, nostr::Tags tags, std::string content, int64_t at) const
    {
        return sign(kind, nostr::withNetworkTags(std::move(tags)), std::move(content), at);
    }
    // A network note whose id has exactly `bits` leading zero bits.
    nostr::Event mined(int bits, std::string content, int64_t at, nostr::Tags tags = {}) const
    {
        const nostr::Tags base = nostr::withNetworkTags(std::move(tags));
        // The loop ends only by returning, and each failed try moves created_at one second later,
        // so the event returned can be dated after `at`.
        for (int64_t time = at;; ++time) {
            nostr::PowJob job{1, pubkey, time, 1, base, content, bits};
            // This flag stays false, so nothing stops the search early.
            const std::atomic<bool> never{false};
            const auto answer = nostr::solvePowJob(job, never);
            // A solution with more zero bits than asked is refused too: a 15-bit request that came
            // back with 17 bits would pass a 16-bit gate and break tests that need a note just
            // under it.
            if (nostr::leadingZeroBits(answer->idHex) != bits)
                continue;
            // The event is signed again with the nonce tag, and it is used only if its id equals
            // the one the solver found; otherwise the next second is tried.
            nostr::Event e = sign(1, nostr::withNonceTag(base, answer->nonce, bits), content, time);
            if (e.id == answer->idHex)
                return e;
        }
    }
};

} // namespace vestrel::test
