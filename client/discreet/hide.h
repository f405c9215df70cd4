#pragma once
#include "client/discreet/keys.h"
#include "client/discreet/template_set.h"

#include <optional>
#include <string>
#include <string_view>

namespace vestrel::discreet {

// The cover text of a secret: the sealed record spelt as phrase choices, random where the record
// is already spelt. Chat style joins sentences with spaces; roman style makes paragraphs of 2 to
// 5 sentences, spoken lines standing alone, separated by a blank line. Throws
// UserError("discret:too-long").
std::string hideSecret(std::string_view secret, const DerivedKeys &keys, Language language, Style style);

// How many sentences the cover text of a secret takes, on average; nothing when it is too long.
std::optional<int> estimateSentences(std::string_view secret, Language language, Style style);

// Chat when its estimate is at most 6 sentences, else roman.
Style chooseStyle(std::string_view secret, Language language);

} // namespace vestrel::discreet
