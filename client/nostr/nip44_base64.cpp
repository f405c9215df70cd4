/*
 * Converts between bytes and standard padded base64 through OpenSSL's block calls, feeding large
 * inputs in pieces. Decoding first checks the characters and padding itself, then trims the zero
 * bytes the decoder emits for padding.
 */
#include "client/nostr/nip44_base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace vestrel::nostr::nip44 {

namespace {
// OpenSSL's block calls take int lengths; these steps keep each call well below that and whole.
constexpr size_t kEncodeStep = size_t(3) << 26;
// Both steps are multiples of 3 and 4, so every piece but the last covers whole groups and the
// pieces' outputs join with no padding between them.
constexpr size_t kDecodeStep = size_t(4) << 26;

bool isAlphabet(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
} // namespace

std::string base64Encode(const Bytes &data)
{
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    size_t written = 0;
    for (size_t done = 0; done < data.size();) {
        const size_t step = std::min(data.size() - done, kEncodeStep);
        written += size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data() + written),
                                          data.data() + done, int(step)));
        done += step;
    }
    out.resize(written);
    return out;
}

Bytes base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        throw Base64Error("length is not a multiple of 4");
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    // Every character before the trailing padding must be in the alphabet; an empty text passes
    // and decodes to nothing.
    for (size_t i = 0; i < text.size() - padding; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '=')
            throw Base64Error("padding before the end");
        if (!isAlphabet(c))
            throw Base64Error("invalid character at position " + std::to_string(i));
    }
    Bytes out(text.size() / 4 * 3);
    size_t written = 0;
    for (size_t done = 0; done < text.size();) {
        const size_t step = std::min(text.size() - done, kDecodeStep);
        const int n = EVP_DecodeBlock(out.data() + written,
                                      reinterpret_cast<const unsigned char *>(text.data() + done), int(step));
        if (n < 0)
            throw Base64Error("undecodable text");
        written += size_t(n);
        done += step;
    }
    // EVP_DecodeBlock yields 3 bytes per group even when the group holds padding, so the padding
    // count is removed here: "QQ==" decodes to 3 bytes and is cut to 1.
    out.resize(written - padding);
    return out;
}

} // namespace vestrel::nostr::nip44
