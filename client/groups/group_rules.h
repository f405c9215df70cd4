#pragma once
#include "client/store/records.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vestrel::groups {

using Group = store::GroupRecord;

// The most people a control may name (its sender included).
inline constexpr size_t kMaxControlMembers = 64;
// The most other members a group of this client takes: the control that announces them also
// names the sender, and must stay within the bound above.
inline constexpr size_t kMaxOtherMembers = kMaxControlMembers - 1;
inline constexpr size_t kMaxNameChars = 80;
inline constexpr size_t kMaxTopicChars = 40;

inline constexpr const char *kTooManyMembersText =
    "un groupe compte au plus 64 personnes : 63 autres membres au maximum";

// A group identifier: 32 hexadecimal digits, lower-cased; nothing for any other text (a group
// known under any other id could never be named again, to send to it or to leave it).
std::optional<std::string> groupIdOf(const std::string &text);

// Keys lower-cased, those that are not 64 hexadecimal digits dropped, each once, in order.
std::vector<std::string> normalizeKeys(const std::vector<std::string> &keys);
// The same from a JSON list (anything but strings dropped); nothing when it is not a list.
std::optional<std::vector<std::string>> keysOf(const nlohmann::ordered_json &list);
// Trimmed and cut to `maxChars` characters (code points).
std::string trimCut(const std::string &text, size_t maxChars);

// Oneself, then the members, the admins and the creator: valid keys, each once.
std::vector<std::string> roster(const Group &group, const std::string &me);
// The roster without oneself: who receives what the user writes.
std::vector<std::string> recipients(const Group &group, const std::string &me);
bool contains(const std::vector<std::string> &keys, const std::string &key);

nlohmann::ordered_json groupJson(const Group &group);

} // namespace vestrel::groups
