#pragma once
#include "client/common/bytes.h"

#include <QString>

#include <optional>

// The compressed text format: dictionary words of 9 or 14 bits, literal runs of 6-bit symbols,
// a capital flag and an end mark, most significant bit first, padded with zero bits.
namespace vestrel::discreet {

// Nothing when a character outside words falls outside the literal alphabet.
std::optional<Bytes> compressText(const QString &text);
// Nothing for a stream that is not exactly what compressText writes (unknown symbol, missing end
// mark, stray bits after it).
std::optional<QString> decompressText(const Bytes &payload);

} // namespace vestrel::discreet
