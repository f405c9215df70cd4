/*
 * Arithmetic on a non-negative integer stored as 32-bit limbs, least significant first. Every
 * operation ends in trim(), so the top limb is never zero and zero is the empty vector, which
 * isZero and bitLength rely on. fromBytes and lowBytes convert between this form and little-endian
 * bytes.
 */
#include "client/discreet/big_number.h"

#include <bit>

namespace vestrel::discreet {

BigNumber::BigNumber(uint32_t value)
{
    if (value)
        m_limbs.push_back(value);
}

BigNumber BigNumber::fromBytes(const Bytes &littleEndian)
{
    BigNumber n;
    // One limb per started group of four bytes: 5 bytes give 2 limbs, and byte 4 lands in bits 0–7
    // of limb 1.
    n.m_limbs.assign((littleEndian.size() + 3) / 4, 0);
    for (size_t i = 0; i < littleEndian.size(); ++i)
        n.m_limbs[i / 4] |= uint32_t(littleEndian[i]) << (8 * (i % 4));
    n.trim();
    return n;
}

Bytes BigNumber::lowBytes(size_t size) const
{
    Bytes out(size, 0);
    // Bytes above the highest limb stay zero, and limbs beyond `size` bytes are dropped.
    for (size_t i = 0; i < size && i / 4 < m_limbs.size(); ++i)
        out[i] = uint8_t(m_limbs[i / 4] >> (8 * (i % 4)));
    return out;
}

size_t BigNumber::bitLength() const
{
    if (m_limbs.empty())
        return 0;
    // Example: limbs {x, 5} give 32 + bit_width(5) = 32 + 3 = 35.
    return 32 * (m_limbs.size() - 1) + size_t(std::bit_width(m_limbs.back()));
}

void BigNumber::multiply(uint32_t factor)
{
    uint64_t carry = 0;
    for (uint32_t &limb : m_limbs) {
        // At most (2^32−1)² + (2^32−1) < 2^64, so the 64-bit sum cannot overflow. A factor of 0
        // zeroes every limb, and trim then leaves the empty vector.
        const uint64_t v = uint64_t(limb) * factor + carry;
        limb = uint32_t(v);
        carry = v >> 32;
    }
    if (carry)
        m_limbs.push_back(uint32_t(carry));
    trim();
}

void BigNumber::addMultiple(const BigNumber &other, uint32_t factor)
{
    if (factor == 0 || other.isZero())
        return;
    // The extra limb gives the carry out of the top of `other` somewhere to go before any
    // push_back.
    if (m_limbs.size() < other.m_limbs.size() + 1)
        m_limbs.resize(other.m_limbs.size() + 1, 0);
    uint64_t carry = 0;
    size_t i = 0;
    for (; i < other.m_limbs.size(); ++i) {
        // Limb + product + carry is at most (2^32−1) + (2^32−1)² + (2^32−1) = 2^64 − 1, so it
        // still fits exactly.
        const uint64_t v = uint64_t(m_limbs[i]) + uint64_t(other.m_limbs[i]) * factor + carry;
        m_limbs[i] = uint32_t(v);
        carry = v >> 32;
    }
    for (; carry && i < m_limbs.size(); ++i) {
        const uint64_t v = uint64_t(m_limbs[i]) + carry;
        m_limbs[i] = uint32_t(v);
        carry = v >> 32;
    }
    if (carry)
        m_limbs.push_back(uint32_t(carry));
    trim();
}

uint32_t BigNumber::divide(uint32_t divisor)
{
    uint64_t remainder = 0;
    for (size_t i = m_limbs.size(); i-- > 0;) {
        // The remainder is always below divisor, so the shifted value fits in 64 bits; divisor
        // must not be zero.
        const uint64_t v = (remainder << 32) | m_limbs[i];
        m_limbs[i] = uint32_t(v / divisor);
        remainder = v % divisor;
    }
    trim();
    return uint32_t(remainder);
}

void BigNumber::clear()
{
    // The vector's clear() leaves the old values in its buffer, so the limbs are overwritten
    // first.
    wipe(m_limbs.data(), m_limbs.size() * sizeof(uint32_t));
    m_limbs.clear();
}

void BigNumber::trim()
{
    while (!m_limbs.empty() && m_limbs.back() == 0)
        m_limbs.pop_back();
}

} // namespace vestrel::discreet
