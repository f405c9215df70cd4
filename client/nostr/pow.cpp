/*
 * Mines proof of work by searching for a nonce that gives the event id enough leading zero bits,
 * then signs the winning event. The serialisation is split around the nonce value. The part before
 * it is hashed once, and each attempt copies that state and adds a decimal nonce and the rest.
 * solvePowJob runs interleaved stripes on threads, mineAndSignBlocking bounds the search with a
 * time budget, and signMined rebuilds the event and checks its id.
 */
#include "client/nostr/pow.h"

#include "client/common/clock.h"
#include "client/common/hex.h"
#include "client/common/user_error.h"
#include "client/nostr/keys.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vestrel::nostr {

namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// How many attempts run between two looks at the cancellation flag.
constexpr uint64_t kCancelCheckEvery = 1024;

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// [0,"pubkey",created_at,kind,[tags…,["nonce","   and   ","bits"]],"content"]
std::pair<std::string, std::string> splitSerialisation(const PowJob &job)
{
    // The pubkey is written into the serialisation as given, so anything isHex64 rejects stops
    // here as a malformed event.
    if (!isHex64(job.pubkey))
        throw std::invalid_argument(kMalformedEventError);
    std::string prefix = "[0,";
    appendJsonString(prefix, job.pubkey);
    prefix += ',' + std::to_string(job.created_at) + ',' + std::to_string(job.kind) + ",[";
    for (const auto &tag : job.tags) {
        prefix += '[';
        for (size_t j = 0; j < tag.size(); ++j) {
            if (j)
                prefix += ',';
            appendJsonString(prefix, tag[j]);
        }
        prefix += "],";
    }
    // The nonce tag always comes last among the tags, so prefix ends just before the counter and
    // suffix starts just after it, with bits as the tag's third element.
    prefix += "[\"nonce\",\"";
    std::string suffix = "\",\"" + std::to_string(job.bits) + "\"]],";
    appendJsonString(suffix, job.content);
    suffix += ']';
    return {std::move(prefix), std::move(suffix)};
}

} // namespace

// Each leading '0' adds 4 bits, and the first other hex digit adds its zeros within the nibble; a
// non-hex character ends the count without adding anything. Example: "03ab" gives 4 + 2 = 6.
int leadingZeroBits(std::string_view idHex)
{
    int bits = 0;
    for (char c : idHex) {
        const int v = hexDigitValue(c);
        if (v == 0) {
            bits += 4;
            continue;
        }
        if (v > 0)
            bits += std::countl_zero(uint8_t(v)) - 4;
        break;
    }
    return bits;
}

// Example: a hash starting 00 00 1f gives 8 + 8 + 3 = 19, and an all-zero hash gives 256.
int leadingZeroBits(const Bytes32 &hash)
{
    int bits = 0;
    for (uint8_t byte : hash) {
        if (byte == 0) {
            bits += 8;
            continue;
        }
        bits += std::countl_zero(byte);
        break;
    }
    return bits;
}

int clampPowBits(int bits)
{
    return std::clamp(bits, 0, kMaxPowBits);
}

Tags withoutNonceTags(const Tags &tags)
{
    Tags out;
    out.reserve(tags.size() + 1);
    for (const auto &tag : tags)
        if (tag.empty() || tag[0] != "nonce")
            out.push_back(tag);
    return out;
}

Tags withNonceTag(const Tags &tags, uint64_t nonce, int bits)
{
    Tags out = withoutNonceTags(tags);
    out.push_back({"nonce", std::to_string(nonce), std::to_string(bits)});
    return out;
}

namespace {

// Tries the nonces start, start + step, start + 2·step… until one reaches the bits, `stop` turns
// true (another stripe found one) or `cancelled` does. The hashing state before the counter is
// shared read-only by every stripe and copied for each attempt.
std::optional<PowAnswer> solveStripe(const PowJob &job, const EVP_MD_CTX *base, const std::string &suffix,
                                     uint64_t start, uint64_t step, const std::atomic<bool> &cancelled,
                                     const std::atomic<bool> &stop)
{
    const MdCtx attempt(EVP_MD_CTX_new());
    if (!attempt)
        throw std::runtime_error("SHA-256 unavailable");
    char counter[24];
    Bytes32 hash;
    uint64_t tried = 0;
    // The nonce has no bound, so the loop ends only on a hit, a stop or a cancellation; the flags
    // are read on the first attempt and then every kCancelCheckEvery attempts.
    for (uint64_t nonce = start;; nonce += step, ++tried) {
        if (tried % kCancelCheckEvery == 0 &&
            (cancelled.load(std::memory_order_relaxed) || stop.load(std::memory_order_relaxed)))
            return std::nullopt;
        // The nonce is written in decimal with no leading zeros, matching std::to_string in
        // withNonceTag, so the signed event serialises the same bytes.
        const auto written = std::to_chars(counter, counter + sizeof counter, nonce).ptr;
        // Each attempt restarts from a copy of the prefix state, which leaves the shared base
        // untouched for the other stripes.
        if (EVP_MD_CTX_copy_ex(attempt.get(), base) != 1 ||
            EVP_DigestUpdate(attempt.get(), counter, size_t(written - counter)) != 1 ||
            EVP_DigestUpdate(attempt.get(), suffix.data(), suffix.size()) != 1 ||
            EVP_DigestFinal_ex(attempt.get(), hash.data(), nullptr) != 1)
            throw std::runtime_error("SHA-256 failed");
        if (leadingZeroBits(hash) >= job.bits)
            return PowAnswer{job.id, nonce, toHex(hash)};
    }
}

} // namespace

int powThreadCount()
{
    return std::max(1, int(std::thread::hardware_concurrency()));
}

std::optional<PowAnswer> solvePowJob(const PowJob &job, const std::atomic<bool> &cancelled, int threads)
{
    PowJob clean = job;
    clean.tags = withoutNonceTags(job.tags);
    const auto [prefix, suffix] = splitSerialisation(clean);

    const MdCtx base(EVP_MD_CTX_new());
    if (!base || EVP_DigestInit_ex(base.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(base.get(), prefix.data(), prefix.size()) != 1)
        throw std::runtime_error("SHA-256 unavailable");

    // Thread counts are clamped to 1..64. Stripe k tries k, k + stripes, k + 2·stripes…, so with 4
    // stripes, stripe 1 tries 1, 5, 9.
    const uint64_t stripes = uint64_t(std::clamp(threads, 1, 64));
    std::atomic<bool> stop{false};
    if (stripes == 1)
        return solveStripe(job, base.get(), suffix, 0, 1, cancelled, stop);

    // Each stripe keeps its own answer or error; the first hit stops the others. When two stripes
    // hit in the same turn, the smaller nonce wins.
    std::vector<std::optional<PowAnswer>> answers(stripes);
    std::vector<std::exception_ptr> errors(stripes);
    auto runStripe = [&](uint64_t k) {
        try {
            answers[k] = solveStripe(job, base.get(), suffix, k, stripes, cancelled, stop);
        } catch (...) {
            errors[k] = std::current_exception();
        }
        // The flag is set however the stripe ends, whether by hit, error or cancellation, so the
        // other stripes return within kCancelCheckEvery attempts.
        stop.store(true, std::memory_order_relaxed);
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(stripes - 1);
        for (uint64_t k = 1; k < stripes; ++k)
            helpers.emplace_back(runStripe, k);
        runStripe(0);
    } // the jthreads join here
    // Any stored error wins over every answer, and the lowest stripe's error is thrown first; both
    // vectors are read only after the threads have joined.
    for (const auto &error : errors)
        if (error)
            std::rethrow_exception(error);
    std::optional<PowAnswer> best;
    for (auto &answer : answers)
        if (answer && (!best || answer->nonce < best->nonce))
            best = std::move(answer);
    return best;
}

PowJob powJobFor(const EventTemplate &tmpl, const std::string &pubkey, int bits, int64_t nowS)
{
    PowJob job;
    job.pubkey = pubkey;
    // A missing created_at is fixed to now here, so the mined id and the signed event share one
    // timestamp.
    job.created_at = tmpl.created_at ? *tmpl.created_at : nowS;
    job.kind = tmpl.kind;
    job.tags = withoutNonceTags(tmpl.tags);
    job.content = tmpl.content;
    job.bits = bits;
    return job;
}

Event signMined(EventTemplate tmpl, const PowJob &job, const PowAnswer &answer, const Bytes32 &secretKey)
{
    // The tags come from the job, already free of nonce tags, plus the winning nonce and bits, in
    // the order the miner hashed them.
    tmpl.tags = withNonceTag(job.tags, answer.nonce, job.bits);
    tmpl.created_at = job.created_at;
    Event event = finalizeEvent(tmpl, secretKey);
    // A mismatch means the signed event does not hash to the mined id, so no event is returned.
    if (event.id != answer.idHex)
        throw std::runtime_error("mined id does not match the signed event");
    return event;
}

Event mineAndSignBlocking(EventTemplate tmpl, const Bytes32 &secretKey, int bits, int budgetMs)
{
    bits = clampPowBits(bits);
    // A request of zero or fewer bits, after clamping, is signed without mining.
    if (bits <= 0)
        return finalizeEvent(tmpl, secretKey);
    const PowJob job = powJobFor(tmpl, getPublicKey(secretKey), bits, systemClock().nowS());

    // A watchdog raises the flag when the budget is spent; it ends as soon as the search does.
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable_any wake;
    std::optional<PowAnswer> answer;
    {
        std::jthread watchdog([&](std::stop_token stop) {
            std::unique_lock lock(mutex);
            // The predicate never holds, so the wait ends only when the budget expires or a stop
            // is requested; a spurious wakeup just resumes waiting.
            wake.wait_for(lock, stop, std::chrono::milliseconds(budgetMs), [] { return false; });
            // A stop request means the search has already ended, so only an expired budget sets
            // the cancellation flag.
            if (!stop.stop_requested())
                cancelled.store(true);
        });
        answer = solvePowJob(job, cancelled, powThreadCount());
    } // the watchdog is asked to stop and joined here
    // No answer means the budget ran out before any stripe found a nonce.
    if (!answer)
        throw UserError(kPowTooLongError);
    return signMined(std::move(tmpl), job, *answer, secretKey);
}

} // namespace vestrel::nostr
