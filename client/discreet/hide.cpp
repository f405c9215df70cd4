/*
 * Turns a secret into cover text. packSecret and sealRecord produce a record whose bytes are read
 * as one big number, and Speller spends that number as mixed-radix digits: each choice among k
 * options takes the next digit. hideSecret chooses a flavour first, then an intro when the flavour
 * has any, then body sentences until the running product passes the record's bit length. Choices
 * after that point are random. Chat output joins the sentences with spaces, and roman output goes
 * through romanLayout. estimateSentences predicts the count from average bits per template without
 * sealing anything, and chooseStyle uses it against chat's six-sentence limit.
 */
#include "client/discreet/hide.h"

#include "client/common/crypto.h"
#include "client/common/user_error.h"
#include "client/discreet/big_number.h"
#include "client/discreet/format.h"
#include "client/discreet/packing.h"
#include "client/discreet/record.h"

#include <cmath>
#include <numeric>

namespace vestrel::discreet {

namespace {

constexpr int kChatMaxSentences = 6;

uint32_t random32()
{
    const Bytes bytes = randomBytes(4);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// A uniform value below `bound`, by rejection sampling over 32-bit random numbers.
uint32_t randomBelow(uint32_t bound)
{
    // limit is the largest multiple of bound not above 2^32, and draws at or past it are redrawn
    // so each residue has equally many sources. For bound 3, 2^32 mod 3 is 1, so limit is
    // 4294967295 and only that one value is redrawn.
    const uint64_t range = uint64_t(1) << 32;
    const uint64_t limit = range - range % bound;
    for (;;) {
        const uint32_t r = random32();
        if (r < limit)
            return r % bound;
    }
}

// Spells the record's numeral digit by digit: each choice of k options takes the next digit of
// the record while the running product is below 2^(8 × record length), then random digits.
class Speller {
public:
    explicit Speller(const Bytes &record)
        : m_rest(BigNumber::fromBytes(record)), m_product(1), m_targetBits(8 * record.size())
    {}
    ~Speller() { m_rest.clear(); }

    size_t choose(size_t options)
    {
        // A list with one option carries no digit and leaves the product unchanged. Reading::add
        // skips radix 1 the same way, so both sides stay in step.
        if (options <= 1)
            return 0;
        const auto k = uint32_t(options);
        // Until the record is spelt, the digit comes from dividing m_rest by k. After that it is
        // random, so the tail of the cover carries no record data.
        const uint32_t digit = spelt() ? randomBelow(k) : m_rest.divide(k);
        m_product.multiply(k);
        return digit;
    }
    // For a 10-byte record the target is 80 bits, so spelling ends once the product reaches 2^80,
    // which has a bit length of 81.
    bool spelt() const { return m_product.bitLength() > m_targetBits; }

private:
    BigNumber m_rest;
    BigNumber m_product;
    size_t m_targetBits;
};

std::string spell(const Template &t, const Flavour &flavour, Speller &speller)
{
    std::string sentence;
    for (const Piece &piece : t.pieces) {
        // A piece with a negative slot is fixed text. Any other piece indexes one of the flavour's
        // phrase lists, and the speller's digit picks the phrase.
        if (piece.slot < 0) {
            sentence += piece.text;
            continue;
        }
        const auto &phrases = flavour.lists[size_t(piece.slot)];
        sentence += phrases[speller.choose(phrases.size())];
    }
    return sentence;
}

bool isSpokenLine(const std::string &sentence)
{
    // rfind at position 0 tests only the start: a sentence is spoken when it opens with the
    // escaped dialogue prefix or a double quote.
    return sentence.rfind("\xE2\x80\x94 ", 0) == 0 || sentence.rfind('"', 0) == 0;
}

std::string romanLayout(const std::vector<std::string> &sentences)
{
    std::vector<std::string> paragraphs;
    std::string current;
    uint32_t inCurrent = 0;
    // Each paragraph targets 2 to 5 sentences (2 plus a value below 4), and the target is redrawn
    // after every flush.
    uint32_t target = 2 + randomBelow(4);
    auto flush = [&] {
        if (inCurrent == 0)
            return;
        paragraphs.push_back(std::move(current));
        current.clear();
        inCurrent = 0;
        target = 2 + randomBelow(4);
    };
    for (const std::string &sentence : sentences) {
        // A spoken line closes the current paragraph and becomes a paragraph of its own.
        if (isSpokenLine(sentence)) {
            flush();
            paragraphs.push_back(sentence);
            continue;
        }
        if (inCurrent > 0)
            current += ' ';
        current += sentence;
        if (++inCurrent == target)
            flush();
    }
    flush();
    std::string text;
    for (const std::string &paragraph : paragraphs) {
        if (!text.empty())
            text += "\n\n";
        text += paragraph;
    }
    return text;
}

double templateBits(const Template &t, const Flavour &flavour, size_t choices)
{
    // For its own choice, a template counts log2 of the number of templates, then adds log2 of
    // each slot list's size. With 4 templates and slots of 8 and 16 phrases, that gives 2 + 3 + 4
    // = 9 bits.
    double bits = std::log2(double(choices));
    for (const Piece &piece : t.pieces)
        if (piece.slot >= 0)
            bits += std::log2(double(flavour.lists[size_t(piece.slot)].size()));
    return bits;
}

double averageBits(const std::vector<Template> &templates, const Flavour &flavour)
{
    if (templates.empty())
        return 0;
    double sum = 0;
    for (const Template &t : templates)
        sum += templateBits(t, flavour, templates.size());
    return sum / double(templates.size());
}

} // namespace

std::string hideSecret(std::string_view secret, const DerivedKeys &keys, Language language, Style style)
{
    const Bytes packed = packSecret(secret);
    // The random byte enters both the tag and the encrypted bytes, so two seals of one secret can
    // differ.
    const Bytes record = sealRecord(keys, randomBytes(1)[0], packed);
    const TemplateSet &set = templateSet(language, style);
    Speller speller(record);
    // The flavour choice is the first digit. revealSecret reads it the same way, through
    // Reading::add(flavourIndex, flavourCount).
    const Flavour &flavour = set.flavours[speller.choose(set.flavours.size())];
    std::vector<std::string> sentences;
    if (!flavour.intros.empty())
        sentences.push_back(spell(flavour.intros[speller.choose(flavour.intros.size())], flavour, speller));
    while (!speller.spelt())
        sentences.push_back(spell(flavour.bodies[speller.choose(flavour.bodies.size())], flavour, speller));
    if (style == Style::Roman)
        return romanLayout(sentences);
    std::string text;
    for (const std::string &sentence : sentences) {
        if (!text.empty())
            text += ' ';
        text += sentence;
    }
    return text;
}

std::optional<int> estimateSentences(std::string_view secret, Language language, Style style)
{
    Bytes packed;
    try {
        packed = packSecret(secret);
    } catch (const UserError &) {
        return std::nullopt;
    }
    // The bits to spell are the tag, the random byte and the packed secret, whose header byte is
    // inside packed. A 20-byte packed secret gives 8 × 25 = 200 bits.
    const double bits = 8.0 * double(kTagSize + 1 + packed.size());
    const Flavour &flavour = templateSet(language, style).flavours.front();
    const double introBits = averageBits(flavour.intros, flavour);
    const double bodyBits = averageBits(flavour.bodies, flavour);
    const int intro = flavour.intros.empty() ? 0 : 1;
    // The intro's average is subtracted and the rest divided by a body's average, rounded up and
    // floored at 0. With 200 bits, a 30-bit intro and 40-bit bodies, the count is 1 + ceil(170 /
    // 40) = 6.
    return intro + std::max(0, int(std::ceil((bits - introBits) / bodyBits)));
}

Style chooseStyle(std::string_view secret, Language language)
{
    const auto chat = estimateSentences(secret, language, Style::Chat);
    // A secret too long to pack has no estimate, so it gets roman.
    return chat && *chat <= kChatMaxSentences ? Style::Chat : Style::Roman;
}

} // namespace vestrel::discreet
