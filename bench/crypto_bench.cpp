// Payload encryption, gift wrapping and proof-of-work speed.
#include "client/common/crypto.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"
#include "client/nostr/nip44.h"
#include "client/nostr/pow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

using namespace vestrel;
using namespace vestrel::nostr;

namespace {

// The same 1 024-byte plaintext serves both NIP-44 benchmarks, so bytes processed is the iteration
// count times 1 024.
const std::string kKiB(1024, 'v');

void Nip44Encrypt1KiB(benchmark::State &state)
{
    const Bytes32 key = randomBytes32();
    for (auto _ : state)
        benchmark::DoNotOptimize(nip44::encrypt(kKiB, key));
    // The items and bytes counters let the report show messages per second and throughput as well
    // as time per call.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(kKiB.size()));
}
BENCHMARK(Nip44Encrypt1KiB);

void Nip44Decrypt1KiB(benchmark::State &state)
{
    const Bytes32 key = randomBytes32();
    // Encryption happens once, before the loop, so only decryption is timed.
    const std::string payload = nip44::encrypt(kKiB, key);
    for (auto _ : state)
        benchmark::DoNotOptimize(nip44::decrypt(payload, key));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(kKiB.size()));
}
BENCHMARK(Nip44Decrypt1KiB);

void ConversationKey(benchmark::State &state)
{
    const Bytes32 sec = generateSecretKey();
    // The public key comes from a second, unrelated key, so the conversation key is computed
    // between two different parties.
    const std::string pub = getPublicKey(generateSecretKey());
    for (auto _ : state)
        benchmark::DoNotOptimize(nip44::getConversationKey(sec, pub));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ConversationKey);

// Builds a kind-14 event whose id is hashed from its fields; no signature is set.
Event textRumor(const Bytes32 &sec, const std::string &to)
{
    Event r;
    r.pubkey = getPublicKey(sec);
    r.created_at = 1'700'000'000;
    r.kind = 14;
    r.tags = {{"p", to}, {"client", "vestrel"}};
    r.content = "Un message ordinaire d'une longueur ordinaire, avec un peu d'accentuation : été.";
    // The id is hashed last, after every field is filled in. Changing a field afterwards would
    // leave the id stale.
    r.id = getEventHash(r);
    return r;
}

void GiftWrap(benchmark::State &state)
{
    const Bytes32 sec = generateSecretKey();
    const std::string to = getPublicKey(generateSecretKey());
    const Event rumor = textRumor(sec, to);
    for (auto _ : state)
        benchmark::DoNotOptimize(wrapFor(rumor, sec, to));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GiftWrap);

void Unwrap(benchmark::State &state)
{
    const Bytes32 sec = generateSecretKey();
    const Bytes32 recipient = generateSecretKey();
    // The wrap is made once, addressed to the recipient's public key; each iteration opens it with
    // the recipient's secret key.
    const Event wrap = wrapFor(textRumor(sec, getPublicKey(recipient)), sec, getPublicKey(recipient));
    for (auto _ : state)
        benchmark::DoNotOptimize(openWrap(wrap, recipient));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Unwrap);

// Reads only the calling thread's CPU time, so other threads and processes are not counted.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The vector is taken by value because nth_element reorders it. For an even count this returns the
// upper middle value: {1, 2, 3, 4} gives index 2, which is 3. For the 41 jobs it returns index 20,
// the true median.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Many different 16-bit searches; the counters are the median wall and CPU time of one (the CPU
// time is what one free core would take on a busy machine).
void Mine16BitsMedian(benchmark::State &state)
{
    constexpr int kJobs = 41;
    // This flag is never set, so every search is handed the same unchanged value.
    const std::atomic<bool> never{false};
    PowJob job;
    job.pubkey = getPublicKey(generateSecretKey());
    job.kind = 1;
    job.tags = {{"t", "vestrel"}, {"net", "vestrel-v1"}, {"client", "VESTREL"}};
    job.content = "Une publication ordinaire sur le réseau.";
    job.bits = 16;
    std::vector<double> ms;
    std::vector<double> cpuMs;
    for (auto _ : state) {
        ms.clear();
        cpuMs.clear();
        for (int i = 0; i < kJobs; ++i) {
            // Each job gets a distinct created_at, so each search starts from a different input.
            // For example, i = 5 with no iterations counted yet gives 1 700 000 005; the iteration
            // term moves the range along if more iterations run.
            job.created_at = 1'700'000'000 + i + int64_t(state.iterations()) * kJobs;
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuMs();
            benchmark::DoNotOptimize(solvePowJob(job, never));
            cpuMs.push_back(threadCpuMs() - cpuStart);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    // With no iterations, both vectors stay empty, so no counters are reported.
    if (ms.empty())
        return; // a run without iterations
    state.counters["median_ms"] = median(ms);
    state.counters["median_cpu_ms"] = median(cpuMs);
}
// A single iteration holds all 41 searches; the useful figures are the median counters, not the
// per-iteration time.
BENCHMARK(Mine16BitsMedian)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
