#pragma once
#include "client/common/bytes.h"

#include <optional>

namespace vestrel::nostr {

// The x coordinate of secretKey times the point whose x is `xonlyPub` (even y). nullopt when the
// secret key is out of range or the x coordinate is not on the curve.
std::optional<Bytes32> ecdhSharedX(const Bytes32 &secretKey, const Bytes32 &xonlyPub);

} // namespace vestrel::nostr
