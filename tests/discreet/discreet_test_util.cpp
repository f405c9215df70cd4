/*
 * Helpers shared by the discreet tests: key material built from a one-byte seed, every pairing of
 * two languages with two styles, random secret texts of four kinds kept within 127 bytes of UTF-8,
 * and a function that replaces quotes, spaces and one three-byte sequence in a cover text. The
 * random helpers draw only from the std::mt19937 passed in, so a seeded generator gives the same
 * texts each run.
 */
#include "discreet_test_util.h"

namespace vestrel::discreet::test {

DerivedKeys keysFor(uint8_t seed)
{
    // 32 copies of seed with the first byte overwritten, so each seed gives a fixed, repeatable
    // key.
    Bytes material(32, seed);
    material[0] = 0x5a;
    return Key::fromBinary(material)->derive();
}

const std::vector<SetChoice> &everySet()
{
    static const std::vector<SetChoice> sets = {
        {Language::French, Style::Chat, "chat fr"},
        {Language::English, Style::Chat, "chat en"},
        {Language::French, Style::Roman, "roman fr"},
        {Language::English, Style::Roman, "roman en"},
    };
    return sets;
}

namespace {

// Appends up to 40 random pieces and stops at the first that would pass maxBytes, so only whole
// pieces are used and a draw of 0 gives an empty text; pieces may not be empty, since size() - 1
// would wrap.
std::string pick(std::mt19937 &rng, const std::vector<std::string> &pieces, size_t maxBytes)
{
    std::uniform_int_distribution<size_t> count(0, 40);
    std::uniform_int_distribution<size_t> which(0, pieces.size() - 1);
    std::string out;
    const size_t n = count(rng);
    for (size_t i = 0; i < n; ++i) {
        const std::string &piece = pieces[which(rng)];
        if (out.size() + piece.size() > maxBytes)
            break;
        out += piece;
    }
    return out;
}

// UTF-8 encoding by range: 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, else 4; for example
// 0xE9 gives C3 A9.
void appendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string randomSecret(std::mt19937 &rng, SecretKind kind)
{
    static const std::vector<std::string> ascii = {
        "a",    "b",     "z",   "K",         "Q",     "7",  "0",      " ",    " ",     ".",
        ",",    "?",     "!",   "#",         "%",     "{",  "~",      "\n",   "salut", " ce soir",
        " rdv", "merci", "the", " tomorrow", "Hello", "OK", "demain", " 21h", "@",     "/"};
    static const std::vector<std::string> accents = {
        "é", "è", "ê", "à",    "ç",  "ù",  "œ",   "É",     "À",    "Ç",     "ï",   "ô", "ñ",
        "ß", "ø", " ", "déjà", " à", "où", "été", " très", "Noël", "naïve", " là", "ça"};
    static const std::vector<std::string> emoji = {"😄", "🙂", "❤️", "👍", "🕵️", "🇫🇷",
                                                   "🎉", " ",    "ok",     "!", "🔥",       "✨"};
    switch (kind) {
    case SecretKind::Ascii:
        return pick(rng, ascii, 127);
    case SecretKind::Accents:
        return pick(rng, accents, 127);
    case SecretKind::Emoji:
        return pick(rng, emoji, 127);
    case SecretKind::AnyBytes: {
        // Any code point (no surrogates), up to 127 bytes of UTF-8 in all.
        std::uniform_int_distribution<size_t> length(0, 127);
        // Picking one of four ranges first gives each UTF-8 length about the same share; a draw
        // over all code points would yield mostly 4-byte ones.
        std::uniform_int_distribution<uint32_t> plane(0, 3);
        const size_t target = length(rng);
        std::string out;
        while (out.size() < target) {
            uint32_t cp = 0;
            switch (plane(rng)) {
            case 0:
                // Starts at 1 so no NUL byte is produced.
                cp = std::uniform_int_distribution<uint32_t>(1, 0x7F)(rng);
                break;
            case 1:
                cp = std::uniform_int_distribution<uint32_t>(0x80, 0x7FF)(rng);
                break;
            case 2:
                cp = std::uniform_int_distribution<uint32_t>(0x800, 0xFFFD)(rng);
                break;
            default:
                cp = std::uniform_int_distribution<uint32_t>(0x10000, 0x10FFFF)(rng);
            }
            // Surrogate values are drawn again, as UTF-8 does not encode them.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            std::string next = out;
            appendUtf8(next, cp);
            // Encoding into a copy keeps out whole: a character that would pass target ends the
            // loop unwritten, so out can stay short of target.
            if (next.size() > target)
                break;
            out = std::move(next);
        }
        return out;
    }
    }
    return {};
}

// Apostrophes become the right single quote, double quotes a random curly quote, each space one of
// three replacements chosen at random, and a matched three-byte sequence three dots; the result
// gets a leading line break and a trailing pair of CRLF.
std::string mangled(const std::string &cover, std::mt19937 &rng)
{
    std::bernoulli_distribution often(0.5);
    std::string out;
    for (size_t i = 0; i < cover.size(); ++i) {
        const char c = cover[i];
        if (c == '\'') {
            out += "\xE2\x80\x99"; // ’
        } else if (c == '"') {
            out += often(rng) ? "\xE2\x80\x9C" : "\xE2\x80\x9D"; // “ ”
        } else if (c == ' ') {
            // The nested draw gives the first replacement half the time and each of the other two
            // a quarter.
            out += often(rng) ? "\xC2\xA0" : (often(rng) ? " \n\n" : "  ");
        } else if (cover.compare(i, 3, "\xE2\x80\xA6") == 0) {
            out += "...";
            // Skips two more bytes of the matched sequence; the loop's ++i takes the third.
            i += 2;
        } else {
            out += c;
        }
    }
    return "\n" + out + "\r\n\r\n";
}

} // namespace vestrel::discreet::test
