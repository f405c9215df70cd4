#pragma once
#include "client/nostr/event.h"
#include "client/store/records.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::store {
class Database;
}

namespace vestrel::social {

// Pictures longer than this are not handed to the page (the identicon shows instead): a data
// URL from someone else could otherwise weigh megabytes in every state the page receives.
inline constexpr size_t kMaxPagePictureChars = 16384;

// Who people are: the kind 0 profiles kept in the `profiles` table, their display names and the
// search entries over their names.
class ProfileStore {
public:
    explicit ProfileStore(store::Database &db);

    // Stores the profile of a kind 0 event unless the stored one is newer; true when stored.
    bool ingest(const nostr::Event &event, int trustDistance);
    std::optional<store::ProfileRecord> profile(const std::string &pubkey);
    std::string displayName(const std::string &pubkey);

    // Keys whose display name, name or nip05 holds `text` (any case), at most `limit`.
    std::vector<std::string> search(const std::string &text, size_t limit = 20);

    // The row the page shows: {pubkey, displayName, name, about, picture, bot}; a person without
    // a profile gets the generated name and empty fields.
    nlohmann::ordered_json pageRow(const std::string &pubkey);

    // Told with the author of every stored profile.
    void setOnStored(std::function<void(const std::string &pubkey)> onStored)
    {
        m_onStored = std::move(onStored);
    }

private:
    void index(const store::ProfileRecord &row);

    store::Database &m_db;
    std::map<std::string, std::string> m_searchText; // pubkey → folded names
    bool m_indexWarm = false;
    std::function<void(const std::string &)> m_onStored;
};

} // namespace vestrel::social
