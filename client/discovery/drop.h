#pragma once
// Relay drops: relay lists signed by the network's operators and hidden in any text (a web
// file, DNS records, an ENS text record, a Nostr event) as "DURNOV1.<base64url>" blobs.
//
// A blob decodes to a 12-byte AES-GCM IV followed by the ciphertext and its tag, under the
// opening key shared by every installation. The plain text is {"v":1,"t":…,"pk":…,"sig":…,
// "relays":[…]}; `sig` is the BIP-340 signature by `pk` of
// SHA-256("durnovell-drop|1|" + t + "|" + relays joined by ",").
#include "client/common/bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::discovery {

inline constexpr const char *kDropPrefix = "DURNOV1.";
inline constexpr size_t kDropMaxRelays = 32;
inline constexpr int64_t kDropMaxFutureS = 3600;

struct Drop {
    std::vector<std::string> relays; // cleaned, as signed
    int64_t t = 0;                   // signing time, seconds
    std::string pk;                  // signer, lower-case hex
};

struct DropTrust {
    Bytes32 key{};                    // opening key
    std::vector<std::string> signers; // lower-case x-only keys
};

// From the configured hex texts; signers are lower-cased, a malformed key yields nullopt.
std::optional<DropTrust> dropTrustFrom(const std::string &keyHex, const std::vector<std::string> &signers);

// Every "DURNOV1." occurrence followed by at least 40 URL-safe Base64 characters, in order.
std::vector<std::string> findDropBlobs(std::string_view text);

// A relay address a drop may carry: "wss://", a host of letters, digits, dots and hyphens, an
// optional port of 1 to 5 digits, an optional path without blanks, quotes or angle brackets.
bool isDropRelayAddress(std::string_view address);

// Trimmed valid addresses, de-duplicated, the first 32. The drop is only accepted when this
// keeps every entry it received.
std::vector<std::string> cleanDropRelays(const std::vector<std::string> &received);

// The text that is hashed and signed; `t` is written as a plain decimal integer.
std::string dropSignedText(int64_t t, const std::vector<std::string> &relays);
Bytes32 dropMessage(int64_t t, const std::vector<std::string> &relays);

// Every drop in `text` that passes all checks against `trust` at time `nowS`. A blob that fails
// any check is skipped without a message.
std::vector<Drop> openDrops(std::string_view text, const DropTrust &trust, int64_t nowS);
// The one blob, when it is a valid drop.
std::optional<Drop> openDropBlob(std::string_view blob, const DropTrust &trust, int64_t nowS);

// An operator's blob for `relays` signed at `t`. Throws std::invalid_argument when the relay
// list would not be accepted (empty, more than 32, a malformed or repeated address).
std::string makeDrop(const Bytes32 &signerSecret, const Bytes32 &key, const std::vector<std::string> &relays,
                     int64_t t);

// Every "wss://…" run in a text, up to the first blank, quote, angle bracket or comma-free end
// (unsigned candidates of the DNS channel and the public lists).
std::vector<std::string> findWssAddresses(std::string_view text);
// An unsigned candidate with trailing ".", "," or ";" removed; nullopt unless it starts with
// "wss://" followed by a host.
std::optional<std::string> cleanCandidate(std::string_view candidate);

} // namespace vestrel::discovery
