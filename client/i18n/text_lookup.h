#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vestrel::i18n {

// One language's texts by dotted key ("lock.title").
using Catalogue = std::map<std::string, std::string, std::less<>>;
// Named values for the "{name}" placeholders of a text.
using Values = std::map<std::string, std::string, std::less<>>;

// Reads a catalogue file: a JSON object of texts. Entries that are not texts are left out;
// anything that is not such an object gives nothing.
std::optional<Catalogue> parseCatalogue(std::string_view json);

// Replaces every "{name}" whose name has a value; a placeholder without a value stays as written.
// Replacement happens once: a value that itself contains braces is not expanded again.
std::string fillPlaceholders(std::string_view text, const Values &values);

// The texts of the chosen language with their fall-backs: the current language's text when
// present and not empty, else the English one (when the current language is not English),
// else the French one, else the key itself.
class TextLookup {
public:
    TextLookup(std::string language, Catalogue current, Catalogue english, Catalogue french);

    const std::string &language() const { return m_language; }
    std::string text(std::string_view key, const Values &values = {}) const;

private:
    std::string m_language;
    Catalogue m_current;
    Catalogue m_english;
    Catalogue m_french;
};

} // namespace vestrel::i18n
