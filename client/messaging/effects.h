#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace vestrel::messaging {

// An effect ("wizz") and the caption sent as the text of its message. The captions are the
// same French texts whatever the interface language, so every client shows the same line.
struct Effect {
    std::string_view name;
    std::string_view caption;
};

inline constexpr size_t EFFECT_COUNT = 15;

const std::array<Effect, EFFECT_COUNT> &effects();

// The caption of a known effect name; nothing for any other name.
std::optional<std::string_view> effectCaption(std::string_view name);
inline bool isEffectName(std::string_view name)
{
    return effectCaption(name).has_value();
}

} // namespace vestrel::messaging
