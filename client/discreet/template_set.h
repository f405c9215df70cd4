#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The template sets that spell a record: per language and style, one or more flavours, each with
// intro and body templates made of fixed pieces and slots (lists of interchangeable phrases whose
// size is a power of two). Embedded from assets/discreet/<style>_<lang>.json, where templates are
// written once: "{name}" is a slot, "{^name}" the same list capitalised, "{a|b}" the text of the
// first or second flavour (heroine or hero).
namespace vestrel::discreet {

enum class Language { French, English };
enum class Style { Chat, Roman };

struct Piece {
    std::string text;
    // The slot's index in its flavour's lists, or -1 for fixed text.
    int slot = -1;
};

struct Template {
    std::vector<Piece> pieces;
};

// The phrases of a list by their first byte, in list order, so that a parser compares only those
// that can match; the empty phrase, if the list has one, apart.
struct PhraseIndex {
    std::array<std::vector<uint8_t>, 256> byFirstByte;
    int empty = -1;
};

struct Flavour {
    std::vector<Template> intros;
    std::vector<Template> bodies;
    // Every list its templates use, markers resolved for this flavour.
    std::vector<std::vector<std::string>> lists;
    std::vector<std::string> listNames;
    std::vector<PhraseIndex> index;
};

struct TemplateSet {
    Language language;
    Style style;
    std::vector<Flavour> flavours;
};

const TemplateSet &templateSet(Language language, Style style);
// Chat French, chat English, roman French, roman English: the order in which revealing tries them.
const std::vector<const TemplateSet *> &allTemplateSets();

// Throws std::runtime_error on a malformed set (a list of the wrong size, an unknown slot).
TemplateSet parseTemplateSet(const std::string &json, Language language, Style style);

} // namespace vestrel::discreet
