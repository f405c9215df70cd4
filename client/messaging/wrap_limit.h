#pragma once
#include "client/nostr/event.h"
#include "client/nostr/kinds.h"
#include "client/nostr/nip44.h"

#include <cstddef>
#include <string>

namespace vestrel::messaging {

// The largest plaintext of a NIP-44 payload without the extension for longer ones, which other
// clients do not read and relays' size limits refuse in practice.
inline constexpr size_t kMaxPayloadPlaintext = 65535;

// The refusal of a text whose wraps would pass it.
inline constexpr const char *kTooLongText = "message trop long";

// Characters of the Base64 payload that encrypts `plaintext` bytes.
inline size_t payloadChars(size_t plaintext)
{
    const size_t prefix = plaintext <= kMaxPayloadPlaintext ? 2 : 6;
    const size_t bytes = 1 + 32 + prefix + size_t(nostr::nip44::calcPaddedLen(plaintext)) + 32;
    return (bytes + 2) / 3 * 4;
}

// Whether the gift wraps of `rumor` stay within kMaxPayloadPlaintext at both layers: the seal
// carries the rumor's JSON text, the wrap the seal's JSON text (a third larger, as Base64).
inline bool fitsInWraps(const nostr::Event &rumor)
{
    nostr::Event named = rumor;
    if (named.id.empty())
        named.id = nostr::getEventHash(named);
    const size_t rumorText = nostr::eventToJsonText(named).size();
    if (rumorText > kMaxPayloadPlaintext)
        return false;
    // The seal as it will be written: same shape, a time of the widest length it has for
    // centuries, a payload of that length.
    nostr::Event seal;
    seal.id = std::string(64, '0');
    seal.pubkey = std::string(64, '0');
    seal.created_at = 9'999'999'999;
    seal.kind = nostr::Kind::SEAL;
    seal.content = std::string(payloadChars(rumorText), 'A');
    seal.sig = std::string(128, '0');
    return nostr::eventToJsonText(seal).size() <= kMaxPayloadPlaintext;
}

} // namespace vestrel::messaging
