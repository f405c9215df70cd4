#pragma once
#include "client/common/bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Versioned payload encryption (NIP-44 version 2), extended to plaintexts of 65536 bytes and more
// with a 32-bit length after a zero 16-bit one.
namespace vestrel::nostr::nip44 {

// A payload that cannot be made or opened; the message says which check failed.
class Nip44Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr uint64_t kMaxPlaintextSize = 4294967295ULL;
inline constexpr size_t kMinPayloadSize = 132;
inline constexpr size_t kMinDataSize = 99;

// Symmetric between the two parties. Throws Nip44Error for an invalid secret or public key.
Bytes32 getConversationKey(const Bytes32 &secretKey, std::string_view publicKeyHex);

struct MessageKeys {
    Bytes32 chachaKey{};
    std::array<uint8_t, 12> chachaNonce{};
    Bytes32 hmacKey{};
    ~MessageKeys();
};
MessageKeys getMessageKeys(const Bytes32 &conversationKey, const Bytes32 &nonce);

// Padded size of a plaintext of `length` bytes, not counting the length prefix.
uint64_t calcPaddedLen(uint64_t length);

// Base64 payload; the nonce is fresh random bytes unless given (tests, known answers).
std::string encrypt(std::string_view plaintext, const Bytes32 &conversationKey,
                    const std::optional<Bytes32> &nonce = std::nullopt);
std::string decrypt(std::string_view payload, const Bytes32 &conversationKey);

} // namespace vestrel::nostr::nip44
