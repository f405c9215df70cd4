#pragma once
#include "client/nostr/event.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vestrel::social {

// What the feed knows about notes besides the notes themselves, in memory, rebuilt from the
// stored events at each account opening: reactions, zap receipts, the reply graph, deletions and
// the muted keys.
class FeedIndexes {
public:
    void clear();

    // ---- reactions: per note, each reactor's latest reaction ----
    // A reaction replaces the reactor's earlier one unless it is older. True when taken.
    bool addReaction(const nostr::Event &reaction);
    void setReaction(const std::string &noteId, const std::string &reactor, bool plus, int64_t at);
    int likes(const std::string &noteId) const;
    bool liked(const std::string &noteId, const std::string &reactor) const;

    // ---- zap receipts: counted once per zap request, under the note zapped ----
    // At most `kMaxZapsPerNote` are counted for one note. True when counted.
    static constexpr int kMaxZapsPerNote = 1000;
    bool addZap(const std::string &noteId, const std::string &requestId);
    int zaps(const std::string &noteId) const;

    // ---- reply graph: parent id → reply ids (a reply is listed under its root too) ----
    void addNote(const nostr::Event &note);
    void removeNote(const std::string &id);
    int replies(const std::string &id) const;
    // Every reply reachable from `id`, breadth first, each once (cycles end there).
    std::vector<std::string> thread(const std::string &id) const;
    bool knowsReplies(const std::string &id) const;

    // ---- deletions: every key that asked to delete an id ----
    void addDeletion(const std::string &id, const std::string &deleter);
    // Deleted when someone asked and, when `author` is given, that someone was the author.
    bool isDeleted(const std::string &id, const std::optional<std::string> &author = std::nullopt) const;

    // ---- muted keys and ids ----
    void setMutes(std::unordered_set<std::string> mutes) { m_mutes = std::move(mutes); }
    bool isMuted(const std::string &key) const { return m_mutes.count(key) > 0; }
    // An event by a muted author, or muted itself, is never shown.
    bool hides(const std::string &author, const std::string &id) const
    {
        return isMuted(author) || isMuted(id);
    }

private:
    struct Reaction {
        int64_t at = 0;
        bool plus = false;
    };
    std::unordered_map<std::string, std::unordered_map<std::string, Reaction>> m_reactions;
    std::unordered_map<std::string, int> m_zaps;
    std::unordered_set<std::string> m_zapRequests;
    std::unordered_map<std::string, std::set<std::string>> m_children;
    std::unordered_map<std::string, std::vector<std::string>> m_listedUnder; // reply → its parents
    std::unordered_map<std::string, std::set<std::string>> m_deleters;
    std::unordered_set<std::string> m_mutes;
};

} // namespace vestrel::social
