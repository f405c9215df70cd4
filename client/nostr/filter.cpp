/*
 * Converts NIP-01 subscription filters to and from JSON and matches events against them locally.
 * filterFromJson walks the object's keys once, type-checking each known field and storing it in a
 * Filter. matchFilter requires every present constraint to hold, and matchFilters accepts an event
 * if any one filter in the list matches it.
 */
#include "client/nostr/filter.h"

#include <algorithm>

namespace vestrel::nostr {
namespace {

template <typename T> bool contains(const std::vector<T> &values, const T &v)
{
    return std::find(values.begin(), values.end(), v) != values.end();
}

bool readStrings(const nlohmann::json &j, std::vector<std::string> &out)
{
    if (!j.is_array())
        return false;
    out.reserve(j.size());
    for (const auto &v : j) {
        if (!v.is_string())
            return false;
        out.push_back(v.get<std::string>());
    }
    return true;
}

// True if any tag with this name carries a listed value; a tag with only a name never matches.
bool hasTagIn(const Event &e, const std::string &name, const std::vector<std::string> &values)
{
    for (const auto &t : e.tags)
        if (t.size() >= 2 && t[0] == name && contains(values, t[1]))
            return true;
    return false;
}

} // namespace

nlohmann::ordered_json filterToJson(const Filter &f)
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (f.ids)
        j["ids"] = *f.ids;
    if (f.authors)
        j["authors"] = *f.authors;
    if (f.kinds)
        j["kinds"] = *f.kinds;
    // Each tag list goes out under its '#'-prefixed key, so tags["e"] becomes "#e".
    for (const auto &[name, values] : f.tags)
        j["#" + name] = values;
    if (f.since)
        j["since"] = *f.since;
    if (f.until)
        j["until"] = *f.until;
    if (f.limit)
        j["limit"] = *f.limit;
    if (f.search)
        j["search"] = *f.search;
    return j;
}

std::optional<Filter> filterFromJson(const nlohmann::json &j)
{
    if (!j.is_object())
        return std::nullopt;
    Filter f;
    for (const auto &[key, value] : j.items()) {
        if (key == "ids" || key == "authors") {
            std::vector<std::string> v;
            if (!readStrings(value, v))
                return std::nullopt;
            (key == "ids" ? f.ids : f.authors) = std::move(v);
        } else if (key == "kinds") {
            if (!value.is_array())
                return std::nullopt;
            std::vector<int> kinds;
            for (const auto &k : value) {
                if (!k.is_number_integer())
                    return std::nullopt;
                kinds.push_back(k.get<int>());
            }
            f.kinds = std::move(kinds);
        } else if (key.size() == 2 && key[0] == '#') {
            std::vector<std::string> v;
            if (!readStrings(value, v))
                return std::nullopt;
            f.tags[key.substr(1)] = std::move(v);
        } else if (key == "since" || key == "until") {
            if (!value.is_number_integer())
                return std::nullopt;
            (key == "since" ? f.since : f.until) = value.get<int64_t>();
        } else if (key == "limit") {
            if (!value.is_number_integer())
                return std::nullopt;
            f.limit = value.get<int>();
        } else if (key == "search") {
            if (!value.is_string())
                return std::nullopt;
            f.search = value.get<std::string>();
        }
    }
    return f;
}

bool matchFilter(const Filter &f, const Event &e)
{
    // An ids, kinds or authors list that is present but empty rejects every event, unlike an
    // absent one.
    if (f.ids && !contains(*f.ids, e.id))
        return false;
    if (f.kinds && !contains(*f.kinds, e.kind))
        return false;
    if (f.authors && !contains(*f.authors, e.pubkey))
        return false;
    // Every tag filter must match, but within one tag list a single matching value is enough.
    for (const auto &[name, values] : f.tags)
        if (!hasTagIn(e, name, values))
            return false;
    // since and until are inclusive bounds: a created_at equal to either one passes.
    if (f.since && e.created_at < *f.since)
        return false;
    if (f.until && e.created_at > *f.until)
        return false;
    return true;
}

bool matchFilters(const std::vector<Filter> &filters, const Event &e)
{
    // An empty filter list matches nothing.
    return std::any_of(filters.begin(), filters.end(), [&](const Filter &f) { return matchFilter(f, e); });
}

} // namespace vestrel::nostr
