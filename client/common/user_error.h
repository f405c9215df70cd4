#pragma once
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

// A failure meant for the user: its message is the short French text shown as it is. Every such
// text has an entry in the table of user errors (user_error.cpp), which gives it a stable code
// and the catalogue key under which the page finds it in the user's language.
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One user error: `text` is its French text, where one "{name}" stands for a part that varies
// ("trop d’essais, attends {seconds}s"); the catalogues write the same placeholder.
struct UserErrorEntry {
    std::string_view code;
    std::string_view key;
    std::string_view text;
};

// What a failure's text is: its entry and the values of its varying part.
struct DescribedError {
    std::string_view code;
    std::string_view key;
    std::map<std::string, std::string> values;
};

const std::vector<UserErrorEntry> &userErrorTable();
// The entry a text was written from, with the part that varies; nothing for a text without one.
std::optional<DescribedError> describeUserError(std::string_view text);

} // namespace vestrel
