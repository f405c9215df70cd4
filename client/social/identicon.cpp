/*
 * Draws a key's identicon as a two-colour PNG and serves it by page file name. The first fifteen
 * bytes of the key choose which cells of a mirrored 5×5 grid are lit, byte 8 shifts the hue, and
 * pixels map to cells by integer division. identiconAddress builds names of the form that
 * parseIdenticonFile reads back. IdenticonCache keeps drawings in a map, with a deque holding
 * insertion order for eviction.
 */
#include "client/social/identicon.h"

#include "client/common/hex.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QRegularExpression>

namespace vestrel::social {

namespace {

// Reads the two hex digits at `position` as one byte, treating letters as lower case. For example,
// "5b" gives 5*16+11 = 91.
int byteAt(std::string_view hex, size_t position)
{
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    return digit(hex[position]) * 16 + digit(hex[position + 1]);
}

bool drawable(std::string_view pubkeyHex, int size)
{
    return isHex64(pubkeyHex) && size >= kIdenticonMinSize && size <= kIdenticonMaxSize;
}

} // namespace

QByteArray identiconPng(std::string_view pubkeyHex, int size)
{
    if (!drawable(pubkeyHex, size))
        return {};
    // byte % 65 is 0 to 64, so the hue falls in 155 to 219 degrees. For example, byte 200 gives
    // 200 % 65 = 5, hence a hue of 160.
    const double hue = (155 + byteAt(pubkeyHex, 8) % 65) % 360;
    // Two colours: a palette image is drawn and compressed far faster than a true-colour one.
    QImage image(size, size, QImage::Format_Indexed8);
    image.setColorCount(2);
    // Index 0 is the dark background and index 1 the lighter fill, both in the same hue.
    image.setColor(0, QColor::fromHslF(float(hue / 360.0), 0.14f, 0.20f).rgb());
    image.setColor(1, QColor::fromHslF(float(hue / 360.0), 0.42f, 0.70f).rgb());
    bool filled[5][5] = {};
    for (int v = 0; v < 5; ++v) {
        for (int w = 0; w < 3; ++w) {
            // Cell (v, w) uses byte 3v+w, at hex position 2(3v+w); a byte above 90 lights it.
            // Column w is copied to 4-w, so the picture is mirrored left to right, and the middle
            // column maps onto itself.
            const bool on = byteAt(pubkeyHex, size_t((3 * v + w) * 2)) > 90;
            filled[v][w] = on;
            filled[v][4 - w] = on;
        }
    }
    for (int y = 0; y < size; ++y) {
        uchar *line = image.scanLine(y);
        // Maps a pixel row to grid row 0 to 4. With size 8, pixel rows 0-1 go to row 0, 2-3 to 1,
        // 4 to 2, 5-6 to 3 and 7 to 4.
        const int v = y * 5 / size;
        for (int x = 0; x < size; ++x)
            line[x] = filled[v][x * 5 / size] ? 1 : 0;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

std::string identiconDataUrl(std::string_view pubkeyHex, int size)
{
    const QByteArray png = identiconPng(pubkeyHex, size);
    if (png.isEmpty())
        return {};
    return "data:image/png;base64," + png.toBase64().toStdString();
}

std::string identiconAddress(std::string_view pubkeyHex, int size)
{
    // The text is not checked. parseIdenticonFile accepts only lower-case 64-hex and a size of one
    // to three digits, so a name built from other text does not parse back.
    return "/identicon-" + std::string(pubkeyHex) + "-" + std::to_string(size) + ".png";
}

std::optional<std::pair<std::string, int>> parseIdenticonFile(const QString &fileName)
{
    // The leading slash is optional. The size is limited to three digits before the range check,
    // so toInt cannot overflow.
    static const QRegularExpression form(QStringLiteral("^/?identicon-([0-9a-f]{64})-([0-9]{1,3})\\.png$"));
    const QRegularExpressionMatch match = form.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const int size = match.captured(2).toInt();
    if (size < kIdenticonMinSize || size > kIdenticonMaxSize)
        return std::nullopt;
    return std::make_pair(match.captured(1).toStdString(), size);
}

QByteArray IdenticonCache::png(const std::string &pubkeyHex, int size)
{
    Key key{pubkeyHex, size};
    if (auto found = m_drawn.find(key); found != m_drawn.end())
        return found->second;
    QByteArray drawn = identiconPng(pubkeyHex, size);
    if (drawn.isEmpty())
        return drawn;
    // One entry is evicted before inserting, which keeps at most `capacity` entries. The oldest
    // insertion goes first, and a hit does not move its key. Failed drawings are never cached.
    if (m_order.size() >= m_capacity) {
        m_drawn.erase(m_order.front());
        m_order.pop_front();
    }
    m_order.push_back(key);
    m_drawn.emplace(std::move(key), drawn);
    return drawn;
}

std::optional<QByteArray> IdenticonCache::file(const QString &fileName)
{
    const auto named = parseIdenticonFile(fileName);
    if (!named)
        return std::nullopt;
    return png(named->first, named->second);
}

} // namespace vestrel::social
