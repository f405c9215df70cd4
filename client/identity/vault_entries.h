#pragma once
#include "client/common/bytes.h"

#include <optional>
#include <string>

namespace vestrel::store {
class Database;
}

namespace vestrel::identity {

// One vault entry: AES-256-GCM ciphertext with its tag and the 12-byte IV, or raw bytes with an empty IV.
struct VaultEntry {
    Bytes data;
    Bytes iv;
    int64_t createdAt = 0; // ms
};

// The rows of the database's `vault` table, by entry id ("nsec", "pin-salt", …).
class VaultEntries {
public:
    explicit VaultEntries(store::Database &db) : m_db(db) {}

    std::optional<VaultEntry> get(const std::string &id);
    bool has(const std::string &id);
    void put(const std::string &id, const VaultEntry &entry);
    void remove(const std::string &id);

    // Encrypts `plain` under `key` and stores it; reads and decrypts (none when absent or not decryptable).
    void seal(const std::string &id, const Bytes32 &key, const Bytes &plain, int64_t nowMs);
    std::optional<Bytes> open(const std::string &id, const Bytes32 &key);
    // An entry that must be there: throws UserError "<id> absent" when it is not, and
    // `undecryptable` (a UserError text) when `key` does not open it.
    Bytes read(const std::string &id, const Bytes32 &key, const std::string &undecryptable);

private:
    store::Database &m_db;
};

} // namespace vestrel::identity
