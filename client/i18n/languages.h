#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::i18n {

// An interface language: its id (two lower-case letters), the name it gives itself, and
// whether it is written right to left.
struct Language {
    std::string_view id;
    std::string_view nativeName;
    bool rightToLeft = false;
};

// The sixteen interface languages, in the order they are offered.
const std::array<Language, 16> &languages();

inline constexpr std::string_view kDefaultLanguage = "fr";
inline constexpr std::string_view kFallbackLanguage = "en";
// The preference that holds the chosen language; absent means automatic.
inline constexpr std::string_view kLanguagePreference = "vestrel.lang";

bool isSupported(std::string_view id);

// The language to show: the stored one when it is one of the sixteen, else the first system
// language whose first two letters (in lower case) name a supported language, else English.
std::string chooseLanguage(const std::optional<std::string> &stored,
                           const std::vector<std::string> &systemLanguages);

// "rtl" for a right-to-left language, "ltr" otherwise.
std::string_view textDirection(std::string_view id);

} // namespace vestrel::i18n
