/*
 * Converts text between UTF-8 and QString and normalises it on both sides of the discreet format.
 * Secrets get NFC and straight single quotes. Pasted covers also get straight double quotes, one
 * ellipsis character for three full stops, and single spaces. They are then bounded by their
 * length in code points. Also checks bytes for strict UTF-8 by hand.
 */
#include "client/discreet/text_forms.h"

namespace vestrel::discreet {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toUtf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

namespace {
QString straightSingleQuotes(QString text)
{
    text.replace(QChar(0x2019), QLatin1Char('\''));
    text.replace(QChar(0x2018), QLatin1Char('\''));
    return text;
}

qsizetype codePoints(const QString &text)
{
    // Low surrogates are skipped, so "é😀" is three UTF-16 units but two code points.
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!text.at(i).isLowSurrogate())
            ++count;
    return count;
}
} // namespace

QString secretForm(std::string_view secret)
{
    return straightSingleQuotes(fromUtf8(secret)).normalized(QString::NormalizationForm_C);
}

std::optional<std::string> coverForm(std::string_view pasted)
{
    // A text far beyond the limit is refused before any work on it.
    if (pasted.size() > size_t(kMaxCoverLength) * 8)
        return std::nullopt;
    // NFC runs before the quote replacements.
    QString text = straightSingleQuotes(fromUtf8(pasted).normalized(QString::NormalizationForm_C));
    for (char16_t quote : {u'\u201C', u'\u201D', u'\u201E', u'\u201F'})
        text.replace(QChar(quote), QLatin1Char('"'));
    // Replacement runs left to right, so "...." becomes an ellipsis followed by one full stop.
    text.replace(QStringLiteral("..."), QString(QChar(0x2026)));
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (QChar c : text) {
        if (c.isSpace()) {
            inSpace = true;
            continue;
        }
        // A space is written only before the next visible character and only after one, so leading
        // and trailing white space disappear.
        if (inSpace && !out.isEmpty())
            out.append(QLatin1Char(' '));
        inSpace = false;
        out.append(c);
    }
    const qsizetype length = codePoints(out);
    if (length < kMinCoverLength || length > kMaxCoverLength)
        return std::nullopt;
    return toUtf8(out);
}

QString capitalised(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString out = text;
    // Only the first UTF-16 unit is uppercased.
    out[0] = out[0].toUpper();
    return out;
}

bool isStrictUtf8(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = uint8_t(bytes[i]);
        size_t extra = 0;
        uint32_t cp = 0, min = 0;
        if (b0 < 0x80) {
            ++i;
            continue;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1, cp = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, cp = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, cp = b0 & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // A sequence needs bytes i … i + extra, so one reaching the end of the input is refused.
        if (i + extra >= bytes.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto b = uint8_t(bytes[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // C0 80 decodes to 0, below 0x80, and is refused as overlong. ED A0 80 decodes to U+D800
        // and is refused as a surrogate.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace vestrel::discreet
