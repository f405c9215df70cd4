#pragma once
#include <optional>
#include <string_view>

namespace vestrel::messaging {

// Kinds of the rumors that travel inside gift wraps.
struct RumorKind {
    static constexpr int PROFILE = 0;
    static constexpr int DELETE = 5;
    static constexpr int REACTION = 7;
    static constexpr int TEXT = 14;
    static constexpr int FILE = 15;
    static constexpr int SEEN = 21410;
    static constexpr int TYPING = 21411;
    static constexpr int INLINE_FILE = 21415;
    static constexpr int INLINE_PART = 21416;
    static constexpr int GROUP_CONTROL = 21417;
    static constexpr int CALL_OFFER = 21420;
    static constexpr int CALL_ANSWER = 21421;
    static constexpr int CALL_ICE = 21422;
    static constexpr int CALL_END = 21423;
    static constexpr int RELAY_OFFER = 21430;
};

// The message type a rumor kind stands for ("reaction", "inline-file" …); nothing for kinds
// outside the table. Kind 14 is "text" here; its effects and legacy signals are told apart by tags.
std::optional<std::string_view> rumorKindType(int kind);

} // namespace vestrel::messaging
