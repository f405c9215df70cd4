#pragma once
#include "client/nostr/event.h"

namespace vestrel::nostr {

inline constexpr const char *kNetworkTopic = "vestrel";
inline constexpr const char *kNetworkName = "vestrel-v1";
inline constexpr const char *kNetworkClient = "VESTREL";
// Tag that closes every private rumor this client builds (lower case on purpose).
inline constexpr const char *kRumorClient = "vestrel";
// Web domain of the earliest network, still accepted as a topic on its events.
inline constexpr const char *kLegacyOsmireDomain = "osmire.net";

// Adds the network tags to a public event's tags: `t` first, then `net` and `client`, each only
// when absent.
Tags withNetworkTags(Tags tags);

// Whether a public event belongs to the network, judged on its `client` tag values.
bool isNetworkEvent(const Event &e);

} // namespace vestrel::nostr
