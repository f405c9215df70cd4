#pragma once
#include "client/common/bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace vestrel::nostr {

struct Bech32Data {
    std::string hrp;
    Bytes data; // 8-bit bytes, already regrouped
    size_t dataChars = 0; // characters after the separator, checksum included
};

// Original bech32 (BIP-173) with 8-bit payloads; `limit` caps the whole string's length.
std::string bech32Encode(std::string_view hrp, const Bytes &data);
std::optional<Bech32Data> bech32Decode(std::string_view text, size_t limit);

} // namespace vestrel::nostr
