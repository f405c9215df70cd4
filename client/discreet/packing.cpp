/*
 * Packs a secret into one header byte and a payload of at most 127 bytes, preferring the
 * compressed form and falling back to UTF-8. Unpacking checks the header against the size before
 * decoding.
 */
#include "client/discreet/packing.h"

#include "client/common/user_error.h"
#include "client/discreet/compressed_text.h"
#include "client/discreet/format.h"
#include "client/discreet/text_forms.h"

namespace vestrel::discreet {

namespace {
Bytes withHeader(uint8_t flags, const Bytes &payload)
{
    Bytes packed;
    packed.reserve(payload.size() + 1);
    // The payload length fills bits 0 to 6 and never exceeds 127, so the OR leaves the flag bit
    // alone. A 20-byte compressed payload gives 0x80 | 20 = 0x94.
    packed.push_back(uint8_t(flags | payload.size()));
    packed.insert(packed.end(), payload.begin(), payload.end());
    return packed;
}
} // namespace

Bytes packSecret(std::string_view secret)
{
    // Oversized input is refused before any normalisation or compression work.
    if (secret.size() > kMaxSecretBytes)
        throw UserError(kTooLong);
    const QString text = secretForm(secret);
    if (const auto compressed = compressText(text); compressed && compressed->size() <= kMaxPayload)
        return withHeader(kCompressedFlag, *compressed);
    const std::string utf8 = toUtf8(text);
    if (utf8.size() > kMaxPayload)
        throw UserError(kTooLong);
    return withHeader(0, Bytes(utf8.begin(), utf8.end()));
}

std::optional<std::string> unpackSecret(const Bytes &packed)
{
    // The low seven bits must equal the remaining byte count exactly. A header of 0x05 requires
    // six bytes in all.
    if (packed.empty() || packed.size() != size_t(1 + (packed[0] & 0x7F)))
        return std::nullopt;
    const Bytes payload(packed.begin() + 1, packed.end());
    if (packed[0] & kCompressedFlag) {
        const auto text = decompressText(payload);
        if (!text)
            return std::nullopt;
        return toUtf8(*text);
    }
    std::string text(payload.begin(), payload.end());
    // An uncompressed payload must be strict UTF-8 to be accepted.
    if (!isStrictUtf8(text))
        return std::nullopt;
    return text;
}

} // namespace vestrel::discreet
