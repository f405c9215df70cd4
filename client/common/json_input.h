#pragma once
// Parsing JSON that comes from outside the process: relay frames, HTTP answers, bridge calls,
// files, standard input, the content of events. Copying, printing or comparing a value walks it
// recursively, so a value nested a hundred thousand levels deep would overflow the stack long
// after it was parsed. Every such text goes through here, where its depth is checked before
// anything is built from it.
#include <nlohmann/json.hpp>

#include <string_view>

namespace vestrel {

// Deepest nesting of arrays and objects accepted from outside. Nostr frames need four levels.
inline constexpr int kMaxJsonDepth = 100;

// True when arrays and objects in `text` nest no deeper than `maxDepth`. Brackets inside strings
// do not count; the text need not be valid JSON.
bool jsonDepthWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// The parsed value, or a discarded value (`is_discarded()`) when `text` is not JSON or nests
// deeper than kMaxJsonDepth: callers answer both with their usual error.
nlohmann::json parseOutsideJson(std::string_view text);
nlohmann::ordered_json parseOutsideOrderedJson(std::string_view text);

} // namespace vestrel
