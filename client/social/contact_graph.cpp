/*
 * Keeps one contact list per author as vectors of dense integer ids interned from pubkeys, and
 * derives from the root's list a distance for each id. accept replaces an author's list unless it
 * is older, then cleans and caps it. It then sheds the largest non-root lists while the total
 * exceeds the cap, and rebuilds the id table through compact once it has grown too far. Distances
 * reflect accepted lists only after recompute, which acceptAndRecompute and compact call. raise
 * adds lifts that recompute and compact both clear.
 */
#include "client/social/contact_graph.h"

#include <algorithm>

namespace vestrel::social {

ContactGraph::ContactGraph(ExclusionSet excluded, size_t maxEntries)
    : m_excluded(std::move(excluded)), m_maxEntries(maxEntries)
{}

void ContactGraph::setRoot(const std::string &pubkey)
{
    // Setting the same root again keeps everything. Any other value, empty included, wipes all
    // lists, ids and distances, so lists must be accepted again.
    if (pubkey == m_root)
        return;
    m_root = pubkey;
    m_ids.clear();
    m_names.clear();
    m_lists.clear();
    m_entries = 0;
    m_distance.clear();
    m_raised.clear();
}

uint32_t ContactGraph::intern(const std::string &pubkey)
{
    // A new key takes the next index, so m_names[id] maps each id back to its key and ids stay
    // dense from 0.
    const auto [it, added] = m_ids.try_emplace(pubkey, uint32_t(m_names.size()));
    if (added)
        m_names.push_back(pubkey);
    return it->second;
}

bool ContactGraph::accept(const std::string &author, const std::vector<std::string> &keys, int64_t createdAt)
{
    if (author.empty())
        return false;
    const bool own = author == m_root;
    const uint32_t authorId = intern(author);
    if (auto found = m_lists.find(authorId); found != m_lists.end()) {
        // Only a strictly older list loses; one with the same created_at replaces the stored one,
        // so the last of a same-second pair wins.
        if (found->second.createdAt > createdAt)
            return false;
        m_entries -= found->second.keys.size();
        m_lists.erase(found);
    }
    // The root's list is cleaned against the exclusion set with the root as third argument; any
    // other list is cleaned against no exclusions with its author.
    const std::vector<std::string> clean =
        own ? cleanFollows(keys, m_excluded, m_root) : cleanFollows(keys, {}, author);
    List list;
    list.createdAt = createdAt;
    // Only others' lists are cut to kMaxOutsideListKeys, keeping the first keys in cleaned order;
    // the root's list is kept whole.
    const size_t taken = own ? clean.size() : std::min(clean.size(), kMaxOutsideListKeys);
    list.keys.reserve(taken);
    for (size_t i = 0; i < taken; ++i)
        list.keys.push_back(intern(clean[i]));
    m_entries += list.keys.size();
    m_lists.emplace(authorId, std::move(list));
    // The loop stops once one list is left, so a single oversized list stays. The list just
    // accepted may itself be dropped when it is the largest non-root one.
    while (m_entries > m_maxEntries && m_lists.size() > 1)
        dropLargest();
    // With the default cap of 1,000,000, compaction starts once the table holds more than
    // 2,001,024 names.
    if (m_names.size() > 2 * m_maxEntries + 1024)
        compact();
    return true;
}

void ContactGraph::dropLargest()
{
    const auto rootId = m_ids.find(m_root);
    auto largest = m_lists.end();
    for (auto it = m_lists.begin(); it != m_lists.end(); ++it) {
        // The root's list is never dropped; among the others, a tie keeps the first found in hash
        // order.
        if (rootId != m_ids.end() && it->first == rootId->second)
            continue;
        if (largest == m_lists.end() || it->second.keys.size() > largest->second.keys.size())
            largest = it;
    }
    if (largest == m_lists.end())
        return;
    m_entries -= largest->second.keys.size();
    m_lists.erase(largest);
}

// Keys no list names any more keep their ids until the table has grown well past the cap; then
// the ids are given anew.
void ContactGraph::compact()
{
    std::vector<std::string> names;
    std::unordered_map<std::string, uint32_t> ids;
    // keep gives each surviving key a new dense id on first sight. Only authors with lists and
    // keys inside lists survive, so every other interned key, the root included when no list names
    // it, loses its id.
    auto keep = [&](uint32_t id) {
        const auto [it, added] = ids.try_emplace(m_names[id], uint32_t(names.size()));
        if (added)
            names.push_back(m_names[id]);
        return it->second;
    };
    std::unordered_map<uint32_t, List> lists;
    for (auto &[author, list] : m_lists) {
        for (uint32_t &key : list.keys)
            key = keep(key);
        lists.emplace(keep(author), std::move(list));
    }
    m_names = std::move(names);
    m_ids = std::move(ids);
    m_lists = std::move(lists);
    m_raised.clear();
    m_distance.clear();
    recompute();
}

void ContactGraph::recompute()
{
    m_raised.clear();
    // Every id starts at 3. Ids interned after this call fall past the vector's end, and distance
    // reads them as 3 until the next recompute.
    m_distance.assign(m_names.size(), 3);
    const auto rootId = m_ids.find(m_root);
    if (rootId == m_ids.end())
        return;
    m_distance[rootId->second] = 0;
    const auto own = m_lists.find(rootId->second);
    if (own == m_lists.end())
        return;
    for (uint32_t key : own->second.keys)
        m_distance[key] = 1;
    // seenBy counts, per key, how many of the root's contacts list it, stopping at 2 so the byte
    // never wraps.
    std::vector<uint8_t> seenBy(m_names.size(), 0);
    for (uint32_t followed : own->second.keys) {
        const auto list = m_lists.find(followed);
        if (list == m_lists.end())
            continue;
        for (uint32_t key : list->second.keys) {
            // If contacts A and B both list C, C's count goes 1 then 2, and C, still at 3, becomes
            // 2. A key already at 0 or 1 keeps its value.
            if (seenBy[key] < 2 && ++seenBy[key] == 2 && m_distance[key] == 3)
                m_distance[key] = 2;
        }
    }
}

bool ContactGraph::acceptAndRecompute(const std::string &author, const std::vector<std::string> &keys,
                                      int64_t createdAt)
{
    if (!accept(author, keys, createdAt))
        return false;
    recompute();
    return true;
}

int ContactGraph::distance(const std::string &pubkey) const
{
    // The root reads 0 even without an id; the non-empty test keeps an empty key from matching an
    // unset root.
    if (!m_root.empty() && pubkey == m_root)
        return 0;
    const auto id = m_ids.find(pubkey);
    if (id == m_ids.end())
        return 3;
    if (m_raised.count(id->second))
        return 2;
    return id->second < m_distance.size() ? m_distance[id->second] : 3;
}

void ContactGraph::raise(const std::string &pubkey)
{
    // Only keys at 3 are lifted, so a raise never lowers a closer distance. intern may add an id
    // past m_distance's end, which distance then reads as 2 through m_raised.
    if (distance(pubkey) == 3)
        m_raised.insert(intern(pubkey));
}

std::vector<std::string> ContactGraph::ownContacts() const
{
    std::vector<std::string> keys;
    const auto rootId = m_ids.find(m_root);
    if (rootId == m_ids.end())
        return keys;
    const auto own = m_lists.find(rootId->second);
    if (own == m_lists.end())
        return keys;
    for (uint32_t key : own->second.keys)
        keys.push_back(m_names[key]);
    return keys;
}

} // namespace vestrel::social
