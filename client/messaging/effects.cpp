/*
 * Holds the fixed table of effect names and captions and looks a caption up by name. isEffectName
 * rests on this lookup, so this table alone decides which fx values classifyRumor accepts.
 */
#include "client/messaging/effects.h"

namespace vestrel::messaging {

const std::array<Effect, EFFECT_COUNT> &effects()
{
    // The table has static storage and is returned by reference, so its string_views stay valid
    // for the whole run.
    static constexpr std::array<Effect, EFFECT_COUNT> table = {{
        {"wizz", "⚡ Wizz !"},
        {"confetti", "🎉 Confettis !"},
        {"hearts", "💕 Des cœurs !"},
        {"disco", "🪩 Disco !"},
        {"boom", "💥 Boum !"},
        {"knock", "✊ Toc toc !"},
        {"kiss", "😘 Bisou !"},
        {"laugh", "😂 Mort de rire !"},
        {"smash", "🔨 Bam !"},
        {"idea", "💡 Idée !"},
        {"peek", "👀 Coucou !"},
        {"ufo", "🛸 OVNI !"},
        {"splash", "💦 Splash !"},
        {"bow", "🙇 Révérence !"},
        {"dance", "On danse !"},
    }};
    return table;
}

std::optional<std::string_view> effectCaption(std::string_view name)
{
    // This is a linear scan with an exact, case-sensitive match.
    for (const auto &e : effects())
        if (e.name == name)
            return e.caption;
    return std::nullopt;
}

} // namespace vestrel::messaging
