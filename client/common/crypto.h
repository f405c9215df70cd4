#pragma once
#include "client/common/bytes.h"

#include <string_view>

namespace vestrel {

// Bytes from the system's cryptographically secure source. Throws if it fails.
Bytes randomBytes(size_t n);
Bytes32 randomBytes32();

Bytes32 sha256(const uint8_t *data, size_t size);
inline Bytes32 sha256(std::string_view s) { return sha256(reinterpret_cast<const uint8_t *>(s.data()), s.size()); }
inline Bytes32 sha256(const Bytes &b) { return sha256(b.data(), b.size()); }

// Frees what the crypto library keeps for the calling thread; it starts afresh if the thread calls
// it again. For worker threads, which may still be ending when the program exits (worker_pool.h).
void endCryptoThreadState();

} // namespace vestrel
