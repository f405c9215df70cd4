#pragma once
#include "client/common/bytes.h"

#include <cstdint>
#include <vector>

namespace vestrel::discreet {

// A non-negative integer of a few hundred bits, for the numeral a cover text spells: only the
// few operations that spelling and reading need, on little-endian 32-bit limbs.
class BigNumber {
public:
    BigNumber() = default;
    explicit BigNumber(uint32_t value);
    // Bytes little-endian: byte 0 is the least significant.
    static BigNumber fromBytes(const Bytes &littleEndian);
    // The low `size` bytes, little-endian.
    Bytes lowBytes(size_t size) const;

    // Number of significant bits (0 for zero): this < 2^n exactly when bitLength() <= n.
    size_t bitLength() const;
    bool isZero() const { return m_limbs.empty(); }

    void multiply(uint32_t factor);
    // this += other × factor
    void addMultiple(const BigNumber &other, uint32_t factor);
    // this = this / divisor; returns the remainder.
    uint32_t divide(uint32_t divisor);

    // Wipes the limbs: the numeral of a record is ciphertext, but its clear neighbours are not.
    void clear();

private:
    void trim();
    std::vector<uint32_t> m_limbs;
};

} // namespace vestrel::discreet
