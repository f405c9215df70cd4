/*
 * Wipes secrets and compares byte ranges in constant time through OpenSSL.
 */
#include "client/common/bytes.h"

#include <openssl/crypto.h>

namespace vestrel {

void wipe(void *data, size_t size)
{
    // Null or empty buffers are left alone.
    if (data && size)
        OPENSSL_cleanse(data, size);
}

bool equalConstantTime(const uint8_t *a, const uint8_t *b, size_t size)
{
    return CRYPTO_memcmp(a, b, size) == 0;
}

} // namespace vestrel
