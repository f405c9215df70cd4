#pragma once
#include "client/nostr/event.h"

#include <string>
#include <string_view>

namespace vestrel::messaging {

// Conversation keys of groups start with this; a direct conversation is keyed by the peer's key.
inline constexpr std::string_view GROUP_KEY_PREFIX = "g:";

// The conversation a received rumor belongs to, seen from the owner of `ownPubkey`:
// "g:" + gid when the rumor names its group; "g:" + the sorted, distinct keys of the author and
// the recipients joined by "," when it has two or more recipients (a group from another client);
// for one's own rumor the first recipient other than oneself, or oneself for a note to self;
// else the author. Only recipient tags holding a well-formed key count.
std::string conversationKey(const nostr::Event &rumor, std::string_view ownPubkey);

} // namespace vestrel::messaging
