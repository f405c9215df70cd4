/*
 * Keeps each hidden message id with the second after which it may be forgotten, and reads and
 * writes that map as JSON.
 */
#include "client/chat/hidden_ids.h"

#include <algorithm>

namespace vestrel::chat {

bool HiddenIds::add(const std::string &id, int64_t nowS)
{
    if (id.empty())
        return false;
    // Hiding again never shortens the time: an id already kept past nowS + kKeepS keeps its later
    // second.
    const auto [it, added] = m_until.try_emplace(id, nowS + kKeepS);
    if (!added)
        it->second = std::max(it->second, nowS + kKeepS);
    return added;
}

nlohmann::json HiddenIds::toJson() const
{
    nlohmann::json out = nlohmann::json::object();
    for (const auto &[id, until] : m_until)
        out[id] = until;
    return out;
}

HiddenIds HiddenIds::fromJson(const nlohmann::json &value, int64_t nowS, size_t *expired)
{
    HiddenIds out;
    size_t over = 0;
    // Older array form: each id gets the full time from now.
    if (value.is_array()) {
        for (const auto &id : value)
            if (id.is_string())
                out.add(id.get<std::string>(), nowS);
    } else if (value.is_object()) {
        for (const auto &[id, until] : value.items()) {
            // Non-integer times and empty ids are skipped without being counted as expired.
            if (!until.is_number_integer() || id.empty())
                continue;
            // A time equal to nowS is already over.
            if (until.get<int64_t>() <= nowS)
                ++over;
            else
                out.m_until[id] = until.get<int64_t>();
        }
    }
    if (expired)
        *expired = over;
    return out;
}

} // namespace vestrel::chat
