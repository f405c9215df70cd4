#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vestrel::store {

class Database;

// The preferences store: small user settings as string keys and string values, every key
// beginning with "vestrel.". They live in their own table of the database file, which the
// wipe of the local state leaves alone, and are read synchronously.
//
// Every access is guarded: when the store is unavailable (no database, a failing file) or a
// statement fails, a read yields nothing (the caller's default) and a write is dropped.
class Preferences {
public:
    // `db` may be null: every read is then a default and every write is dropped.
    // Removes the former discreet-mode keys, as every start does.
    explicit Preferences(Database *db);

    std::optional<std::string> get(std::string_view key) const;
    std::string get(std::string_view key, std::string_view fallback) const;
    // False when the write was dropped (store unavailable, or a key outside "vestrel.").
    bool set(std::string_view key, std::string_view value);
    bool remove(std::string_view key);

    // A JSON value; one that is missing, does not parse or is not of the given type counts
    // as `fallback`.
    nlohmann::json getJson(std::string_view key, nlohmann::json::value_t type,
                           const nlohmann::json &fallback) const;
    nlohmann::json getObject(std::string_view key) const; // default {}
    nlohmann::json getArray(std::string_view key) const;  // default []
    bool setJson(std::string_view key, const nlohmann::json &value);

    // Removes "vestrel.discret.keys", "vestrel.discret.muted" and "vestrel.discret.style";
    // failures are ignored.
    void removeFormerKeys();

private:
    Database *m_db;
};

} // namespace vestrel::store
