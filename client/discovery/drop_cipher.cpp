/*
 * Splits and joins the drop box wire form. The IV bytes come first and the AES-GCM output follows.
 * Opening rejects any box too short to hold both an IV and a tag.
 */
#include "client/discovery/drop_cipher.h"

#include "client/common/aes_gcm.h"

namespace vestrel::discovery {

std::optional<Bytes> openDropBox(const Bytes32 &key, const Bytes &box)
{
    if (box.size() < kAesGcmIvSize + kAesGcmTagSize)
        return std::nullopt;
    const Bytes iv(box.begin(), box.begin() + kAesGcmIvSize);
    const Bytes data(box.begin() + kAesGcmIvSize, box.end());
    return aesGcmOpen(key, data, iv);
}

Bytes sealDropBox(const Bytes32 &key, const Bytes &plain)
{
    const SealedBox sealed = aesGcmSeal(key, plain);
    // The IV is copied first so the layout matches what openDropBox slices off.
    Bytes out(sealed.iv);
    out.insert(out.end(), sealed.data.begin(), sealed.data.end());
    return out;
}

} // namespace vestrel::discovery
