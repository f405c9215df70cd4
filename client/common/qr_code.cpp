/*
 * Encodes text into a QR module matrix with libqrencode and renders it as SVG, optionally wrapped
 * in a base64 data URL. makeQrCode copies the library's grid into a QrMatrix, the library's code
 * freed by a unique_ptr deleter; qrSvg turns each row's runs of dark modules into rectangles
 * shifted by the quiet zone.
 */
#include "client/common/qr_code.h"

#include <QByteArray>

#include <qrencode.h>

#include <memory>

namespace vestrel {

namespace {

// Blank modules on each side of the code; the SVG side grows by twice this.
constexpr int kQuietZone = 4;

struct QrFree {
    void operator()(QRcode *code) const { QRcode_free(code); }
};

} // namespace

std::optional<QrMatrix> makeQrCode(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    // Version 0: the smallest that holds the bytes. The bytes go in 8-bit mode as they are.
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeData(
        int(text.size()), reinterpret_cast<const unsigned char *>(text.data()), 0, QR_ECLEVEL_M));
    if (!code || code->width <= 0)
        return std::nullopt;
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.dark.resize(size_t(code->width) * size_t(code->width));
    for (size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

std::string qrSvg(const QrMatrix &code)
{
    const int side = code.size + 2 * kQuietZone;
    std::string path;
    path.reserve(size_t(code.size) * size_t(code.size) * 4);
    // One run of dark modules of a row is one rectangle.
    for (int y = 0; y < code.size; ++y) {
        for (int x = 0; x < code.size;) {
            if (!code.at(x, y)) {
                ++x;
                continue;
            }
            int run = 1;
            while (x + run < code.size && code.at(x + run, y))
                ++run;
            // Example: a run of 3 dark modules at x=2, y=0 becomes "M6 4h3v1h-3z", a 3-by-1
            // rectangle.
            path += "M" + std::to_string(x + kQuietZone) + " " + std::to_string(y + kQuietZone) + "h" +
                    std::to_string(run) + "v1h-" + std::to_string(run) + "z";
            x += run;
        }
    }
    const std::string s = std::to_string(side);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + s + " " + s +
           "\" shape-rendering=\"crispEdges\"><rect width=\"" + s + "\" height=\"" + s +
           "\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>";
}

std::string qrSvgDataUrl(const std::string &text)
{
    const auto code = makeQrCode(text);
    if (!code)
        return {};
    const std::string svg = qrSvg(*code);
    // fromRawData wraps svg without copying; svg outlives the temporary, which is used only within
    // this expression.
    return "data:image/svg+xml;base64," +
           QByteArray::fromRawData(svg.data(), qsizetype(svg.size())).toBase64().toStdString();
}

} // namespace vestrel
