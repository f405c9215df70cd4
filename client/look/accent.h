#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// The accent variables: the chosen accent moved in lightness until it reads on the style's
// background, then its companions. The page computes the same values; both must agree to the
// digit, so every colour is measured as it will be written ("#rrggbb").
namespace vestrel::look {

struct StyleInfo {
    std::string_view id;
    std::string_view accent; // the style's own
    std::string_view darkBackground;
    std::string_view lightBackground;
    double hueShift; // degrees between the accent and the second accent
};

inline constexpr std::string_view kDefaultStyle = "lueur";

bool isStyle(std::string_view id);
// "#" and six hexadecimal digits, lower case.
bool isAccent(std::string_view colour);
// The style of that id, lueur for any other.
const StyleInfo &styleInfo(std::string_view id);

// WCAG 2 contrast ratio of two "#rrggbb" colours.
double contrast(std::string_view a, std::string_view b);

// The eight variables, in the order they are written, for one style, theme and accent.
nlohmann::ordered_json accentVars(std::string_view style, bool light, std::string_view accent);
// The variables of a look: none for durnove without a chosen accent (its own palette holds),
// the style's own accent when none is chosen.
nlohmann::ordered_json lookVars(std::string_view style, bool light, const std::optional<std::string> &accent);

} // namespace vestrel::look
