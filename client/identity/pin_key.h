#pragma once
#include "client/common/bytes.h"

#include <QCoro/QCoroTask>

#include <string>

namespace vestrel::identity {

// Shortest code accepted.
constexpr int PIN_MIN = 6;
constexpr int kPinIterations = 210000;
constexpr size_t kPinSaltSize = 16;

// PBKDF2-HMAC-SHA-256 of the code's UTF-8 bytes with the vault's salt, 210000 rounds, 256 bits.
// The same derivation gives the AES key of a code and, in hex, the guard hash of a code.
Bytes32 derivePinKeyBlocking(const std::string &code, const Bytes &salt);

// The same on a worker thread, so the event loop keeps serving while it runs.
//
// Lifetime: the derivation runs on a worker with its own copies of the code and the salt; the
// caller may go before it ends.
QCoro::Task<Bytes32> derivePinKey(std::string code, Bytes salt);

} // namespace vestrel::identity
