#pragma once
#include <stdexcept>
#include <string>

namespace vestrel {

// A failure meant for the user: its message is the short text shown as it is.
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vestrel
