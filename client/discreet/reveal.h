#pragma once
#include "client/discreet/keys.h"

#include <optional>
#include <string>
#include <string_view>

namespace vestrel::discreet {

// Parsing is bounded: per template set at most this many parses are weighed, and at most this
// many phrase comparisons are made, whatever the text.
inline constexpr int kMaxParsesPerSet = 64;
inline constexpr long kMaxStepsPerSet = 2'000'000;

// The secret hidden in a pasted cover text, or nothing: wrong key, edited text, a text of another
// format or nothing hidden. Tries chat French, chat English, roman French, roman English. Never
// throws.
std::optional<std::string> revealSecret(std::string_view text, const DerivedKeys &keys);

// True when the text parses whole under some template set (whatever the key): a cover text, or a
// piece of one (body sentences without the intro), as when a cover is pasted in several messages.
bool looksHidden(std::string_view text);

} // namespace vestrel::discreet
