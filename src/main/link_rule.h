#pragma once
#include <string_view>

namespace vestrel::host {

inline constexpr size_t kMaxLinkBytes = 4096;
inline constexpr const char *kLinkRefused = "lien refusé";

// A link the host agrees to hand to the default browser: "https://" or "http://" in lower case
// (the prefix alone is enough), at most 4096 bytes, no character below U+0020 and none from
// U+007F to U+009F.
bool isAcceptableLink(std::string_view url);

} // namespace vestrel::host
