/*
 * Parses catalogue JSON into maps from key to text, fills "{name}" placeholders, and resolves a
 * key through the current, English and French catalogues in that order.
 */
#include "client/i18n/text_lookup.h"

#include <nlohmann/json.hpp>

namespace vestrel::i18n {

namespace {

// An empty text counts as missing, so the next fall-back applies.
const std::string *present(const Catalogue &catalogue, std::string_view key)
{
    const auto found = catalogue.find(key);
    if (found == catalogue.end() || found->second.empty()) {
        return nullptr;
    }
    return &found->second;
}

// Placeholder names are made of ASCII letters, digits and underscores only.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

std::optional<Catalogue> parseCatalogue(std::string_view json)
{
    // With exceptions turned off, malformed JSON gives a discarded value instead of throwing.
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return std::nullopt;
    }
    Catalogue catalogue;
    for (const auto &[key, value] : parsed.items()) {
        // Numbers, nested objects and other non-string values are skipped.
        if (value.is_string()) {
            catalogue.emplace(key, value.get<std::string>());
        }
    }
    return catalogue;
}

std::string fillPlaceholders(std::string_view text, const Values &values)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        // Example: "Hi {name}, {x y}" with name=Ana gives "Hi Ana, {x y}", because the space ends
        // the name before any closing brace, so that brace is kept as text.
        const size_t open = text.find('{', at);
        if (open == std::string_view::npos) {
            break;
        }
        size_t end = open + 1;
        while (end < text.size() && isNameChar(text[end])) {
            ++end;
        }
        out.append(text.substr(at, open - at));
        // A placeholder needs a non-empty name followed directly by '}'; "{}" and "{a" stay as
        // written.
        if (end < text.size() && text[end] == '}' && end > open + 1) {
            const auto value = values.find(text.substr(open + 1, end - open - 1));
            if (value != values.end()) {
                out.append(value->second);
            } else {
                // An unknown name is copied back with its braces.
                out.append(text.substr(open, end + 1 - open));
            }
            at = end + 1;
        } else {
            // Only the brace is emitted and scanning resumes right after it, so "{{a}" gives "{"
            // followed by the filled "{a}".
            out.push_back('{');
            at = open + 1;
        }
    }
    out.append(text.substr(at));
    return out;
}

TextLookup::TextLookup(std::string language, Catalogue current, Catalogue english, Catalogue french)
    : m_language(std::move(language)), m_current(std::move(current)), m_english(std::move(english)),
      m_french(std::move(french))
{}

std::string TextLookup::text(std::string_view key, const Values &values) const
{
    const std::string *found = present(m_current, key);
    // The English catalogue is skipped when the current language is English, because m_current
    // already holds it.
    if (!found && m_language != "en") {
        found = present(m_english, key);
    }
    if (!found) {
        found = present(m_french, key);
    }
    if (!found) {
        // Returning the key makes a missing text show up as its key instead of as nothing.
        return std::string(key);
    }
    return fillPlaceholders(*found, values);
}

} // namespace vestrel::i18n
