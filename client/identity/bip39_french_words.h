#pragma once
#include <array>
#include <string_view>

namespace vestrel::identity {

// The 2048 words of the BIP-39 French list in alphabetical order, UTF-8 in NFKD form.
const std::array<std::string_view, 2048> &bip39FrenchWords();

} // namespace vestrel::identity
