// Signing and verification of events, against the raw cost of the curve and the hash.
#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/nostr/event.h"
#include "client/nostr/keys.h"

#include <benchmark/benchmark.h>

using namespace vestrel;
using namespace vestrel::nostr;

namespace {
const Bytes32 &benchKey()
{
    static const Bytes32 key = generateSecretKey();
    return key;
}

Event sampleEvent()
{
    return finalizeEvent({1, {{"t", "vestrel"}, {"net", "vestrel-v1"}, {"client", "VESTREL"}},
                          "Un message d'une longueur ordinaire, avec quelques accents : é, à, ç.", 1700000000},
                         benchKey());
}
} // namespace

static void BM_FinalizeEvent(benchmark::State &state)
{
    const EventTemplate t{1, {{"t", "vestrel"}}, "bonjour", 1700000000};
    for (auto _ : state)
        benchmark::DoNotOptimize(finalizeEvent(t, benchKey()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FinalizeEvent);

// What verifyEvent does for a fresh record: hash, compare, curve verification.
static void BM_VerifyEvent(benchmark::State &state)
{
    Event e = sampleEvent();
    for (auto _ : state) {
        e.verified.reset();
        benchmark::DoNotOptimize(verifyEvent(e));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VerifyEvent);

// The floor: SHA-256 of the same serialisation plus the raw libsecp256k1 verification.
static void BM_RawHashAndVerify(benchmark::State &state)
{
    const Event e = sampleEvent();
    const std::string serialized = serializeEvent(e);
    const Bytes32 pub = *fromHex32(e.pubkey);
    const Bytes sig = *fromHex(e.sig);
    for (auto _ : state) {
        const Bytes32 id = sha256(serialized);
        benchmark::DoNotOptimize(verifySchnorr(id, sig.data(), pub));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawHashAndVerify);

static void BM_VerifyCached(benchmark::State &state)
{
    const Event e = sampleEvent();
    for (auto _ : state)
        benchmark::DoNotOptimize(verifyEvent(e));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VerifyCached);

BENCHMARK_MAIN();
