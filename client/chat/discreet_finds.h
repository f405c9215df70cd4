#pragma once
#include "client/discreet/scan.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::chat {

// A secret found in a conversation, as the chat store keeps it between two scans.
struct DiscreetFind {
    std::string secret;
    // The lines its cover text spans, in order; the last one is where the secret shows.
    std::vector<std::string> ids;
    std::string from;
    bool mine = false;
    // When the find was first made (ms).
    int64_t foundAtMs = 0;
    // Lines of the find without a vanish delay: they leave the conversation at `hideAtMs`.
    std::vector<std::string> undelayed;
    std::optional<int64_t> hideAtMs;
    // Its undelayed lines were hidden (once per find).
    bool hidden = false;
};

// The finds of discreet mode per conversation: each scan's answer merged with what was known, so
// that a find keeps the time it was first made, and the lines without a vanish delay that are
// due to leave, each find once. Pure bookkeeping: the chat store scans and removes.
//
// As the page sees one conversation's finds (`json`):
//   [{"id": last line, "ids":[…], "secret", "from", "mine", "hideAt": ms | null}, …]
class DiscreetFinds {
public:
    using Json = nlohmann::ordered_json;
    // A line of the conversation now: its vanish delay (s), nothing once it is gone.
    using TtlOf = std::function<std::optional<int>(const std::string &id)>;

    // Messages of a find without a vanish delay are hidden this long after the find.
    static constexpr int64_t kHideAfterMs = 60'000;

    // Takes a scan's finds for a conversation. A find already known (the same lines) keeps its
    // time; one whose lines are no longer all there is dropped (a later scan settles it). A find
    // whose undelayed lines were hidden stays for its remaining lines unless a new find claims
    // one of them. True when what the page sees changed.
    bool update(const std::string &key, const std::vector<discreet::Find> &found, const std::string &self,
                const TtlOf &ttlOf, int64_t nowMs);
    // Forgets a conversation; true when it had finds.
    bool erase(const std::string &key);
    void clear() { m_finds.clear(); }
    bool has(const std::string &key) const { return m_finds.count(key) > 0; }

    // The undelayed lines now due, by conversation; each find gives them once.
    std::map<std::string, std::vector<std::string>> takeDue(int64_t nowMs);

    Json json(const std::string &key) const;
    // Every conversation with finds: key → finds.
    Json json() const;

private:
    std::map<std::string, std::vector<DiscreetFind>> m_finds;
};

} // namespace vestrel::chat
