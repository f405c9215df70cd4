/*
 * Holds the fixed table of interface languages and answers questions from it: whether an id is
 * supported, which language to show given a stored choice and the system's tags, and the text
 * direction of an id.
 */
#include "client/i18n/languages.h"

#include <algorithm>
#include <cctype>

namespace vestrel::i18n {

const std::array<Language, 16> &languages()
{
    // A function-local static, built once on the first call; only Arabic is flagged right to left.
    static const std::array<Language, 16> all{{
        {"fr", "Français"},
        {"en", "English"},
        {"es", "Español"},
        {"pt", "Português"},
        {"de", "Deutsch"},
        {"it", "Italiano"},
        {"nl", "Nederlands"},
        {"pl", "Polski"},
        {"ru", "Русский"},
        {"uk", "Українська"},
        {"ar", "العربية", true},
        {"tr", "Türkçe"},
        {"zh", "中文"},
        {"ja", "日本語"},
        {"ko", "한국어"},
        {"hi", "हिन्दी"},
    }};
    return all;
}

bool isSupported(std::string_view id)
{
    const auto &all = languages();
    return std::any_of(all.begin(), all.end(), [id](const Language &language) { return language.id == id; });
}

std::string chooseLanguage(const std::optional<std::string> &stored,
                           const std::vector<std::string> &systemLanguages)
{
    // A stored id that is not in the table is ignored, as if it were absent.
    if (stored && isSupported(*stored)) {
        return *stored;
    }
    for (const std::string &tag : systemLanguages) {
        if (tag.size() < 2) {
            continue;
        }
        // Only the first two letters are kept. Examples: "pt-BR" gives "pt", "EN_us" gives "en"
        // and "zh-Hant" gives "zh", while a one-character tag is skipped.
        std::string prefix = tag.substr(0, 2);
        for (char &c : prefix) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (isSupported(prefix)) {
            return prefix;
        }
    }
    return std::string(kFallbackLanguage);
}

std::string_view textDirection(std::string_view id)
{
    for (const Language &language : languages()) {
        if (language.id == id) {
            return language.rightToLeft ? "rtl" : "ltr";
        }
    }
    // An unknown id is written left to right.
    return "ltr";
}

} // namespace vestrel::i18n
