#pragma once
#include <nlohmann/json.hpp>

#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

namespace vestrel::chat {

// Ids of messages removed on this device (by the user, by vanishing, by clearing): a rumor
// whose id is here is never shown again, however often a relay sends it. The newest
// `kHiddenLimit` are kept, oldest forgotten first.
class HiddenIds {
public:
    static constexpr size_t kHiddenLimit = 5000;

    bool contains(const std::string &id) const { return m_set.count(id) > 0; }
    // True when the id was not hidden yet.
    bool add(const std::string &id);
    size_t size() const { return m_order.size(); }
    void clear();

    // The stored form: a JSON array, oldest first.
    nlohmann::json toJson() const;
    static HiddenIds fromJson(const nlohmann::json &value);

private:
    std::deque<std::string> m_order;
    std::unordered_set<std::string> m_set;
};

} // namespace vestrel::chat
