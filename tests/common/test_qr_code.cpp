// QR codes of invitation codes: the smallest version at error correction level M, the layout a
// scanner looks for (finder patterns, format information), the SVG picture module for module,
// and texts that no QR code holds.
#include "client/common/qr_code.h"
#include "client/groups/invite_code.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QtTest>

#include <string>

using namespace vestrel;

namespace {

// A finder pattern: a dark 7×7 ring, a light 5×5 ring, a dark 3×3 core.
bool finderAt(const QrMatrix &code, int left, int top)
{
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const int ring = std::min(std::min(x, y), std::min(6 - x, 6 - y));
            if (code.at(left + x, top + y) != (ring != 1))
                return false;
        }
    return true;
}

// The 15 format bits beside the top-left finder, least significant first: bits 0–7 down column 8
// (skipping the timing row), bits 8–14 leftwards along row 8 (skipping the timing column).
int formatBits(const QrMatrix &code)
{
    int bits = 0;
    const std::pair<int, int> at[15] = {{8, 0}, {8, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 5}, {8, 7}, {8, 8},
                                        {7, 8}, {5, 8}, {4, 8}, {3, 8}, {2, 8}, {1, 8}, {0, 8}};
    for (int i = 0; i < 15; ++i)
        if (code.at(at[i].first, at[i].second))
            bits |= 1 << i;
    return bits ^ 0x5412;
}

// Remainder of the format word by the BCH generator x^10 + x^8 + x^5 + x^4 + x^2 + x + 1.
int bchRemainder(int word)
{
    for (int bit = 14; bit >= 10; --bit)
        if (word & (1 << bit))
            word ^= 0x537 << (bit - 10);
    return word;
}

} // namespace

class QrCodeTest : public QObject {
    Q_OBJECT

private slots:
    // Byte capacities of versions 1, 2, 6 and 7 at level M: 14, 26, 106 and 122.
    void smallestVersionAtLevelM_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("modules");
        QTest::newRow("14 bytes: version 1") << 14 << 21;
        QTest::newRow("15 bytes: version 2") << 15 << 25;
        QTest::newRow("106 bytes: version 6") << 106 << 41;
        QTest::newRow("107 bytes: version 7") << 107 << 45;
    }

    void smallestVersionAtLevelM()
    {
        QFETCH(int, length);
        QFETCH(int, modules);
        const auto code = makeQrCode(std::string(size_t(length), 'v'));
        QVERIFY(code);
        QCOMPARE(code->size, modules);
        QCOMPARE(code->dark.size(), size_t(modules * modules));
        QVERIFY(finderAt(*code, 0, 0));
        QVERIFY(finderAt(*code, modules - 7, 0));
        QVERIFY(finderAt(*code, 0, modules - 7));
        const int format = formatBits(*code);
        QCOMPARE(bchRemainder(format), 0);
        QCOMPARE(format >> 13, 0); // level M
    }

    void anInvitationCodeAsAPicture()
    {
        const std::string text = groups::formatInviteCode(
            {std::string(64, 'a'), std::string(32, 'b'), "Les copains du jeudi", std::string(24, 'c')});
        const auto code = makeQrCode(text);
        QVERIFY(code);
        // The code's length decides the version: 17 + 4 × version modules a side.
        // Versions 10 and 11 at level M hold 213 and 251 bytes.
        QVERIFY(text.size() > 213 && text.size() <= 251);
        QCOMPARE(code->size, 61); // version 11
        const int side = 61 + 8;

        const std::string url = qrSvgDataUrl(text);
        const std::string prefix = "data:image/svg+xml;base64,";
        QVERIFY(url.rfind(prefix, 0) == 0);
        const QString svg =
            QString::fromUtf8(QByteArray::fromBase64(QByteArray::fromStdString(url.substr(prefix.size()))));
        QCOMPARE(svg, QString::fromStdString(qrSvg(*code)));
        QVERIFY(svg.contains(QString("viewBox=\"0 0 %1 %1\"").arg(side)));

        // Redrawn from the picture's rectangles, the modules are the code's, inside a quiet zone of 4.
        std::vector<bool> drawn(size_t(side * side), false);
        const QRegularExpression run("M(\\d+) (\\d+)h(\\d+)v1h-(\\d+)z");
        for (auto it = run.globalMatch(svg); it.hasNext();) {
            const auto m = it.next();
            const int x = m.captured(1).toInt(), y = m.captured(2).toInt(), n = m.captured(3).toInt();
            QCOMPARE(m.captured(4).toInt(), n);
            for (int i = 0; i < n; ++i)
                drawn[size_t(y * side + x + i)] = true;
        }
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const bool inside = x >= 4 && y >= 4 && x < side - 4 && y < side - 4;
                QCOMPARE(drawn[size_t(y * side + x)], inside && code->at(x - 4, y - 4));
            }
    }

    void textsNoCodeHolds()
    {
        QVERIFY(!makeQrCode(""));
        QVERIFY(qrSvgDataUrl("").empty());
        // Version 40 at level M holds 2331 bytes.
        QVERIFY(makeQrCode(std::string(2331, 'x')));
        QVERIFY(!makeQrCode(std::string(2332, 'x')));
        QVERIFY(qrSvgDataUrl(std::string(5000, 'x')).empty());
    }
};

QTEST_GUILESS_MAIN(QrCodeTest)
#include "test_qr_code.moc"
