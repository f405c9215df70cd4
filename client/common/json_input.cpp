/*
 * Guards parsing of outside JSON with a cheap scan that counts bracket nesting before nlohmann
 * builds any value.
 */
#include "client/common/json_input.h"

namespace vestrel {

bool jsonDepthWithin(std::string_view text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the next character, so an escaped quote inside a string does not
            // end it.
            if (c == '\\')
                ++i; // the escaped character, whatever it is
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // With maxDepth 2, "[[[" fails at its third '[', while "[][][]" passes because each
            // close brings the depth back down.
            if (++depth > maxDepth)
                return false;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

nlohmann::json parseOutsideJson(std::string_view text)
{
    if (!jsonDepthWithin(text))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    // The final false turns parse errors into a discarded value instead of an exception.
    return nlohmann::json::parse(text, nullptr, false);
}

nlohmann::ordered_json parseOutsideOrderedJson(std::string_view text)
{
    if (!jsonDepthWithin(text))
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    return nlohmann::ordered_json::parse(text, nullptr, false);
}

} // namespace vestrel
