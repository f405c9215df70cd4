#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace vestrel::chat {

// Ids of messages removed on this device (by the user, by vanishing, by clearing): a rumor
// whose id is here is never shown again, however often a relay sends it. An id stays as long as
// a wrap carrying it could still come back, however many ids there are: the inbox looks back 50
// hours for wraps, and other clients date their wraps up to two days back. Ids whose time is
// over are dropped only when the set is loaded (the start of a session, whose inbox looks back
// from then), never during a session, whose subscription may bring older wraps again.
class HiddenIds {
public:
    static constexpr int64_t kKeepS = (50 + 48) * 3600;

    bool contains(const std::string &id) const { return m_until.count(id) > 0; }
    // Hides `id` from `nowS` on (again: its time starts anew). True when it was not hidden yet.
    bool add(const std::string &id, int64_t nowS);
    size_t size() const { return m_until.size(); }
    void clear() { m_until.clear(); }

    // The stored form: an object of id → the second after which it may be forgotten.
    nlohmann::json toJson() const;
    // Reads the stored form, leaving out the ids whose time is over at `nowS`; the older form (an
    // array of ids) keeps each of its ids for the whole time from now. `expired` counts what was
    // left out.
    static HiddenIds fromJson(const nlohmann::json &value, int64_t nowS, size_t *expired = nullptr);

private:
    std::unordered_map<std::string, int64_t> m_until;
};

} // namespace vestrel::chat
