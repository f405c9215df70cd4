#pragma once
#include "client/social/follow_list.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vestrel::social {

// Caps on what the graph keeps: every list keeps at most kMaxOutsideListKeys keys, and once all
// lists together hold more than kMaxGraphEntries keys the largest lists of others go first.
inline constexpr size_t kMaxGraphEntries = 1'000'000;

// Who follows whom, from the newest contact list of each author, and the trust distance that
// follows from it: 0 oneself, 1 in one's own contact set, 2 in the contact sets of at least two
// of those, 3 everyone else. Memory only; rebuilt from events after each account opening.
class ContactGraph {
public:
    explicit ContactGraph(ExclusionSet excluded = defaultExclusionSet(),
                          size_t maxEntries = kMaxGraphEntries);

    // The account at the root; forgets everything learnt for another one.
    void setRoot(const std::string &pubkey);
    const std::string &root() const { return m_root; }

    // Takes the author's list unless a newer one is known (one of the same second replaces it).
    // One's own list is cleaned like every follow list. Does not recompute; true when taken.
    bool accept(const std::string &author, const std::vector<std::string> &keys, int64_t createdAt);
    // From scratch, which also drops the raises.
    void recompute();
    // accept, then recompute when taken.
    bool acceptAndRecompute(const std::string &author, const std::vector<std::string> &keys,
                            int64_t createdAt);

    int distance(const std::string &pubkey) const;
    // Lifts a key of distance 3 to 2 (enough proof of work); undone by the next recompute.
    void raise(const std::string &pubkey);
    std::vector<std::string> ownContacts() const;
    size_t entries() const { return m_entries; }
    size_t lists() const { return m_lists.size(); }

private:
    struct List {
        int64_t createdAt = 0;
        std::vector<uint32_t> keys;
    };
    uint32_t intern(const std::string &pubkey);
    void dropLargest();
    void compact();

    ExclusionSet m_excluded;
    size_t m_maxEntries;
    std::string m_root;
    std::unordered_map<std::string, uint32_t> m_ids;
    std::vector<std::string> m_names;
    std::unordered_map<uint32_t, List> m_lists;
    size_t m_entries = 0;
    std::vector<uint8_t> m_distance; // by id; ids past its end are at 3
    std::unordered_set<uint32_t> m_raised;
};

} // namespace vestrel::social
