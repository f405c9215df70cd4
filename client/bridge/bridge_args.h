#pragma once
#include "client/bridge/bridge_protocol.h"

#include <stdexcept>
#include <string>
#include <string_view>

// Reading the named arguments of a call. A missing or mistyped argument is refused before the
// operation runs, with a text naming the argument.
namespace vestrel::bridge {

class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool boolArg(const Json &args, std::string_view name);
std::string stringArg(const Json &args, std::string_view name);
int64_t integerArg(const Json &args, std::string_view name);

} // namespace vestrel::bridge
