/*
 * Maps each RelayStatus to its word and back; text that is not one of the three words gives
 * nullopt rather than a default.
 */
#include "client/nostr/relay_status.h"

namespace vestrel::nostr {

const char *relayStatusText(RelayStatus status)
{
    switch (status) {
    case RelayStatus::Open:
        return "open";
    case RelayStatus::Closed:
        return "closed";
    case RelayStatus::Connecting:
        // Connecting falls through to the return after the switch, which also catches any value
        // outside the three enumerators.
        break;
    }
    return "connecting";
}

std::optional<RelayStatus> relayStatusOf(std::string_view text)
{
    if (text == "connecting")
        return RelayStatus::Connecting;
    if (text == "open")
        return RelayStatus::Open;
    if (text == "closed")
        return RelayStatus::Closed;
    return std::nullopt;
}

} // namespace vestrel::nostr
