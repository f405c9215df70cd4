#pragma once
#include <string>
#include <string_view>

namespace vestrel::store {
struct ProfileRecord;
}

namespace vestrel::social {

// Shown for a person known by neither a profile nor a key.
inline constexpr const char *kAnonymousName = "anonyme";

// The French name every key has until its owner picks one: an adjective, a noun and a number
// drawn from the first three bytes of the key. Empty for a text that is not a 64-hex key.
std::string generatedName(std::string_view pubkeyHex);

// Names that say nothing about a person: blank, an npub pasted as a name, or the placeholders
// other clients hand out ("confrère 1a2b", "confrere-…").
bool isDefaultName(std::string_view name);

// The first of the profile's display name and name that is not a default name (trimmed), else
// the generated name of the key; "anonyme" with neither a profile nor a key.
std::string displayName(const store::ProfileRecord *profile, std::string_view pubkeyHex);

} // namespace vestrel::social
