/*
 * Escapes control bytes of the text one by one so quoted input prints on one line; all other
 * bytes, including ordinary UTF-8 sequences, pass through unchanged.
 */
#include "client/common/one_line.h"

#include <cstdio>

namespace vestrel {

std::string oneLine(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    char buf[8];
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            // The other C0 controls and DEL, e.g. ESC 0x1b becomes \x1b.
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080 to U+009F: the C1 controls (next line, escape sequences of 8-bit terminals).
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(text[++i]));
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace vestrel
