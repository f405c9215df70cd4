#pragma once
#include <string>
#include <string_view>

namespace vestrel {

// `text` with every control character written out ("\n", "\t", "\r", "\x1b", "\u0085"), so that
// an error quoting outside input stays one line and cannot drive the terminal that shows it.
std::string oneLine(std::string_view text);

} // namespace vestrel
