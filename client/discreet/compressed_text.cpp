/*
 * Packs text into a bit stream and reads it back. tokenize splits the text into dictionary words,
 * each kept as an id plus a capital flag, and single characters. compressText writes words as 9-
 * or 14-bit codes and gathers other characters into literal runs, then ends with an end mark.
 * decompressText walks the same prefix codes, 0 for a short word, 10 for a long word, 110 for a
 * run, 1111 for a capital and 1110 for the end, and rejects anything compressText would not write.
 */
#include "client/discreet/compressed_text.h"

#include "client/discreet/dictionary.h"
#include "client/discreet/text_forms.h"

#include <variant>
#include <vector>

namespace vestrel::discreet {

namespace {

// Space, a–z, 0–9, then punctuation, French accented letters, brackets, @, / and line feed.
const QString &literalAlphabet()
{
    // 62 characters, so indices 0–61 fit in 6 bits and leave 62 and 63 free for the shift and
    // run-end symbols.
    static const QString alphabet =
        QString::fromUtf8(" abcdefghijklmnopqrstuvwxyz0123456789.,'?!-:éèêàâçùûôîïëœ()@/\n");
    return alphabet;
}
constexpr uint32_t kShift = 62;
constexpr uint32_t kRunEnd = 63;

class BitWriter {
public:
    void put(uint32_t value, int bits)
    {
        // Bits go most significant first into the current byte; a new zero byte starts every 8
        // bits, so the unused tail of the last byte stays zero padding.
        for (int i = bits - 1; i >= 0; --i) {
            if (m_used % 8 == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1)
                m_bytes.back() |= uint8_t(0x80 >> (m_used % 8));
            ++m_used;
        }
    }
    Bytes take() { return std::move(m_bytes); }

private:
    Bytes m_bytes;
    size_t m_used = 0;
};

class BitReader {
public:
    explicit BitReader(const Bytes &bytes) : m_bytes(bytes) {}
    std::optional<uint32_t> get(int bits)
    {
        // A read that would pass the last byte fails as a whole rather than returning a partial
        // value.
        if (m_pos + size_t(bits) > m_bytes.size() * 8)
            return std::nullopt;
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i, ++m_pos)
            value = (value << 1) | ((m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1);
        return value;
    }
    // After the end mark only the zero bits of the last byte may remain.
    bool onlyPaddingLeft() const
    {
        const size_t total = m_bytes.size() * 8;
        // A whole spare byte, even if it is all zeros, counts as stray data.
        if (total - m_pos >= 8)
            return false;
        for (size_t p = m_pos; p < total; ++p)
            if ((m_bytes[p / 8] >> (7 - p % 8)) & 1)
                return false;
        return true;
    }

private:
    const Bytes &m_bytes;
    size_t m_pos = 0;
};

struct WordToken {
    uint16_t id;
    bool capital;
};
using Token = std::variant<WordToken, QChar>;

std::vector<Token> tokenize(const QString &text)
{
    const Dictionary &dictionary = Dictionary::instance();
    std::vector<Token> tokens;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!text.at(i).isLetter()) {
            tokens.emplace_back(text.at(i++));
            continue;
        }
        qsizetype end = i;
        // A maximal run of letters is looked up as one word, so a word glued to other letters only
        // matches if the whole run is in the dictionary.
        while (end < text.size() && text.at(end).isLetter())
            ++end;
        const QString run = text.mid(i, end - i);
        const QString lower = run.toLower();
        const auto id = dictionary.find(lower);
        // Only the all-lower-case form and the capitalised form can use a word code; any other mix
        // of case, or a run not in the dictionary, is spelled letter by letter.
        if (id && run == lower)
            tokens.emplace_back(WordToken{*id, false});
        else if (id && run == capitalised(lower))
            tokens.emplace_back(WordToken{*id, true});
        else
            for (QChar c : run)
                tokens.emplace_back(c);
        i = end;
    }
    return tokens;
}

bool isWord(const std::vector<Token> &tokens, size_t i)
{
    return i < tokens.size() && std::holds_alternative<WordToken>(tokens[i]);
}

// The symbols of one literal character: its own, or the shift and its lower-case letter.
bool literalSymbols(QChar c, std::vector<uint32_t> &symbols)
{
    const qsizetype own = literalAlphabet().indexOf(c);
    if (own >= 0) {
        symbols.push_back(uint32_t(own));
        return true;
    }
    const QChar lower = c.toLower();
    const qsizetype shifted = literalAlphabet().indexOf(lower);
    // Upper-case letters outside the alphabet are taken only when their lower case is in it and
    // upper-cases back to the same character, so the decoder's toUpper restores the input exactly.
    if (lower == c || shifted < 0 || !lower.isLetter() || lower.toUpper() != c)
        return false;
    symbols.push_back(kShift);
    symbols.push_back(uint32_t(shifted));
    return true;
}

} // namespace

std::optional<Bytes> compressText(const QString &text)
{
    const std::vector<Token> tokens = tokenize(text);
    BitWriter out;
    std::vector<uint32_t> run;
    auto flushRun = [&] {
        // An empty run is never written, which lets the decoder reject a run with no symbols.
        if (run.empty())
            return;
        out.put(0b110, 3);
        for (uint32_t symbol : run)
            out.put(symbol, 6);
        out.put(kRunEnd, 6);
        run.clear();
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (const auto *word = std::get_if<WordToken>(&tokens[i])) {
            flushRun();
            if (word->capital)
                out.put(0b1111, 4);
            // Example: id 5 is written as 0 then 00000101 (9 bits); id 300 as 10 then 300 − 256 =
            // 44 in 12 bits (14 bits).
            if (word->id < Dictionary::kShortCodes) {
                out.put(0, 1);
                out.put(word->id, 8);
            } else {
                out.put(0b10, 2);
                out.put(word->id - Dictionary::kShortCodes, 12);
            }
            continue;
        }
        const QChar c = std::get<QChar>(tokens[i]);
        // The one space between two words is implicit.
        if (c == QLatin1Char(' ') && i > 0 && isWord(tokens, i - 1) && isWord(tokens, i + 1))
            continue;
        if (!literalSymbols(c, run))
            return std::nullopt;
    }
    flushRun();
    // The end mark shares the 111 prefix with the capital flag and differs in its fourth bit, 0.
    out.put(0b1110, 4);
    return out.take();
}

std::optional<QString> decompressText(const Bytes &payload)
{
    const Dictionary &dictionary = Dictionary::instance();
    BitReader in(payload);
    QString text;
    bool afterWord = false;
    bool capital = false;
    for (;;) {
        const auto first = in.get(1);
        if (!first)
            return std::nullopt;
        std::optional<uint32_t> id;
        if (*first == 0) {
            id = in.get(8);
        } else {
            const auto second = in.get(1);
            if (!second)
                return std::nullopt;
            if (*second == 0) {
                const auto value = in.get(12);
                // Long codes cover 256 to 256 + 4095 = 4351, exactly the dictionary's last id.
                if (value)
                    id = *value + Dictionary::kShortCodes;
                else
                    return std::nullopt;
            } else {
                const auto third = in.get(1);
                if (!third)
                    return std::nullopt;
                if (*third == 0) {
                    // A literal run.
                    if (capital)
                        return std::nullopt;
                    bool shift = false;
                    int count = 0;
                    for (;;) {
                        const auto symbol = in.get(6);
                        if (!symbol)
                            return std::nullopt;
                        if (*symbol == kRunEnd) {
                            // A pending shift or an empty run at the run end is not something
                            // compressText writes.
                            if (shift || count == 0)
                                return std::nullopt;
                            break;
                        }
                        if (*symbol == kShift) {
                            if (shift)
                                return std::nullopt;
                            shift = true;
                            continue;
                        }
                        // Symbol is below 62 here, since 62 and 63 were handled above, so it
                        // indexes the alphabet.
                        QChar c = literalAlphabet().at(*symbol);
                        if (shift) {
                            if (!c.isLetter())
                                return std::nullopt;
                            c = c.toUpper();
                            shift = false;
                        }
                        text.append(c);
                        ++count;
                    }
                    // Text from a run carries its own spaces, so the next word gets no implicit
                    // space.
                    afterWord = false;
                    continue;
                }
                const auto fourth = in.get(1);
                if (!fourth)
                    return std::nullopt;
                if (*fourth == 1) {
                    if (capital)
                        return std::nullopt;
                    capital = true;
                    continue;
                }
                // The end mark.
                if (capital || !in.onlyPaddingLeft())
                    return std::nullopt;
                return text;
            }
        }
        if (!id)
            return std::nullopt;
        // Restores the space the encoder dropped between two word codes.
        if (afterWord)
            text.append(QLatin1Char(' '));
        const QString &word = dictionary.word(uint16_t(*id));
        text.append(capital ? capitalised(word) : word);
        capital = false;
        afterWord = true;
    }
}

} // namespace vestrel::discreet
