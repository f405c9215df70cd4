#pragma once
#include "client/messaging/open_message.h"

#include <map>
#include <string>
#include <vector>

namespace vestrel::chat {

// Group messages that arrived before their group was known, in memory only: per conversation
// key at most `kPerKey` messages, none older than `kMaxAgeS` seconds when it arrived, no rumor
// twice. Whatever the number of keys, the whole buffer holds at most `kTotal` messages and about
// `kMaxBytes` of their texts, and a message waits at most `kKeepS` seconds: a stranger inventing
// group ids cannot make it grow without end.
class OrphanBuffer {
public:
    static constexpr size_t kPerKey = 30;
    static constexpr int64_t kMaxAgeS = 180;
    static constexpr size_t kTotal = 300;
    static constexpr size_t kMaxBytes = 4 * 1024 * 1024;
    static constexpr int64_t kKeepS = 3600;

    // False when the message is dropped (too old, already held, the key or the buffer full).
    bool hold(const messaging::UnwrappedMessage &message, int64_t nowS);
    // The held messages of `key`, in arrival order; the key is emptied.
    std::vector<messaging::UnwrappedMessage> take(const std::string &key);
    size_t size(const std::string &key) const;
    // Every held message, all keys together.
    size_t total() const { return m_total; }
    void clear();

private:
    struct Held {
        messaging::UnwrappedMessage message;
        int64_t arrivedS = 0;
        size_t bytes = 0;
    };
    // Drops what waited longer than `kKeepS`.
    void expire(int64_t nowS);

    std::map<std::string, std::vector<Held>> m_held;
    size_t m_total = 0;
    size_t m_bytes = 0;
};

} // namespace vestrel::chat
