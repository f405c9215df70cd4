#pragma once
#include "client/common/bytes.h"

#include <string>
#include <string_view>

namespace vestrel::identity {

// A phrase as typed by a user: trimmed, lower-cased, runs of blanks collapsed to one space,
// then in Unicode NFKD so that composed and decomposed accents compare alike.
std::string normalizeMnemonic(std::string_view typed);

// A normalised phrase with each word that is not on the French list replaced by the one list
// word it matches once accents are set aside ("eloge" becomes "éloge"); a word matching none,
// or several, stays as typed.
std::string restoreAccents(std::string_view normalized);

// 16 to 32 bytes of entropy (a multiple of 4) as French words, NFKD, separated by single spaces.
std::string entropyToMnemonic(const Bytes &entropy);

// 12 French words from 128 bits of fresh random entropy.
std::string generateMnemonic();

// True when every word of a normalised phrase is on the French list and the checksum holds.
bool validateMnemonic(std::string_view normalized);

// The BIP-39 seed: PBKDF2-HMAC-SHA-512, 2048 rounds, salt "mnemonic" plus the passphrase (NFKD).
Bytes mnemonicToSeed(std::string_view normalized, std::string_view passphrase = {});

} // namespace vestrel::identity
