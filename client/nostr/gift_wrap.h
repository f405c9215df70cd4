#pragma once
#include "client/common/bytes.h"
#include "client/common/clock.h"
#include "client/nostr/event.h"
#include "client/nostr/kinds.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::nostr {

// Why a wrap could not be opened; the message names the failed check.
class UnwrapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long a wrap carrying this rumor should live, in seconds; nullopt for no expiration tag.
std::optional<int64_t> wrapLifetime(const Event &rumor);
// The absolute expiry for wraps made at `wrappingTime`, from the lifetime above.
std::optional<int64_t> wrapExpiry(const Event &rumor, int64_t wrappingTime);
// Typing signals, in either encoding.
bool isTypingRumor(const Event &rumor);
// Rumors that are not worth a copy in the sender's own inbox.
bool isTransientRumor(const Event &rumor);
// Signals worth nothing once late (typing, call signalling, relay offers): sent once, never kept
// in the outbox for a later delivery.
bool isLiveSignal(const Event &rumor);

// Seals the rumor for one recipient and wraps the seal under a fresh one-time key. Both layers carry
// the same `created_at`: `wrappingTime`, or the current second when not given.
Event wrapFor(const Event &rumor, const Bytes32 &senderSecretKey, std::string_view recipientPubkey,
              std::optional<int64_t> expiration = std::nullopt,
              std::optional<int64_t> wrappingTime = std::nullopt);

// Who receives a wrap, in order: the peer, then the sender unless transient or talking to oneself.
std::vector<std::string> directRecipients(const Event &rumor, const std::string &senderPubkey,
                                          const std::string &peerPubkey);
// Members de-duplicated, blanks and the sender dropped, then the sender unless it is typing.
std::vector<std::string> groupRecipients(const Event &rumor, const std::string &senderPubkey,
                                         const std::vector<std::string> &members);

// One wrap per recipient, all with the same wrapping time and expiry.
std::vector<Event> wrapAll(const Event &rumor, const Bytes32 &senderSecretKey,
                           const std::vector<std::string> &recipients, std::optional<int64_t> expiration,
                           int64_t wrappingTime);

// The wraps of a direct message; time and expiry are taken once for the whole call.
std::vector<Event> wrapDirect(const Event &rumor, const Bytes32 &senderSecretKey,
                              const std::string &peerPubkey, const Clock &clock = systemClock());
// The wraps of a group message; time and expiry are taken once for the whole call.
std::vector<Event> wrapGroup(const Event &rumor, const Bytes32 &senderSecretKey,
                             const std::vector<std::string> &members, const Clock &clock = systemClock());

// Opens a wrap down to its rumor. Throws UnwrapError (or the payload cipher's error) with the reason.
Event unwrap(const Event &wrap, const Bytes32 &ownSecretKey);

// The rumor of a wrap meant for us, or nothing: wrong kind, undecryptable, forged, or naming nobody we are.
std::optional<Event> openWrap(const Event &event, const Bytes32 &ownSecretKey);

} // namespace vestrel::nostr
