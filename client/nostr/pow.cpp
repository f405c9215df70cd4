#include "client/nostr/pow.h"

#include "client/common/hex.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <memory>
#include <stdexcept>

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
    prefix += "[\"nonce\",\"";
    std::string suffix = "\",\"" + std::to_string(job.bits) + "\"]],";
    appendJsonString(suffix, job.content);
    suffix += ']';
    return {std::move(prefix), std::move(suffix)};
}

} // namespace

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

std::optional<PowAnswer> solvePowJob(const PowJob &job, const std::atomic<bool> &cancelled)
{
    PowJob clean = job;
    clean.tags = withoutNonceTags(job.tags);
    const auto [prefix, suffix] = splitSerialisation(clean);

    const MdCtx base(EVP_MD_CTX_new());
    const MdCtx attempt(EVP_MD_CTX_new());
    if (!base || !attempt || EVP_DigestInit_ex(base.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(base.get(), prefix.data(), prefix.size()) != 1)
        throw std::runtime_error("SHA-256 unavailable");

    char counter[24];
    Bytes32 hash;
    for (uint64_t nonce = 0;; ++nonce) {
        if (nonce % kCancelCheckEvery == 0 && cancelled.load(std::memory_order_relaxed))
            return std::nullopt;
        const auto written = std::to_chars(counter, counter + sizeof counter, nonce).ptr;
        if (EVP_MD_CTX_copy_ex(attempt.get(), base.get()) != 1 ||
            EVP_DigestUpdate(attempt.get(), counter, size_t(written - counter)) != 1 ||
            EVP_DigestUpdate(attempt.get(), suffix.data(), suffix.size()) != 1 ||
            EVP_DigestFinal_ex(attempt.get(), hash.data(), nullptr) != 1)
            throw std::runtime_error("SHA-256 failed");
        if (leadingZeroBits(hash) >= job.bits)
            return PowAnswer{job.id, nonce, toHex(hash)};
    }
}

} // namespace vestrel::nostr
