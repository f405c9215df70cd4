/*
 * Holds per-note reactions, zap counts, reply links and deletion requests in hash maps keyed by
 * event id, plus the mute set. Callers feed it events; it reads nothing itself. Reactions keep one
 * latest entry per reactor. Replies are linked both ways, parent to replies in m_children and
 * reply to parents in m_listedUnder, so removeNote can undo addNote without a scan. Zap requests
 * are tracked in one set across all notes.
 */
#include "client/social/feed/feed_indexes.h"

#include "client/social/feed/feed_rules.h"

#include <deque>

namespace vestrel::social {

void FeedIndexes::clear()
{
    m_reactions.clear();
    m_zaps.clear();
    m_zapRequests.clear();
    m_children.clear();
    m_listedUnder.clear();
    m_deleters.clear();
    m_mutes.clear();
}

bool FeedIndexes::addReaction(const nostr::Event &reaction)
{
    // Only the first `e` target counts; a reaction without one is refused before anything is
    // created.
    const std::optional<std::string> target = firstETarget(reaction);
    if (!target)
        return false;
    auto &byReactor = m_reactions[*target];
    const auto known = byReactor.find(reaction.pubkey);
    // A strictly older reaction loses; one at the same second replaces the stored one.
    if (known != byReactor.end() && known->second.at > reaction.created_at)
        return false;
    byReactor[reaction.pubkey] = Reaction{reaction.created_at, isLike(reaction.content)};
    return true;
}

void FeedIndexes::setReaction(const std::string &noteId, const std::string &reactor, bool plus, int64_t at)
{
    // Writes with no time check, so it can overwrite a newer reaction.
    m_reactions[noteId][reactor] = Reaction{at, plus};
}

int FeedIndexes::likes(const std::string &noteId) const
{
    const auto it = m_reactions.find(noteId);
    if (it == m_reactions.end())
        return 0;
    int count = 0;
    // Counts reactors whose latest reaction is a like, so a later non-like from the same person
    // removes their like.
    for (const auto &[reactor, reaction] : it->second)
        count += reaction.plus ? 1 : 0;
    return count;
}

bool FeedIndexes::liked(const std::string &noteId, const std::string &reactor) const
{
    const auto it = m_reactions.find(noteId);
    if (it == m_reactions.end())
        return false;
    const auto own = it->second.find(reactor);
    return own != it->second.end() && own->second.plus;
}

bool FeedIndexes::addZap(const std::string &noteId, const std::string &requestId)
{
    int &count = m_zaps[noteId];
    // The cap is checked before the request is recorded, so a request refused for a full note is
    // not marked as seen. A request already counted under any note is refused, so each request
    // counts once overall.
    if (count >= kMaxZapsPerNote || !m_zapRequests.insert(requestId).second)
        return false;
    ++count;
    return true;
}

int FeedIndexes::zaps(const std::string &noteId) const
{
    const auto it = m_zaps.find(noteId);
    return it == m_zaps.end() ? 0 : it->second;
}

void FeedIndexes::addNote(const nostr::Event &note)
{
    const std::optional<std::string> parent = parentOf(note);
    // A note without a parent, or one already linked, is skipped, so repeated addNote calls never
    // count a reply twice.
    if (!parent || m_listedUnder.count(note.id))
        return;
    std::vector<std::string> &under = m_listedUnder[note.id];
    m_children[*parent].insert(note.id);
    under.push_back(*parent);
    const std::optional<std::string> root = rootOf(note);
    // Reply R to P in thread T is listed under P and T. A reply straight to T is listed under T
    // once.
    if (root && *root != *parent && *root != note.id) {
        m_children[*root].insert(note.id);
        under.push_back(*root);
    }
}

void FeedIndexes::removeNote(const std::string &id)
{
    const auto it = m_listedUnder.find(id);
    if (it == m_listedUnder.end())
        return;
    for (const std::string &parent : it->second) {
        const auto children = m_children.find(parent);
        if (children == m_children.end())
            continue;
        children->second.erase(id);
        // Emptied child sets are erased, so knowsReplies turns false again after the last reply is
        // removed.
        if (children->second.empty())
            m_children.erase(children);
    }
    m_listedUnder.erase(it);
}

int FeedIndexes::replies(const std::string &id) const
{
    const auto it = m_children.find(id);
    return it == m_children.end() ? 0 : int(it->second.size());
}

bool FeedIndexes::knowsReplies(const std::string &id) const
{
    return m_children.count(id) > 0;
}

std::vector<std::string> FeedIndexes::thread(const std::string &id) const
{
    std::vector<std::string> out;
    // The start id is marked visited, so a cycle back to it is neither output nor queued again.
    std::unordered_set<std::string> visited{id};
    std::deque<std::string> queue{id};
    while (!queue.empty()) {
        const std::string current = queue.front();
        queue.pop_front();
        const auto it = m_children.find(current);
        if (it == m_children.end())
            continue;
        for (const std::string &child : it->second) {
            if (!visited.insert(child).second)
                continue;
            out.push_back(child);
            queue.push_back(child);
        }
    }
    return out;
}

void FeedIndexes::addDeletion(const std::string &id, const std::string &deleter)
{
    m_deleters[id].insert(deleter);
}

bool FeedIndexes::isDeleted(const std::string &id, const std::optional<std::string> &author) const
{
    const auto it = m_deleters.find(id);
    if (it == m_deleters.end() || it->second.empty())
        return false;
    // Without an author any requester counts; with one, only that key's own request does.
    return !author || it->second.count(*author) > 0;
}

} // namespace vestrel::social
