/*
 * Implements bech32 encoding and decoding for byte payloads. Encoding regroups bytes into 5-bit
 * values, computes a six-symbol checksum with polymod over the expanded prefix and data, and
 * writes prefix, '1', data and checksum. Decoding runs the same steps backwards and refuses any
 * string whose length, case, alphabet, checksum or padding is wrong.
 */
#include "client/nostr/bech32.h"

#include <cctype>

namespace vestrel::nostr {

namespace {
// Symbol i stands for 5-bit value i. The alphabet has no '1', so the last '1' in a string is the
// separator.
constexpr const char *kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

uint32_t polymod(const std::vector<uint8_t> &values)
{
    static constexpr uint32_t gen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    uint32_t chk = 1;
    for (uint8_t v : values) {
        const uint32_t top = chk >> 25;
        chk = (chk & 0x1ffffff) << 5 ^ v;
        for (int i = 0; i < 5; ++i)
            if ((top >> i) & 1)
                chk ^= gen[i];
    }
    return chk;
}

// Each prefix character contributes its high 3 bits, then a single 0, then its low 5 bits, so the
// checksum covers the whole prefix.
std::vector<uint8_t> hrpExpand(std::string_view hrp)
{
    std::vector<uint8_t> out;
    out.reserve(hrp.size() * 2 + 1);
    for (char c : hrp)
        out.push_back(uint8_t(c) >> 5);
    out.push_back(0);
    for (char c : hrp)
        out.push_back(uint8_t(c) & 31);
    return out;
}

// Regroups bits; `pad` when going to 5-bit groups, strict when coming back to bytes.
std::optional<std::vector<uint8_t>> convertBits(const std::vector<uint8_t> &in, int from, int to, bool pad)
{
    uint32_t acc = 0;
    int bits = 0;
    const uint32_t maxv = (1u << to) - 1;
    std::vector<uint8_t> out;
    for (uint8_t v : in) {
        if (v >> from)
            return std::nullopt;
        acc = acc << from | v;
        bits += from;
        while (bits >= to) {
            bits -= to;
            out.push_back(uint8_t((acc >> bits) & maxv));
        }
    }
    // Example, 8 to 5 bits: 32 bytes are 256 bits, giving 51 full groups with 1 bit left, which
    // pad turns into a 52nd group. Strict mode refuses a leftover as large as a whole input group,
    // or padding bits that are not zero.
    if (pad) {
        if (bits)
            out.push_back(uint8_t((acc << (to - bits)) & maxv));
    } else if (bits >= from || ((acc << (to - bits)) & maxv)) {
        return std::nullopt;
    }
    return out;
}
} // namespace

std::string bech32Encode(std::string_view hrp, const Bytes &data)
{
    // The dereference never meets nullopt, because every byte fits in 8 bits and padding is on.
    auto five = *convertBits(std::vector<uint8_t>(data.begin(), data.end()), 8, 5, true);
    auto values = hrpExpand(hrp);
    values.insert(values.end(), five.begin(), five.end());
    // Six zero values take the checksum's place while it is computed. A correct string's polymod
    // then comes out as 1.
    values.insert(values.end(), 6, 0);
    const uint32_t mod = polymod(values) ^ 1;
    std::string out(hrp);
    out += '1';
    for (uint8_t v : five)
        out += kCharset[v];
    for (int i = 0; i < 6; ++i)
        out += kCharset[(mod >> (5 * (5 - i))) & 31];
    return out;
}

std::optional<Bech32Data> bech32Decode(std::string_view text, size_t limit)
{
    // 8 is the shortest valid string: a one-character prefix, the separator and six checksum
    // characters.
    if (text.size() < 8 || text.size() > limit)
        return std::nullopt;
    bool lower = false, upper = false;
    for (char c : text) {
        if (c < 33 || c > 126)
            return std::nullopt;
        lower |= std::islower(static_cast<unsigned char>(c)) != 0;
        upper |= std::isupper(static_cast<unsigned char>(c)) != 0;
    }
    // Mixed case is refused. A string in a single case is accepted and folded to lowercase.
    if (lower && upper)
        return std::nullopt;
    std::string s(text);
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t sep = s.rfind('1');
    // At least six characters must follow the separator to hold the checksum.
    if (sep == std::string::npos || sep == 0 || sep + 7 > s.size())
        return std::nullopt;
    Bech32Data result;
    result.hrp = s.substr(0, sep);
    result.dataChars = s.size() - sep - 1;
    std::vector<uint8_t> five;
    for (size_t i = sep + 1; i < s.size(); ++i) {
        const char *p = std::char_traits<char>::find(kCharset, 32, s[i]);
        if (!p)
            return std::nullopt;
        five.push_back(uint8_t(p - kCharset));
    }
    auto values = hrpExpand(result.hrp);
    values.insert(values.end(), five.begin(), five.end());
    if (polymod(values) != 1)
        return std::nullopt;
    five.resize(five.size() - 6);
    auto bytes = convertBits(five, 5, 8, false);
    if (!bytes)
        return std::nullopt;
    result.data.assign(bytes->begin(), bytes->end());
    return result;
}

} // namespace vestrel::nostr
