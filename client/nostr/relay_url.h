#pragma once
#include <string>
#include <string_view>

namespace vestrel::nostr {

// Canonical form of a relay address; two spellings that normalise alike name the same relay.
// Throws std::invalid_argument("Invalid URL: <address>") when the address cannot be parsed.
std::string normalizeURL(std::string_view address);

// wss anywhere, or ws to a host on this machine or the local network. Never throws.
bool isAcceptableRelayUrl(std::string_view address);

// Whether a host name or address is local ("localhost", .local/.lan/.home.arpa, private ranges).
bool isLocalHost(std::string_view host);

} // namespace vestrel::nostr
