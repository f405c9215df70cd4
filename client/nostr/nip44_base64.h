#pragma once
#include "client/common/bytes.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace vestrel::nostr::nip44 {

class Base64Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Standard alphabet with padding.
std::string base64Encode(const Bytes &data);
// Strict: standard alphabet, length a multiple of 4, padding only at the end, no blanks.
Bytes base64Decode(std::string_view text);

} // namespace vestrel::nostr::nip44
