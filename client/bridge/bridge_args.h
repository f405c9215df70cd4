#pragma once
#include "client/bridge/bridge_protocol.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Reading the named arguments of a call: the one set of readers every `*_operations.cpp` uses.
// A missing or mistyped argument is refused before the operation runs, with the text
// "argument manquant ou invalide : <name>". An optional argument may be absent or null.
namespace vestrel::bridge {

class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Refuses the argument `name` unless `accepted`.
void require(bool accepted, std::string_view name);

bool boolArg(const Json &args, std::string_view name);
std::string stringArg(const Json &args, std::string_view name);
int64_t integerArg(const Json &args, std::string_view name);

std::optional<std::string> optionalStringArg(const Json &args, std::string_view name);
std::optional<int64_t> optionalIntegerArg(const Json &args, std::string_view name);

// An array of strings, of at most `maxCount` items.
std::vector<std::string> stringsArg(const Json &args, std::string_view name,
                                    size_t maxCount = std::numeric_limits<size_t>::max());

// An event or object id: 64 hexadecimal digits.
std::string hexIdArg(const Json &args, std::string_view name);
std::optional<std::string> optionalHexIdArg(const Json &args, std::string_view name);

// A string that `parse` turns into its canonical form (a key pasted as hex or npub, a
// conversation key); refused when `parse` gives nothing. The parsers live with their protocol.
using KeyParser = std::function<std::optional<std::string>(const std::string &given)>;
std::string keyArg(const Json &args, std::string_view name, const KeyParser &parse);
// The same, absent or null giving nothing.
std::optional<std::string> optionalKeyArg(const Json &args, std::string_view name, const KeyParser &parse);

} // namespace vestrel::bridge
