#pragma once
#include "client/nostr/event.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::nostr {

// A NIP-01 subscription filter. Absent fields match everything; `limit` and `search` are for the
// relay and play no part in local matching.
struct Filter {
    std::optional<std::vector<std::string>> ids;
    std::optional<std::vector<std::string>> authors;
    std::optional<std::vector<int>> kinds;
    std::map<std::string, std::vector<std::string>> tags; // "t" for "#t"
    std::optional<int64_t> since;
    std::optional<int64_t> until;
    std::optional<int> limit;
    std::optional<std::string> search;
};

// The wire form, keys in the usual order; nothing absent is written.
nlohmann::ordered_json filterToJson(const Filter &f);
// nullopt when the value is not an object or a known field has the wrong type. Unknown keys
// are ignored.
std::optional<Filter> filterFromJson(const nlohmann::json &j);

// ids, authors, kinds, every #x tag list, since and until must all hold.
bool matchFilter(const Filter &f, const Event &e);
bool matchFilters(const std::vector<Filter> &filters, const Event &e);

} // namespace vestrel::nostr
