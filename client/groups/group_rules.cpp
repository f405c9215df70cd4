/*
 * Pure helpers for group records: they check and lower-case group ids and keys, trim and cut names
 * on code points, build a group's roster and its recipients, and turn a record into JSON. They
 * keep no state, and the store applies them to every key and name that enters a group.
 */
#include "client/groups/group_rules.h"

#include "client/common/hex.h"

#include <algorithm>
#include <cctype>

namespace vestrel::groups {

std::optional<std::string> groupIdOf(const std::string &text)
{
    // Only exactly 32 characters pass. Upper-case digits are lowered as the text is checked, so
    // "ABCD…" comes back as "abcd…".
    if (text.size() != 32)
        return std::nullopt;
    std::string gid = text;
    for (char &c : gid) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return gid;
}

std::vector<std::string> normalizeKeys(const std::vector<std::string> &keys)
{
    // The search in contains is linear, which stays small for lists of at most a few dozen keys.
    // The first occurrence of each key keeps its place.
    std::vector<std::string> out;
    for (std::string key : keys) {
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (isHex64(key) && !contains(out, key))
            out.push_back(std::move(key));
    }
    return out;
}

std::optional<std::vector<std::string>> keysOf(const nlohmann::ordered_json &list)
{
    // Returning nothing lets callers tell "not a list" apart from an empty or all-invalid list,
    // which gives an empty vector.
    if (!list.is_array())
        return std::nullopt;
    std::vector<std::string> keys;
    for (const auto &item : list)
        if (item.is_string())
            keys.push_back(item.get<std::string>());
    return normalizeKeys(keys);
}

std::string trimCut(const std::string &text, size_t maxChars)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text made only of whitespace gives an empty string, which callers take as "no name".
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    std::string trimmed = text.substr(first, last - first + 1);
    // Cut on code points, never inside one.
    size_t chars = 0;
    for (size_t i = 0; i < trimmed.size(); ++i) {
        // Continuation bytes (10xxxxxx) are not counted, so i stops only on the first byte of a
        // code point.
        if ((static_cast<unsigned char>(trimmed[i]) & 0xC0) == 0x80)
            continue;
        // For "héllo" with maxChars 2, the counter is 2 when i reaches "l" at byte 3, so "hé" (3
        // bytes) is returned. With maxChars 0 the result is empty.
        if (chars++ == maxChars)
            return trimmed.substr(0, i);
    }
    return trimmed;
}

bool contains(const std::vector<std::string> &keys, const std::string &key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::vector<std::string> roster(const Group &group, const std::string &me)
{
    // The user comes first, and normalizeKeys keeps the first occurrence, so a creator who is also
    // an admin is listed once.
    std::vector<std::string> all{me};
    all.insert(all.end(), group.members.begin(), group.members.end());
    all.insert(all.end(), group.admins.begin(), group.admins.end());
    all.push_back(group.creator);
    return normalizeKeys(all);
}

std::vector<std::string> recipients(const Group &group, const std::string &me)
{
    auto out = roster(group, me);
    // An invalid own key never got into the roster, so nothing is removed in that case.
    out.erase(std::remove(out.begin(), out.end(), me), out.end());
    return out;
}

nlohmann::ordered_json groupJson(const Group &group)
{
    return {{"key", group.id},          {"gid", group.gid},
            {"name", group.name},       {"members", group.members},
            {"admins", group.admins},   {"creator", group.creator},
            {"topics", group.topics},   {"created_at", group.created_at},
            {"name_at", group.name_at}, {"control_at", group.control_at}};
}

} // namespace vestrel::groups
