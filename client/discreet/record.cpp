/*
 * Seals a packed secret into a tag followed by ciphertext, and opens candidates back. The 4-byte
 * tag is an HMAC prefix over the label and the clear bytes. It also seeds an HMAC-counter
 * keystream that is XORed with those clear bytes. Opening decrypts with the tag as nonce,
 * recomputes the tag and compares it in constant time before unpacking. announcedLength decrypts
 * only the length byte.
 */
#include "client/discreet/record.h"

#include "client/discreet/format.h"
#include "client/discreet/packing.h"
#include "client/discreet/primitives.h"

#include <algorithm>

namespace vestrel::discreet {

namespace {
Bytes keystream(const Bytes32 &key, const uint8_t *tag, size_t size)
{
    Bytes stream;
    stream.reserve(size + 32);
    Bytes block(kTagSize + 8);
    std::copy_n(tag, kTagSize, block.begin());
    // The counter is written big-endian after the tag, and each round adds 32 bytes. 40 clear
    // bytes need blocks 0 and 1, and the surplus is cut by resize.
    for (uint64_t i = 0; stream.size() < size; ++i) {
        for (int b = 0; b < 8; ++b)
            block[kTagSize + b] = uint8_t(i >> (8 * (7 - b)));
        const Bytes32 part = hmacSha256(key, block);
        stream.insert(stream.end(), part.begin(), part.end());
    }
    stream.resize(size);
    return stream;
}

Bytes tagOf(const Bytes32 &key, const Bytes &clear)
{
    Bytes data(kTagLabel.begin(), kTagLabel.end());
    data.insert(data.end(), clear.begin(), clear.end());
    const Bytes32 mac = hmacSha256(key, data);
    wipe(data);
    return Bytes(mac.begin(), mac.begin() + kTagSize);
}
} // namespace

Bytes sealRecord(const DerivedKeys &keys, uint8_t randomByte, const Bytes &packed)
{
    Bytes clear;
    clear.reserve(packed.size() + 1);
    clear.push_back(randomByte);
    clear.insert(clear.end(), packed.begin(), packed.end());
    // The tag is computed over the clear bytes first because it serves as the keystream nonce. It
    // stays at the front of the record.
    Bytes record = tagOf(keys.authentication, clear);
    const Bytes stream = keystream(keys.encryption, record.data(), clear.size());
    for (size_t i = 0; i < clear.size(); ++i)
        record.push_back(uint8_t(clear[i] ^ stream[i]));
    wipe(clear);
    return record;
}

size_t announcedLength(const DerivedKeys &keys, const Bytes &firstSix)
{
    const Bytes stream = keystream(keys.encryption, firstSix.data(), 2);
    // Byte 5 is the flags-and-length byte, the second encrypted byte, so keystream byte 1 decrypts
    // it. Masking with 0x7F drops the compressed flag, which keeps the result between 6 and 133.
    return kRecordOverhead + ((firstSix[5] ^ stream[1]) & 0x7F);
}

std::optional<std::string> openRecord(const DerivedKeys &keys, const Bytes &record)
{
    // Fewer than 6 bytes cannot hold a tag, the random byte and a header.
    if (record.size() < kRecordOverhead)
        return std::nullopt;
    const size_t clearSize = record.size() - kTagSize;
    const Bytes stream = keystream(keys.encryption, record.data(), clearSize);
    Bytes clear(clearSize);
    for (size_t i = 0; i < clearSize; ++i)
        clear[i] = uint8_t(record[kTagSize + i] ^ stream[i]);
    const Bytes tag = tagOf(keys.authentication, clear);
    if (!equalConstantTime(tag.data(), record.data(), kTagSize)) {
        // On a tag mismatch the decrypted bytes are wiped before nothing is returned.
        wipe(clear);
        return std::nullopt;
    }
    // The leading random byte is dropped, and the rest is the packed secret.
    const Bytes packed(clear.begin() + 1, clear.end());
    wipe(clear);
    return unpackSecret(packed);
}

} // namespace vestrel::discreet
