#pragma once
#include "client/common/bytes.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vestrel::discreet {

// The two keys of a record, wiped when they go.
struct DerivedKeys {
    Bytes32 encryption{};
    Bytes32 authentication{};

    DerivedKeys() = default;
    DerivedKeys(const DerivedKeys &) = default;
    DerivedKeys &operator=(const DerivedKeys &) = default;
    ~DerivedKeys()
    {
        wipe(encryption);
        wipe(authentication);
    }
};

// A key as the user gives it: a secret phrase known to both sides, or the 32-byte conversation
// key shared with a contact.
class Key {
public:
    // Nothing for a phrase that is blank once trimmed.
    static std::optional<Key> fromPhrase(std::string_view phrase);
    // Nothing for fewer than 16 bytes.
    static std::optional<Key> fromBinary(const Bytes &key);

    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    Key(Key &&) = default;
    Key &operator=(Key &&) = default;
    ~Key();

    // Where the derived keys are kept for the session: a hash, so that the cache holds no phrase;
    // phrases and binary keys never meet.
    const std::string &cacheId() const { return m_cacheId; }
    // Scrypt for a phrase: tens of milliseconds, never on the event loop.
    bool costly() const { return m_phrase; }
    // Blocking.
    DerivedKeys derive() const;

private:
    Key(bool phrase, std::string material, std::string cacheId);
    bool m_phrase = false;
    // The NFC-normalised trimmed phrase, or the raw key bytes.
    std::string m_material;
    std::string m_cacheId;
};

// Derived keys kept for the session, so that scrypt runs once per phrase. Safe to use from the
// worker threads that reveal and hide.
class KeyCache {
public:
    ~KeyCache() { clear(); }
    // Derives on a miss (blocking).
    DerivedKeys get(const Key &key);
    std::optional<DerivedKeys> find(const Key &key) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, DerivedKeys> m_keys;
};

} // namespace vestrel::discreet
