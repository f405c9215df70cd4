#pragma once
#include <optional>
#include <string>
#include <vector>

namespace vestrel {

// The modules of one QR code: `size` × `size`, row after row, true for a dark module.
struct QrMatrix {
    int size = 0;
    std::vector<bool> dark;

    bool at(int x, int y) const { return dark[size_t(y) * size_t(size) + size_t(x)]; }
};

// The text's bytes as a QR code with error correction level M, in the smallest version that holds
// them; nothing for an empty text or one too long for any version.
std::optional<QrMatrix> makeQrCode(const std::string &text);

// An SVG picture of the code: one unit per module, the quiet zone of four modules around it, dark
// modules on a white ground (scanners want that contrast whatever the page's theme).
std::string qrSvg(const QrMatrix &code);

// The same as a `data:image/svg+xml;base64,…` address that a page shows in an <img>; empty when
// the text cannot be encoded.
std::string qrSvgDataUrl(const std::string &text);

} // namespace vestrel
