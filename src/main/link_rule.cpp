/*
 * Applies the link rule in one pass over the raw bytes: the scheme prefix, the length, then each
 * byte checked for C0 controls, DEL and the UTF-8 form of C1 controls.
 */
#include "src/main/link_rule.h"

namespace vestrel::host {

bool isAcceptableLink(std::string_view url)
{
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
        return false;
    }
    if (url.size() > kMaxLinkBytes) {
        return false;
    }
    for (size_t i = 0; i < url.size(); ++i) {
        const auto byte = static_cast<unsigned char>(url[i]);
        // Bytes from 0x80 upward pass here, so other UTF-8 text is allowed; only the C2 80–9F
        // pairs are caught below.
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
        // U+0080 to U+009F are encoded in UTF-8 as C2 80 to C2 9F.
        if (byte == 0xc2 && i + 1 < url.size()) {
            const auto next = static_cast<unsigned char>(url[i + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                return false;
            }
        }
    }
    return true;
}

} // namespace vestrel::host
