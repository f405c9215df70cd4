#pragma once
#include "client/nostr/kinds.h"

#include <optional>
#include <string_view>

namespace vestrel::messaging {

// The message type a rumor kind (nostr::Kind) stands for ("reaction", "inline-file" …); nothing for kinds
// outside the table. Kind 14 is "text" here; its effects and legacy signals are told apart by tags.
std::optional<std::string_view> rumorKindType(int kind);

} // namespace vestrel::messaging
