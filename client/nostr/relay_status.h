#pragma once
// The state of one relay address as the program shows it. The words "connecting", "open" and
// "closed" are what the page, the command line and stored data see; the code compares the enum.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vestrel::nostr {

enum class RelayStatus { Connecting, Open, Closed };

// "connecting", "open" or "closed".
const char *relayStatusText(RelayStatus status);
// The enum of one of those words; nullopt for any other text.
std::optional<RelayStatus> relayStatusOf(std::string_view text);

using RelayStatusList = std::vector<std::pair<std::string, RelayStatus>>; // (url, status) in list order

} // namespace vestrel::nostr
