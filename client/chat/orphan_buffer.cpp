/*
 * Holds group messages per conversation key until their group is known, under limits on age, count
 * per key, total count and estimated bytes. hold first drops entries that waited past kKeepS, so
 * expired space is reclaimed before the limits are tested, and only then appends. take hands back
 * a key's messages and removes them. m_total and m_bytes are the sums over all keys and change at
 * every insertion and removal, so total() needs no walk of the map.
 */
#include "client/chat/orphan_buffer.h"

#include <algorithm>

namespace vestrel::chat {

namespace {

// What a held message weighs, about: its text and tags, once as received and once as classified.
size_t weight(const messaging::UnwrappedMessage &message)
{
    size_t bytes = message.rumor.content.size();
    for (const auto &tag : message.rumor.tags)
        for (const auto &part : tag)
            bytes += part.size();
    // Doubled for the two copies, plus 256 for fixed overhead: content of 10 bytes and one tag of
    // two 5-byte parts weigh 2*20+256 = 296.
    return 2 * bytes + 256;
}

} // namespace

bool OrphanBuffer::hold(const messaging::UnwrappedMessage &message, int64_t nowS)
{
    // Age is judged by the rumor's own created_at, before any limit is counted.
    if (message.rumor.created_at < nowS - kMaxAgeS)
        return false;
    expire(nowS);
    const size_t bytes = weight(message);
    // With 300 held, a 301st message is refused however small it is.
    if (m_total >= kTotal || m_bytes + bytes > kMaxBytes)
        return false;
    const auto found = m_held.find(message.peer);
    if (found != m_held.end()) {
        const auto &held = found->second;
        // Duplicates are looked for only among the same peer's messages.
        const bool twice = std::any_of(held.begin(), held.end(),
                                       [&](const Held &h) { return h.message.rumor.id == message.rumor.id; });
        if (twice || held.size() >= kPerKey)
            return false;
    }
    m_held[message.peer].push_back(Held{message, nowS, bytes});
    ++m_total;
    m_bytes += bytes;
    return true;
}

void OrphanBuffer::expire(int64_t nowS)
{
    for (auto it = m_held.begin(); it != m_held.end();) {
        auto &held = it->second;
        const auto stale = std::remove_if(held.begin(), held.end(), [&](const Held &h) {
            // Kept while arrivedS + kKeepS > nowS: a message held at 1000 stays through 4599 and
            // goes at 4600.
            if (h.arrivedS + kKeepS > nowS)
                return false;
            --m_total;
            m_bytes -= h.bytes;
            return true;
        });
        held.erase(stale, held.end());
        // Empty keys leave the map, so invented keys do not pile up.
        it = held.empty() ? m_held.erase(it) : std::next(it);
    }
}

std::vector<messaging::UnwrappedMessage> OrphanBuffer::take(const std::string &key)
{
    const auto it = m_held.find(key);
    if (it == m_held.end())
        return {};
    std::vector<messaging::UnwrappedMessage> out;
    for (auto &held : it->second) {
        --m_total;
        m_bytes -= held.bytes;
        out.push_back(std::move(held.message));
    }
    m_held.erase(it);
    return out;
}

size_t OrphanBuffer::size(const std::string &key) const
{
    const auto it = m_held.find(key);
    return it == m_held.end() ? 0 : it->second.size();
}

void OrphanBuffer::clear()
{
    m_held.clear();
    m_total = 0;
    m_bytes = 0;
}

} // namespace vestrel::chat
