#pragma once
#include "client/common/bytes.h"
#include "client/discreet/keys.h"

#include <optional>
#include <string>

// The sealed record (6 + n bytes): a 4-byte tag, then the random byte, the flags-and-length byte
// and the payload, encrypted. The tag is the start of HMAC-SHA-256(authentication key,
// label ‖ clear bytes) and is also the nonce of the keystream, whose 32-byte block i is
// HMAC-SHA-256(encryption key, tag ‖ i as 8 bytes big-endian).
namespace vestrel::discreet {

Bytes sealRecord(const DerivedKeys &keys, uint8_t randomByte, const Bytes &packed);

// The record length announced by the first 6 bytes of a candidate (always 6 to 133).
size_t announcedLength(const DerivedKeys &keys, const Bytes &firstSix);

// The secret of a whole candidate record, or nothing when the tag does not match or the
// payload does not unpack.
std::optional<std::string> openRecord(const DerivedKeys &keys, const Bytes &record);

} // namespace vestrel::discreet
