#pragma once
#include "client/common/bytes.h"

#include <functional>

namespace vestrel::bridge {
class BridgeRouter;
}

namespace vestrel::discreet {

class DiscreetMode;

// The `discreet` namespace of the bridge:
//   discreet.hide {"text", "phrase" | "key", "lang"?, "style"?} → {"cover"}
//   discreet.reveal {"text", "phrase" | "key"} → {"secret"} (null when nothing was found)
//   discreet.estimate {"text", "lang"?, "style"?} → {"sentences" (null: too long), "style"}
// A `key` is a contact's public key (64 hex or npub): the core derives the conversation key with
// the account's secret key, so no key material ever reaches the page. `lang` is "fr" (default)
// or "en"; without `style` the core chooses ("chat" for at most 6 sentences, else "roman").
// Hiding fails with "discret:no-key" or "discret:too-long"; revealing never fails.
void registerDiscreetOperations(bridge::BridgeRouter &router, DiscreetMode &mode,
                                std::function<Bytes32()> accountSecretKey);

} // namespace vestrel::discreet
