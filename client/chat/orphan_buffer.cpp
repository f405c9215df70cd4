#include "client/chat/orphan_buffer.h"

#include <algorithm>

namespace vestrel::chat {

bool OrphanBuffer::hold(const messaging::UnwrappedMessage &message, int64_t nowS)
{
    if (message.rumor.created_at < nowS - kMaxAgeS)
        return false;
    auto &held = m_held[message.peer];
    const bool twice = std::any_of(held.begin(), held.end(), [&](const messaging::UnwrappedMessage &m) {
        return m.rumor.id == message.rumor.id;
    });
    if (twice || held.size() >= kPerKey) {
        if (held.empty())
            m_held.erase(message.peer);
        return false;
    }
    held.push_back(message);
    return true;
}

std::vector<messaging::UnwrappedMessage> OrphanBuffer::take(const std::string &key)
{
    const auto it = m_held.find(key);
    if (it == m_held.end())
        return {};
    auto out = std::move(it->second);
    m_held.erase(it);
    return out;
}

size_t OrphanBuffer::size(const std::string &key) const
{
    const auto it = m_held.find(key);
    return it == m_held.end() ? 0 : it->second.size();
}

} // namespace vestrel::chat
