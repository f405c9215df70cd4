#pragma once
#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <string_view>

namespace vestrel::store {

class Database;
class Sealing;

// The meta keys that hold what people would least like read off a lost device: the follow
// list and the per-contact chat and group settings.
inline constexpr std::array<const char *, 9> kSensitiveMetaKeys = {
    "chat.blocked",  "chat.cleared",  "chat.hidden", "chat.vestrel",       "chat.vanish",
    "group.pending", "group.changes", "follows",     "migration.suggested"};

bool isSensitiveMeta(std::string_view key);

// A stored meta value in its sealed form: {"s": 1, "data": bytes, "iv": bytes}.
bool isSealedMetaValue(const nlohmann::json &value);

// A sensitive key is stored sealed while there is a data key; anything else (and everything
// while the vault is locked) is stored plain.
void setSealedMeta(Database &db, const Sealing &sealing, const std::string &key, const nlohmann::json &value);

// The value of `key`, opened when sealed. A sealed value that cannot be opened (locked vault,
// another key), a missing row and a null value all give `fallback`; a plain value is returned
// as it is.
nlohmann::json getSealedMeta(Database &db, const Sealing &sealing, const std::string &key,
                             const nlohmann::json &fallback);

} // namespace vestrel::store
