#include "client/chat/hidden_ids.h"

namespace vestrel::chat {

bool HiddenIds::add(const std::string &id)
{
    if (id.empty() || !m_set.insert(id).second)
        return false;
    m_order.push_back(id);
    while (m_order.size() > kHiddenLimit) {
        m_set.erase(m_order.front());
        m_order.pop_front();
    }
    return true;
}

void HiddenIds::clear()
{
    m_order.clear();
    m_set.clear();
}

nlohmann::json HiddenIds::toJson() const
{
    nlohmann::json out = nlohmann::json::array();
    for (const auto &id : m_order)
        out.push_back(id);
    return out;
}

HiddenIds HiddenIds::fromJson(const nlohmann::json &value)
{
    HiddenIds out;
    if (!value.is_array())
        return out;
    for (const auto &id : value)
        if (id.is_string())
            out.add(id.get<std::string>());
    return out;
}

} // namespace vestrel::chat
