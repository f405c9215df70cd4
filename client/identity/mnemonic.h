#pragma once
#include "client/common/bytes.h"

#include <string>
#include <string_view>

namespace vestrel::identity {

// One account of the vault: its phrase and the NIP-06 key pair made from it. Secrets are wiped on drop.
struct MnemonicAccount {
    std::string phrase; // normalised (NFKD, single spaces)
    Bytes32 secretKey{};
    std::string pubkey; // 64 hex, x-only

    MnemonicAccount() = default;
    MnemonicAccount(const MnemonicAccount &) = delete;
    MnemonicAccount &operator=(const MnemonicAccount &) = delete;
    MnemonicAccount(MnemonicAccount &&other) noexcept;
    MnemonicAccount &operator=(MnemonicAccount &&other) noexcept;
    ~MnemonicAccount();
};

// The NIP-06 secret key (account 0) of an already normalised phrase, whatever its word list.
Bytes32 secretKeyFromMnemonic(std::string_view normalized);

// The account of a normalised phrase; no word-list check (see validateMnemonic).
MnemonicAccount accountFromMnemonic(std::string_view normalized);

// A fresh account from a new 12-word French phrase.
MnemonicAccount newMnemonicAccount();

} // namespace vestrel::identity
