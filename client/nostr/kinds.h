#pragma once
#include <string>

namespace vestrel::nostr {

// "regular", "replaceable", "ephemeral", "parameterized" or "unknown".
std::string classifyKind(int kind);

bool isRegularKind(int kind);
bool isReplaceableKind(int kind);
bool isEphemeralKind(int kind);
bool isAddressableKind(int kind);

} // namespace vestrel::nostr
