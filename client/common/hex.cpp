/*
 * Converts between bytes and lower-case hexadecimal and checks or normalises 64-digit hex strings.
 * Decoding is strict: the digit helper maps only 0-9 and a-f, so fromHex and isHex64 reject upper
 * case, which only normalizeTypedHex64 accepts, by lower-casing first.
 */
#include "client/common/hex.h"

#include <cctype>

namespace vestrel {

namespace {
int lowerNibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

std::string toHex(const uint8_t *data, size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(size * 2, '\0');
    for (size_t i = 0; i < size; ++i) {
        // High nibble first: byte 0x3c becomes '3' then 'c'.
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 15];
    }
    return out;
}

std::optional<Bytes> fromHex(std::string_view hex)
{
    // An odd length cannot form whole bytes; an empty string decodes to an empty vector.
    if (hex.size() % 2)
        return std::nullopt;
    Bytes out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = lowerNibble(hex[2 * i]);
        const int lo = lowerNibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out[i] = uint8_t(hi << 4 | lo);
    }
    return out;
}

std::optional<Bytes32> fromHex32(std::string_view hex)
{
    // The length is checked first, so the copy below always fills exactly 32 bytes.
    if (hex.size() != 64)
        return std::nullopt;
    auto bytes = fromHex(hex);
    if (!bytes)
        return std::nullopt;
    Bytes32 out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

bool isHex64(std::string_view s)
{
    if (s.size() != 64)
        return false;
    for (char c : s)
        if (lowerNibble(c) < 0)
            return false;
    return true;
}

std::optional<std::string> normalizeTypedHex64(std::string_view typed)
{
    // Trims with isspace, so tabs and newlines go too, not only blanks.
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.front())))
        typed.remove_prefix(1);
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back())))
        typed.remove_suffix(1);
    std::string lower(typed);
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!isHex64(lower))
        return std::nullopt;
    return lower;
}

} // namespace vestrel
