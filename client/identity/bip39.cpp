/*
 * Implements BIP-39 mnemonics over the French word list. It turns entropy into words with a
 * SHA-256 checksum, checks a phrase's words and checksum, and normalizes typed input by collapsing
 * whitespace, lowering case and applying NFKD. It also maps words typed without accents back to
 * list words when that is unambiguous, and stretches a phrase into a 64-byte seed with
 * PBKDF2-HMAC-SHA-512. validateMnemonic and mnemonicToSeed take a phrase that is already
 * normalized.
 */
#include "client/identity/bip39.h"

#include "client/common/crypto.h"
#include "client/identity/bip39_french_words.h"
#include "client/identity/vault_crypto.h"

#include <QString>

#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace vestrel::identity {

namespace {
// The PBKDF2 iteration count that BIP-39 sets for the seed.
constexpr int kSeedRounds = 2048;

// Built once; maps each list word to its position, which is the 11-bit value that word encodes.
const std::unordered_map<std::string_view, int> &wordIndex()
{
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> map;
        const auto &words = bip39FrenchWords();
        for (int i = 0; i < int(words.size()); ++i)
            map.emplace(words[size_t(i)], i);
        return map;
    }();
    return index;
}

// Splits on single spaces only. Extra spaces or an empty phrase produce empty words, which then
// fail every lookup.
std::vector<std::string_view> splitWords(std::string_view phrase)
{
    std::vector<std::string_view> words;
    size_t start = 0;
    while (start <= phrase.size()) {
        const size_t end = phrase.find(' ', start);
        const size_t stop = end == std::string_view::npos ? phrase.size() : end;
        words.push_back(phrase.substr(start, stop - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return words;
}

bool bitAt(const Bytes &bytes, size_t bit)
{
    // Bits are numbered from the most significant bit of byte 0; for example, bit 9 is the
    // second-highest bit of byte 1.
    return (bytes[bit / 8] >> (7 - bit % 8)) & 1;
}

// A word without its combining marks (the word is in NFKD, so accents are separate marks).
std::string withoutAccents(std::string_view word)
{
    QString text = QString::fromUtf8(word.data(), qsizetype(word.size()));
    // After NFKD an accented letter is a base letter plus a non-spacing mark, so dropping the
    // marks turns "é" into "e".
    text.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return text.toStdString();
}

// The list's words by their form without accents; an empty value where two words share one.
const std::unordered_map<std::string, std::string_view> &bareIndex()
{
    static const std::unordered_map<std::string, std::string_view> index = [] {
        std::unordered_map<std::string, std::string_view> map;
        for (const auto &word : bip39FrenchWords()) {
            // The first word with a given bare form is stored; a later word with the same bare
            // form clears the entry, so that ambiguous form is never restored.
            const auto [it, added] = map.emplace(withoutAccents(word), word);
            if (!added)
                it->second = {};
        }
        return map;
    }();
    return index;
}

std::string nfkd(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()))
        .normalized(QString::NormalizationForm_KD)
        .toStdString();
}
} // namespace

std::string normalizeMnemonic(std::string_view typed)
{
    const QString text = QString::fromUtf8(typed.data(), qsizetype(typed.size()));
    // simplified trims the ends and collapses inner runs of whitespace to one space, matching the
    // single-space split used by splitWords.
    return text.simplified().toLower().normalized(QString::NormalizationForm_KD).toStdString();
}

std::string restoreAccents(std::string_view normalized)
{
    const auto &exact = wordIndex();
    const auto &bare = bareIndex();
    std::string out;
    out.reserve(normalized.size() + 16);
    bool first = true;
    for (const std::string_view word : splitWords(normalized)) {
        if (!first)
            out += ' ';
        first = false;
        // A word already in the list is kept exactly as typed.
        if (exact.count(word)) {
            out += word;
            continue;
        }
        const auto found = bare.find(withoutAccents(word));
        // Unknown or ambiguous words stay unchanged, so the exact lookup in validateMnemonic
        // rejects them.
        out += found != bare.end() && !found->second.empty() ? found->second : word;
    }
    return out;
}

std::string entropyToMnemonic(const Bytes &entropy)
{
    // 16 to 32 bytes in steps of 4 gives 12 to 24 words.
    if (entropy.size() < 16 || entropy.size() > 32 || entropy.size() % 4 != 0)
        throw std::invalid_argument("entropy must be 16 to 32 bytes, a multiple of 4");
    const Bytes32 hash = sha256(entropy);
    Bytes bits = entropy;
    // The checksum needs at most 8 bits, all taken from hash[0]; the second byte only keeps bitAt
    // within the buffer for the last word.
    bits.push_back(hash[0]);
    bits.push_back(hash[1]);
    // Example: 16 bytes give 128×33/32/11 = 12 words, and 32 bytes give 24.
    const size_t wordCount = entropy.size() * 8 * 33 / 32 / 11;
    const auto &words = bip39FrenchWords();
    std::string phrase;
    for (size_t w = 0; w < wordCount; ++w) {
        int index = 0;
        for (size_t b = 0; b < 11; ++b)
            index = (index << 1) | int(bitAt(bits, w * 11 + b));
        if (w)
            phrase += ' ';
        phrase += words[size_t(index)];
    }
    wipe(bits);
    return phrase;
}

std::string generateMnemonic()
{
    // 16 random bytes, so a generated phrase always has 12 words.
    Wiped<Bytes> entropy(randomBytes(16));
    return entropyToMnemonic(*entropy);
}

bool validateMnemonic(std::string_view normalized)
{
    const auto words = splitWords(normalized);
    // Only 12, 15, 18, 21 or 24 words pass.
    if (words.size() < 12 || words.size() > 24 || words.size() % 3 != 0)
        return false;
    const auto &index = wordIndex();
    const size_t totalBits = words.size() * 11;
    // Example: 12 words give 132 bits, split into 4 checksum bits and 128 entropy bits; 24 words
    // give 264 bits, split into 8 and 256.
    const size_t checksumBits = totalBits / 33;
    const size_t entropyBits = totalBits - checksumBits;
    // The buffer is rounded up to whole bytes: 132 bits need 17 bytes.
    Bytes bits((totalBits + 7) / 8, 0);
    for (size_t w = 0; w < words.size(); ++w) {
        const auto found = index.find(words[w]);
        // The lookup is exact, so each word must carry its accents as written in the list.
        if (found == index.end())
            return false;
        for (size_t b = 0; b < 11; ++b) {
            if ((found->second >> (10 - b)) & 1) {
                const size_t bit = w * 11 + b;
                bits[bit / 8] |= uint8_t(1u << (7 - bit % 8));
            }
        }
    }
    // For every allowed word count the entropy is a whole number of bytes: 128, 160, 192, 224 or
    // 256 bits.
    Bytes entropy(bits.begin(), bits.begin() + long(entropyBits / 8));
    const Bytes32 hash = sha256(entropy);
    bool ok = true;
    // Every checksum bit must equal the matching leading bit of the entropy's SHA-256; a single
    // mismatch gives false.
    for (size_t b = 0; b < checksumBits; ++b)
        ok = ok && bitAt(bits, entropyBits + b) == (((hash[b / 8] >> (7 - b % 8)) & 1) != 0);
    wipe(bits);
    wipe(entropy);
    return ok;
}

Bytes mnemonicToSeed(std::string_view normalized, std::string_view passphrase)
{
    // The salt is "mnemonic" followed by the passphrase in NFKD; the phrase itself is not
    // normalized here, so it must arrive normalized.
    const std::string salt = "mnemonic" + nfkd(passphrase);
    return pbkdf2Sha512(normalized, salt, kSeedRounds, 64);
}

} // namespace vestrel::identity
