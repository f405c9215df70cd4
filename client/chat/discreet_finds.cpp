/*
 * Merges each discreet scan's answer for a conversation with the finds already kept, so that a
 * find keeps its first time and hide deadline from one scan to the next. It also hands out the
 * undelayed lines once their deadline has passed, and renders the finds as the page's JSON. update
 * renders the conversation before and after it merges, and reports a change only when the two
 * differ. takeDue marks each find it pays out as hidden, so that no find yields its lines twice.
 */
#include "client/chat/discreet_finds.h"

#include <algorithm>
#include <set>

namespace vestrel::chat {

bool DiscreetFinds::update(const std::string &key, const std::vector<discreet::Find> &found,
                           const std::string &self, const TtlOf &ttlOf, int64_t nowMs)
{
    // Rendered before anything is moved, so that the return value compares what the page saw with
    // what it will see.
    const Json shownBefore = json(key);
    std::vector<DiscreetFind> before;
    // The old finds are taken out of the map: only those put back through `next` survive this
    // call.
    if (auto it = m_finds.find(key); it != m_finds.end())
        before = std::move(it->second);
    // A find counts as the same only when its ids match in the same order; a scan that widens the
    // span makes a new find with a new time.
    const auto known = [&before](const std::vector<std::string> &ids) -> const DiscreetFind * {
        for (const auto &find : before)
            if (find.ids == ids)
                return &find;
        return nullptr;
    };

    std::vector<DiscreetFind> next;
    std::set<std::string> claimed;
    for (const auto &find : found) {
        if (find.ids.empty())
            continue;
        std::vector<std::string> undelayed;
        bool present = true;
        // One missing line drops the whole find: with ids a,b and b gone, ttlOf(b) is empty and
        // the find waits for a later scan. A ttl of 0 marks a line the timer must hide.
        for (const auto &id : find.ids) {
            const auto ttl = ttlOf(id);
            if (!ttl) {
                present = false;
                break;
            }
            if (*ttl == 0)
                undelayed.push_back(id);
        }
        if (!present)
            continue;
        DiscreetFind kept;
        // A known find keeps its time, deadline, undelayed list and hidden flag; only the secret
        // and the author come from this scan.
        if (const DiscreetFind *earlier = known(find.ids)) {
            kept = *earlier;
        } else {
            kept.ids = find.ids;
            kept.foundAtMs = nowMs;
            kept.undelayed = std::move(undelayed);
            if (!kept.undelayed.empty())
                kept.hideAtMs = nowMs + kHideAfterMs;
        }
        kept.secret = find.secret;
        kept.from = find.author;
        kept.mine = find.author == self;
        // Records every line this scan assigned, so that a hidden find below cannot hold on to a
        // line that a new find now owns.
        claimed.insert(find.ids.begin(), find.ids.end());
        next.push_back(std::move(kept));
    }
    // A find whose undelayed lines already left no longer reveals from what remains: it stays
    // shown on its remaining lines until they vanish too.
    for (auto &find : before) {
        // Hidden finds are the only old finds kept without the scan naming them. A hidden find
        // that was found again has its own lines claimed, so it is not added twice.
        if (!find.hidden)
            continue;
        std::vector<std::string> left;
        for (const auto &id : find.ids)
            if (ttlOf(id))
                left.push_back(id);
        const bool taken =
            std::any_of(left.begin(), left.end(), [&](const auto &id) { return claimed.count(id); });
        if (left.empty() || taken)
            continue;
        find.ids = std::move(left);
        next.push_back(std::move(find));
    }
    // An empty list is erased rather than stored, so has() is false for a conversation without
    // finds.
    if (next.empty())
        m_finds.erase(key);
    else
        m_finds[key] = std::move(next);
    return json(key) != shownBefore;
}

bool DiscreetFinds::erase(const std::string &key)
{
    return m_finds.erase(key) > 0;
}

std::map<std::string, std::vector<std::string>> DiscreetFinds::takeDue(int64_t nowMs)
{
    std::map<std::string, std::vector<std::string>> due;
    for (auto &[key, finds] : m_finds) {
        for (auto &find : finds) {
            // The deadline check is inclusive: a find with hideAt 70 000 is due at nowMs 70 000.
            if (find.hidden || !find.hideAtMs || *find.hideAtMs > nowMs)
                continue;
            // Set before the lines are handed out, so that the next call skips this find.
            find.hidden = true;
            auto &ids = due[key];
            ids.insert(ids.end(), find.undelayed.begin(), find.undelayed.end());
        }
    }
    return due;
}

DiscreetFinds::Json DiscreetFinds::json(const std::string &key) const
{
    Json list = Json::array();
    const auto it = m_finds.find(key);
    if (it == m_finds.end())
        return list;
    for (const auto &find : it->second) {
        // `ids` is never empty here: update skips empty finds and keeps a hidden find only while
        // some of its lines remain.
        list.push_back({{"id", find.ids.back()},
                        {"ids", find.ids},
                        {"secret", find.secret},
                        {"from", find.from},
                        {"mine", find.mine},
                        {"hideAt", find.hideAtMs ? Json(*find.hideAtMs) : Json(nullptr)}});
    }
    return list;
}

DiscreetFinds::Json DiscreetFinds::json() const
{
    Json all = Json::object();
    for (const auto &[key, finds] : m_finds)
        all[key] = json(key);
    return all;
}

} // namespace vestrel::chat
