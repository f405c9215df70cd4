#pragma once
#include "client/messaging/open_message.h"

#include <map>
#include <string>
#include <vector>

namespace vestrel::chat {

// Group messages that arrived before their group was known, in memory only: per conversation
// key at most `kPerKey` messages, none older than `kMaxAgeS` seconds when it arrived, no rumor
// twice.
class OrphanBuffer {
public:
    static constexpr size_t kPerKey = 30;
    static constexpr int64_t kMaxAgeS = 180;

    // False when the message is dropped (too old, already held, the key full).
    bool hold(const messaging::UnwrappedMessage &message, int64_t nowS);
    // The held messages of `key`, in arrival order; the key is emptied.
    std::vector<messaging::UnwrappedMessage> take(const std::string &key);
    size_t size(const std::string &key) const;
    void clear() { m_held.clear(); }

private:
    std::map<std::string, std::vector<messaging::UnwrappedMessage>> m_held;
};

} // namespace vestrel::chat
