#pragma once
#include <optional>
#include <string>

namespace vestrel::groups {

// What an invitation code carries: who made it, for which group, the group's name then, and the
// one-use secret.
struct InviteCode {
    std::string creator; // `c`: the admin's key, 64 lower-case hex
    std::string gid;
    std::string name;   // `n`
    std::string secret; // `s`
};

inline constexpr const char *kInvitePrefix = "VST1-";
inline constexpr size_t kMaxGidChars = 64;
inline constexpr size_t kMaxSecretChars = 64;
// Longer texts are not read at all.
inline constexpr size_t kMaxInviteCodeChars = 4096;
inline constexpr const char *kBadInviteText = "code d’invitation invalide";

// "VST1-" and the URL-safe Base64, without padding, of {"v":1,"c","gid","n","s"}.
std::string formatInviteCode(const InviteCode &code);
// The code's fields, or nothing for any text that is not a well-formed code.
std::optional<InviteCode> parseInviteCode(const std::string &text);

} // namespace vestrel::groups
