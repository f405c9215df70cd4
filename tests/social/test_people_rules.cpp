// The rules about people that need no network: names, identicons, follow lists, the contact
// graph and its caps, status texts, community lists and profile pictures.
#include "client/nostr/keys.h"
#include "client/nostr/network_tags.h"
#include "client/nostr/nip44.h"
#include "client/social/communities.h"
#include "client/social/contact_graph.h"
#include "client/social/follow_list.h"
#include "client/social/identicon.h"
#include "client/social/names.h"
#include "client/social/profile_content.h"
#include "client/social/profile_picture.h"
#include "client/social/status_store.h"
#include "client/store/records.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace vestrel;
using namespace vestrel::social;

namespace {

// Builds a 64-character string from one repeated character, for example key('a') is sixty-four
// 'a's. These are well-formed hex keys only when the fill is a hex digit, and each fill gives a
// distinct, readable identity in the graph and name tests.
std::string key(char fill)
{
    return std::string(64, fill);
}

// Derives the public key of a freshly generated secret key, so every call yields a key unrelated
// to any fixed test key and to the default exclusion set.
std::string randomKey()
{
    return nostr::getPublicKey(nostr::generateSecretKey());
}

// Builds a signed FOLLOW_SET event with a fixed creation time and one "p" tag per given person,
// duplicates included. The author is a fresh random key, so the test checks only the tags' effect
// and never the author.
nostr::Event communityList(const std::string &d, bool networkTags, std::vector<std::string> people)
{
    nostr::Tags tags;
    // The "d" tag is written when d is non-empty or when network tags are wanted. So the "empty d
    // always" row still carries an empty "d", while a list without network tags and with an empty
    // d has no "d" tag at all.
    if (!d.empty() || networkTags)
        tags.push_back({"d", d});
    // The network tags are added after "d" and before the "p" tags, so the people always come last
    // in the tag list.
    if (networkTags)
        tags = nostr::withNetworkTags(tags);
    for (const auto &person : people)
        tags.push_back({"p", person});
    nostr::EventTemplate list;
    list.kind = nostr::Kind::FOLLOW_SET;
    list.tags = tags;
    list.created_at = 1'700'000'000;
    return nostr::finalizeEvent(list, nostr::generateSecretKey());
}

// Decodes the base64 part of a data URL back into an image, so the tests can check the real pixel
// size rather than just the prefix.
QImage decode(const std::string &dataUrl)
{
    // If there is no comma, find returns npos and npos + 1 wraps to 0, so the whole string is
    // treated as base64 and the decode yields a null image.
    const size_t comma = dataUrl.find(',');
    return QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(dataUrl.substr(comma + 1))));
}

} // namespace

// Each private slot is one QTest case. A slot ending in _data fills rows that QFETCH reads in the
// slot of the same name, which runs once per row.
class TestPeopleRules : public QObject {
    Q_OBJECT

private slots:
    // Generated names depend only on the key's hex, so fixed keys give fixed expected names. The
    // all-ff row reappears in anonymousWithoutProfileOrKey.
    void generatedNames_data()
    {
        QTest::addColumn<QString>("pubkey");
        QTest::addColumn<QString>("name");
        QTest::newRow("first bytes 0a 1b 2c")
            << QString::fromStdString("0a1b2c" + std::string(58, '0')) << QStringLiteral("Clair Brume 54");
        QTest::newRow("all ff") << QString::fromStdString(key('f')) << QStringLiteral("Grave Cap 85");
        QTest::newRow("all zero") << QString::fromStdString(key('0')) << QStringLiteral("Sombre Phare 10");
        // Input that is not 64-hex, such as an npub string, yields an empty generated name rather
        // than some fallback text.
        QTest::newRow("not a key") << QStringLiteral("npub1xyz") << QString();
    }
    void generatedNames()
    {
        QFETCH(QString, pubkey);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(generatedName(pubkey.toStdString())), name);
    }

    // The shown name is the trimmed display name, else the name, else the generated name.
    // Default-looking placeholders count as absent, as the rows below show.
    void displayNames_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown"); // "*" for the generated name
        QTest::newRow("display name, trimmed") << " Zoé "
                                               << "zoe"
                                               << "Zoé";
        QTest::newRow("name when no display name") << ""
                                                   << "Max"
                                                   << "Max";
        // "confrère" followed by blanks and four to eight hex digits is a placeholder in any
        // letter case. The unaccented "CONFRERE-" form and npub strings are placeholders too.
        QTest::newRow("confrère and four hex digits") << "confrère 1a2B"
                                                      << ""
                                                      << "*";
        QTest::newRow("confrère, blanks, eight digits") << "Confrère   0123abcd"
                                                        << ""
                                                        << "*";
        // With nine hex digits the pattern no longer matches, so the text is shown as a real name.
        QTest::newRow("confrère with nine digits is a name") << "confrère 0123abcd9"
                                                             << ""
                                                             << "confrère 0123abcd9";
        QTest::newRow("confrere- placeholder") << "CONFRERE-42"
                                               << ""
                                               << "*";
        QTest::newRow("npub as a name") << "npub1abc"
                                        << ""
                                        << "*";
        // A placeholder display name falls through to the real name before the generated one is
        // used.
        QTest::newRow("default display name, real name") << "confrère ab12"
                                                         << "Lina"
                                                         << "Lina";
        QTest::newRow("blank everything") << "  "
                                          << " "
                                          << "*";
    }
    void displayNames()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        const std::string pubkey = key('a');
        store::ProfileRecord row;
        row.pubkey = pubkey;
        row.display_name = displayName.toStdString();
        row.name = name.toStdString();
        // "*" in the table stands for the generated name of the fixed key, computed here so the
        // table does not hard-code it twice.
        const std::string expected = shown == "*" ? generatedName(pubkey) : shown.toStdString();
        QCOMPARE(QString::fromStdString(social::displayName(&row, pubkey)), QString::fromStdString(expected));
    }

    void anonymousWithoutProfileOrKey()
    {
        // Without a profile, an empty key gives "anonyme", while a valid key still gets its
        // generated name, matching the all-ff row of generatedNames.
        QCOMPARE(social::displayName(nullptr, ""), std::string("anonyme"));
        QCOMPARE(social::displayName(nullptr, key('f')), std::string("Grave Cap 85"));
    }

    // The identicon is a 5×5 grid mirrored around its middle column. Each cell is filled when its
    // pattern byte exceeds 90, and the cells are drawn in two colours derived from a hue.
    void identiconIsSymmetricAndTinted()
    {
        // Bytes of the pattern (positions 0, 2, …, 28): above 90 fills a cell.
        const std::string pubkey = "ff00ff00"
                                   "28"
                                   "00ff00ff00ff00ff00ff00ff00ff00" +
                                   std::string(24, '0');
        QCOMPARE(pubkey.size(), size_t(64));
        const QByteArray png = identiconPng(pubkey, 125);
        const QImage image = QImage::fromData(png, "PNG");
        QCOMPARE(image.size(), QSize(125, 125));
        // The colours as a style sheet's hsl() makes them.
        const double hue = (155 + 0x28 % 65) % 360;
        // Reproduces the CSS hsl()-to-RGB conversion so the expected colours match a style sheet
        // exactly. Here s and l are fractions and each channel is rounded to 0–255.
        auto hsl = [hue](double s, double l) {
            auto f = [&](double n) {
                const double k = std::fmod(n + hue / 30, 12);
                const double a = s * std::min(l, 1 - l);
                return int(std::lround(255 * (l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0})))));
            };
            return QColor(f(0), f(8), f(4));
        };
        const QColor background = hsl(0.14, 0.20), cell = hsl(0.42, 0.70);
        auto byteAt = [&](size_t p) { return std::stoi(pubkey.substr(p, 2), nullptr, 16); };
        // Allows ±1 per channel, to absorb rounding differences between this conversion and the
        // drawing code.
        auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
                   std::abs(a.blue() - b.blue()) <= 1;
        };
        for (int v = 0; v < 5; ++v) {
            for (int w = 0; w < 5; ++w) {
                // Columns 3 and 4 mirror columns 1 and 0. So row v reads bytes 3v, 3v+1 and 3v+2,
                // at hex offsets (3v + source) × 2. Row 0, for example, reads ff, 00 and ff and
                // comes out filled, empty, filled, empty, filled.
                const int source = w < 3 ? w : 4 - w;
                const bool filled = byteAt(size_t((3 * v + source) * 2)) > 90;
                // A 125-pixel image gives 25-pixel cells, and sampling at w·25 + 12 reads each
                // cell's centre, away from any edge blending.
                const QColor colour(image.pixel(w * 25 + 12, v * 25 + 12));
                QVERIFY2(near(colour, filled ? cell : background), qPrintable(colour.name()));
            }
        }
        // A non-hex key and an oversized request both return an empty PNG rather than an image.
        QVERIFY(identiconPng("xyz", 128).isEmpty());
        QVERIFY(identiconPng(pubkey, 4000).isEmpty());
    }

    void identiconAddressesRoundTrip()
    {
        const std::string pubkey = randomKey();
        const std::string address = identiconAddress(pubkey, 128);
        // The first character of the address is dropped so the file name alone is parsed. The
        // parse gives back the key and size that built it.
        const auto named = parseIdenticonFile(QString::fromStdString(address.substr(1)));
        QVERIFY(named);
        QCOMPARE(named->first, pubkey);
        QCOMPARE(named->second, 128);
        IdenticonCache cache(2);
        // The cache serves the same bytes for that file name as a direct identiconPng call.
        QCOMPARE(cache.file(QString::fromStdString(address.substr(1))).value_or(QByteArray()),
                 identiconPng(pubkey, 128));
        // The cache rejects traversal in the name, a short key and unrelated files. It also
        // rejects a valid key with a size of 4.
        for (const char *bad : {"identicon-../x-128.png", "identicon-abc-128.png", "index.html"})
            QVERIFY2(!cache.file(QString::fromLatin1(bad)), bad);
        QVERIFY(!cache.file(QString::fromStdString("identicon-" + pubkey + "-4.png")));
    }

    void followListsAreCleaned()
    {
        const std::string self = key('1');
        const std::string excluded = *defaultExclusionSet().begin();
        const std::string upper = "AB" + std::string(62, 'c');
        // Cleaning drops oneself, excluded keys, empty and non-hex entries and later duplicates,
        // and lowercases valid keys. The first occurrence keeps its place, so the result is
        // key('2') followed by the lowercased key.
        const std::vector<std::string> cleaned = cleanFollows(
            {key('2'), self, excluded, "", key('2'), upper, "nope"}, defaultExclusionSet(), self);
        QCOMPARE(cleaned, (std::vector<std::string>{key('2'), "ab" + std::string(62, 'c')}));
        QCOMPARE(defaultExclusionSet().size(), size_t(8));
    }

    void privateListRoundTrip()
    {
        const Bytes32 secret = nostr::generateSecretKey();
        const std::string self = nostr::getPublicKey(secret);
        // The private list is a kind 30000 event whose only tag is the fixed "d" value. The people
        // travel encrypted in the content.
        const nostr::EventTemplate list = privateListTemplate({key('2'), key('3')}, secret, self, 1234);
        QCOMPARE(list.kind, 30000);
        QCOMPARE(list.tags, (nostr::Tags{{"d", "vestrel-follows"}}));
        // The conversation key of one's own secret with one's own public key decrypts what was
        // encrypted to oneself.
        const Bytes32 conversation = nostr::nip44::getConversationKey(secret, self);
        QCOMPARE(readPrivateList(list.content, conversation, {}).value(),
                 (std::vector<std::string>{key('2'), key('3')}));
        // Only ["p", 64-hex] pairs count; what cannot be decrypted is no list at all.
        const std::string mixed =
            nostr::nip44::encrypt(R"([["p","AAAA)" + std::string(60, 'A') + R"("],["e",")" + key('4') +
                                      R"("],["p","short"],"x",["p",")" + key('5') + R"(","extra"]])",
                                  conversation);
        QCOMPARE(readPrivateList(mixed, conversation, {}).value(), (std::vector<std::string>{key('a')}));
        // Content that fails to decrypt, or that decrypts to something other than an array, yields
        // no list instead of an empty one.
        QVERIFY(!readPrivateList("not a payload", conversation, {}));
        const std::string object = nostr::nip44::encrypt(R"({"p":1})", conversation);
        QVERIFY(!readPrivateList(object, conversation, {}));
    }

    void trustDistances()
    {
        // Oneself R follows A, B and C; A lists X and Y, B lists X, C lists Z.
        const std::string r = key('0'), a = key('a'), b = key('b'), c = key('c');
        const std::string x = key('d'), y = key('e'), z = key('f');
        ContactGraph graph;
        graph.setRoot(r);
        // The root's list includes an excluded key and B's list names the root. Neither changes
        // the distances below: the excluded key ends up like any stranger, and the root stays at
        // 0.
        QVERIFY(graph.accept(r, {a, b, c, *defaultExclusionSet().begin()}, 10));
        QVERIFY(graph.accept(a, {x, y}, 10));
        QVERIFY(graph.accept(b, {x, r}, 10));
        QVERIFY(graph.accept(c, {z}, 10));
        graph.recompute();
        QCOMPARE(graph.distance(r), 0);
        QCOMPARE(graph.distance(a), 1);
        QCOMPARE(graph.distance(x), 2); // followed by two of the followed
        QCOMPARE(graph.distance(y), 3); // by one only
        QCOMPARE(graph.distance(z), 3);
        QCOMPARE(graph.distance(*defaultExclusionSet().begin()), 3);
        // Anyone not reached by the followed lists sits at 3, the same as keys listed by only one
        // followed person.
        QCOMPARE(graph.distance(randomKey()), 3);
        // Proof of work lifts a stranger until the next recompute.
        graph.raise(y);
        QCOMPARE(graph.distance(y), 2);
        graph.recompute();
        QCOMPARE(graph.distance(y), 3);
        // An older list of B is ignored; one of the same second replaces it.
        QVERIFY(!graph.acceptAndRecompute(b, {y}, 9));
        QCOMPARE(graph.distance(x), 2);
        QVERIFY(graph.acceptAndRecompute(b, {y}, 10));
        QCOMPARE(graph.distance(y), 2);
        // After the replacement B lists only Y, so Y is listed by A and B and rises to 2. X is now
        // listed only by A and falls to 3.
        QCOMPARE(graph.distance(x), 3);
    }

    void graphIsBounded()
    {
        // Any one list counts its first 5 000 keys.
        ContactGraph graph;
        graph.setRoot(key('0'));
        std::vector<std::string> many;
        // Makes 6000 distinct keys. "%064x" writes i + 1 as 64 lowercase hex digits, zero-padded,
        // for example 1 becomes 63 zeros followed by "1".
        for (int i = 0; i < 6000; ++i) {
            char hex[65];
            std::snprintf(hex, sizeof hex, "%064x", i + 1);
            many.push_back(hex);
        }
        graph.accept(key('a'), many, 1);
        // Only the first kMaxOutsideListKeys of A's 6000 keys are stored.
        QCOMPARE(graph.entries(), kMaxOutsideListKeys);
        // Past the total, the largest lists of others go first; one's own stays.
        ContactGraph small(defaultExclusionSet(), 100);
        small.setRoot(key('0'));
        // With a total cap of 100, the lists of 70 (own), 20 and 10 fill it exactly.
        small.accept(key('0'), std::vector<std::string>(many.begin(), many.begin() + 70), 1);
        small.accept(key('a'), std::vector<std::string>(many.begin(), many.begin() + 20), 1);
        small.accept(key('b'), std::vector<std::string>(many.begin(), many.begin() + 10), 1);
        QCOMPARE(small.entries(), size_t(100));
        // Adding 5 makes 105, over the cap. The largest list not owned by the root, A's 20, is
        // dropped: 105 − 20 = 85, and three lists remain (own, B and C).
        small.accept(key('c'), std::vector<std::string>(many.begin(), many.begin() + 5), 1);
        QCOMPARE(small.entries(), size_t(85)); // the list of 20 went
        QCOMPARE(small.lists(), size_t(3));
        QCOMPARE(small.ownContacts().size(), size_t(70));
    }

    void statusTexts_data()
    {
        QTest::addColumn<QString>("mood");
        QTest::addColumn<QString>("music");
        QTest::addColumn<QString>("shown");
        // With both parts present they are joined by " · ", and the music part is always prefixed
        // with the note emoji.
        QTest::newRow("both") << "En forme"
                              << "Artiste – titre"
                              << "En forme · 🎵 Artiste – titre";
        QTest::newRow("mood") << "En forme"
                              << ""
                              << "En forme";
        QTest::newRow("music") << ""
                               << "Artiste – titre"
                               << "🎵 Artiste – titre";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "";
    }
    void statusTexts()
    {
        QFETCH(QString, mood);
        QFETCH(QString, music);
        QFETCH(QString, shown);
        PersonStatus status;
        status.mood = mood.toStdString();
        status.music = music.toStdString();
        QCOMPARE(QString::fromStdString(statusDisplayText(status)), shown);
    }

    void statusTextsAreCleaned()
    {
        // Runs of whitespace, tabs, newlines and control characters each become one space, and the
        // ends are trimmed.
        QCOMPARE(cleanStatusText("  au\tboulot\n\n  ce\x01soir  "), std::string("au boulot ce soir"));
        const std::string long_ = std::string(70, 'a') + " " + std::string(20, 'b');
        // 70 + 1 + 20 = 91 characters are cut to 80.
        QCOMPARE(QString::fromStdString(cleanStatusText(long_)).size(), 80);
        std::string emoji;
        for (int i = 0; i < 90; ++i)
            emoji += "🎵";
        // The cap counts code points rather than UTF-16 units: 90 emoji become 80, as toUcs4
        // shows.
        QCOMPARE(QString::fromStdString(cleanStatusText(emoji)).toUcs4().size(), 80);
    }

    void communityLists_data()
    {
        QTest::addColumn<QString>("d");
        QTest::addColumn<bool>("networkTags");
        QTest::addColumn<QStringList>("packs");
        QTest::addColumn<bool>("contributes");
        const QStringList picked = {"actu", "tech"};
        // A "d" that contains a picked pack id, here "actu" inside "actu2025", makes the list
        // count.
        QTest::newRow("d holds a picked pack") << "actu2025" << true << picked << true;
        QTest::newRow("empty d always") << "" << true << picked << true;
        QTest::newRow("d of another pack") << "humour" << true << picked << false;
        // The private list's and the hand-off's "d" values never contribute, even when no pack is
        // picked.
        QTest::newRow("private list never") << "vestrel-follows" << true << QStringList() << false;
        QTest::newRow("hand-off never") << "vestrel-follows-handoff" << true << QStringList() << false;
        QTest::newRow("no pack picked: any d") << "humour" << true << QStringList() << true;
        QTest::newRow("without the network tags") << "actu" << false << picked << false;
    }
    void communityLists()
    {
        QFETCH(QString, d);
        QFETCH(bool, networkTags);
        QFETCH(QStringList, packs);
        QFETCH(bool, contributes);
        const std::string person = randomKey();
        const std::string excluded = *defaultExclusionSet().begin();
        std::vector<std::string> picked;
        for (const QString &pack : packs)
            picked.push_back(pack.toStdString());
        // The person appears twice and the excluded key once, yet only one copy of the person is
        // expected. Picking drops duplicates and excluded keys.
        const auto list = communityList(d.toStdString(), networkTags, {person, excluded, person});
        const std::vector<std::string> found = pickCommunityFollows({list}, picked);
        QCOMPARE(found, contributes ? std::vector<std::string>{person} : std::vector<std::string>{});
    }

    void packsAgreeWithThePage()
    {
        QFile page(QStringLiteral(VESTREL_SOURCE_DIR "/client/ui/src/screens/packs.ts"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        // Captures everything between the brackets of the page's PACKS array. This assumes the
        // array holds no ']' and sits on the text as written.
        const QRegularExpression line(QStringLiteral("PACKS = \\[([^\\]]*)\\]"));
        const QString listed = line.match(QString::fromUtf8(page.readAll())).captured(1);
        QStringList ids;
        // Each comma-separated entry is trimmed and unquoted, so the ids and their order must
        // match kTopicPacks exactly.
        for (const QString &part : listed.split(QLatin1Char(',')))
            ids << part.trimmed().remove(QLatin1Char('"'));
        QStringList core;
        for (const TopicPack &pack : kTopicPacks)
            core << QString::fromLatin1(pack.id);
        QCOMPARE(ids, core);
    }

    void profilePictures_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QString>("mime");
        // A smooth gradient compresses well and stays within the WebP size limit. Random noise
        // compresses badly, so its encoding falls back to JPEG.
        QImage smooth(400, 300, QImage::Format_RGB32);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                smooth.setPixel(x, y, qRgb(x * 255 / 400, y * 255 / 300, 128));
        QImage noise(300, 500, QImage::Format_RGB32);
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 300; ++x)
                noise.setPixel(x, y, QRandomGenerator::global()->generate());
        QTest::newRow("a smooth photo stays WebP") << smooth << "data:image/webp;base64,";
        QTest::newRow("a heavy one becomes JPEG") << noise << "data:image/jpeg;base64,";
    }
    void profilePictures()
    {
        QFETCH(QImage, image);
        QFETCH(QString, mime);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        const std::string url = encodeProfilePicture(png);
        QVERIFY2(QString::fromStdString(url).startsWith(mime), url.substr(0, 30).c_str());
        // The data URL limit is asserted only for the WebP row.
        if (mime.contains(QLatin1String("webp")))
            QVERIFY(url.size() <= kPictureDataUrlLimit);
        // Both inputs, 400×300 and 300×500, come out at 160×160, so the encoder produces a square
        // of that size whatever the source proportions.
        QCOMPARE(decode(url).size(), QSize(160, 160));
        // Bytes that do not decode as an image give an empty string.
        QVERIFY(encodeProfilePicture("not an image").empty());
    }

    void profileFieldsAreCleanedAndCut_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept");
        QTest::newRow("plain") << "Zoé"
                               << "Zoé";
        // Only the direction controls are removed; the characters keep their stored order, so the
        // text reads "eoZ" and is not reversed.
        QTest::newRow("direction override") << QString::fromUtf8("\u202EeoZ\u202C") << "eoZ";
        QTest::newRow("direction isolates and marks")
            << QString::fromUtf8("\u2067Zo\u200Fé\u2069\u200E") << "Zoé";
        QTest::newRow("zero-width space and joiner between letters")
            << QString::fromUtf8("Z\u200Bo\u200Dé\uFEFF\u2060") << "Zoé";
        // A joiner between two emoji is kept, while one between letters is removed, as the row
        // above shows.
        QTest::newRow("joiner inside an emoji sequence kept")
            << QString::fromUtf8("👩\u200D💻 Zoé") << QString::fromUtf8("👩\u200D💻 Zoé");
        QTest::newRow("soft hyphen and Hangul filler") << QString::fromUtf8("Zo\u00ADé\u3164") << "Zoé";
        QTest::newRow("controls and line breaks become one space")
            << QString::fromUtf8("  Zoé\n\t\x01 Martin\u2028 ") << "Zoé Martin";
        // 70 copies of é are cut to 64.
        QTest::newRow("cut to 64 characters") << QString(70, QChar(0x00E9)) << QString(64, QChar(0x00E9));
    }
    void profileFieldsAreCleanedAndCut()
    {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        nostr::EventTemplate t;
        t.kind = 0;
        t.created_at = 1'700'000'000;
        // The same text goes into all four fields so that one row checks the cleaning of each. The
        // event is then signed by a fresh key and parsed back.
        t.content = nlohmann::json{{"name", given.toStdString()},
                                   {"display_name", given.toStdString()},
                                   {"about", given.toStdString()},
                                   {"nip05", given.toStdString()}}
                        .dump();
        const store::ProfileRecord row =
            profileFromEvent(nostr::finalizeEvent(t, nostr::generateSecretKey()), 3);
        QCOMPARE(QString::fromStdString(row.name), kept);
        QCOMPARE(QString::fromStdString(row.display_name), kept);
        // Addresses are cut later (at 256 characters).
        if (given.size() < 70)
            QCOMPARE(QString::fromStdString(row.nip05), kept);
    }

    void profileTextsAreBounded()
    {
        nostr::EventTemplate t;
        t.kind = 0;
        t.created_at = 1'700'000'000;
        // The about text has four newlines in a row, a right-to-left override and 5000 filler
        // characters, to test line collapsing, control removal and the length cap together.
        t.content =
            nlohmann::json{{"about", "première ligne\n\n\n\nseconde\u202E ligne " + std::string(5000, 'x')}}
                .dump();
        const Bytes32 secret = nostr::generateSecretKey();
        const store::ProfileRecord row = profileFromEvent(nostr::finalizeEvent(t, secret), 3);
        // The cap is counted in code points, through toUcs4.
        QCOMPARE(QString::fromStdString(row.about).toUcs4().size(), qsizetype(kMaxProfileAboutChars));
        // The four newlines become two, so at most one blank line remains, and the override is
        // gone.
        QVERIFY(QString::fromStdString(row.about).startsWith("première ligne\n\nseconde ligne x"));
        // A content of megabytes is not read at all.
        t.content = nlohmann::json{{"name", std::string(1'500'000, 'a')}}.dump();
        const store::ProfileRecord huge = profileFromEvent(nostr::finalizeEvent(t, secret), 3);
        QVERIFY(huge.name.empty());
    }

    void pictureAddresses_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("shown");
        // Accepted addresses are http or https with any letter case in the scheme, a "//"
        // authority and a public host, or data URLs of an image type.
        QTest::newRow("https") << "https://images.example.org/zoe.jpg" << true;
        QTest::newRow("http, upper-case scheme") << "HTTP://images.example.org/zoe.jpg" << true;
        QTest::newRow("public address") << "https://93.184.216.34/zoe.jpg" << true;
        QTest::newRow("image data URL") << "data:image/webp;base64,UklGRg==" << true;
        QTest::newRow("other data URL") << "data:text/html;base64,PGI+" << false;
        QTest::newRow("a scheme that starts with http") << "httpx://images.example.org/zoe.jpg" << false;
        QTest::newRow("http followed by a path") << "http:/etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // Loopback is refused in its dotted, shortened and single-number forms, as are the
        // unspecified, private, link-local and IPv6 local ranges below.
        QTest::newRow("loopback") << "http://127.0.0.1:8080/x.png" << false;
        QTest::newRow("short loopback") << "http://127.1/x.png" << false;
        QTest::newRow("loopback as one number") << "http://2130706433/x.png" << false;
        QTest::newRow("unspecified") << "http://0.0.0.0/x.png" << false;
        QTest::newRow("private 10/8") << "http://10.1.2.3/x.png" << false;
        QTest::newRow("private 192.168/16") << "https://192.168.1.1/x.png" << false;
        QTest::newRow("private 172.16/12") << "https://172.20.0.1/x.png" << false;
        QTest::newRow("link-local") << "http://169.254.169.254/latest" << false;
        QTest::newRow("IPv6 loopback") << "http://[::1]/x.png" << false;
        QTest::newRow("IPv6 mapped loopback") << "http://[::ffff:127.0.0.1]/x.png" << false;
        QTest::newRow("IPv6 unique local") << "http://[fd00::1]/x.png" << false;
        // Host names without a dot, "localhost" and ".local" names are refused, as are user
        // credentials in the address.
        QTest::newRow("localhost") << "http://localhost/x.png" << false;
        QTest::newRow("local name") << "http://printer.local/x.png" << false;
        QTest::newRow("bare name") << "http://router/x.png" << false;
        QTest::newRow("credentials") << "https://user:pw@images.example.org/x.png" << false;
        // A double quote anywhere in the address rejects it.
        QTest::newRow("quote inside") << "https://images.example.org/x.png\"onerror=\"" << false;
        QTest::newRow("empty") << "" << false;
    }
    void pictureAddresses()
    {
        QFETCH(QString, picture);
        QFETCH(bool, shown);
        QCOMPARE(isShowablePicture(picture.toStdString()), shown);
    }

    void pictureSourcesAreChecked()
    {
        QTemporaryDir dir;
        const QString picked = dir.filePath(QStringLiteral("photo.png"));
        const QString other = dir.filePath(QStringLiteral("other.png"));
        // The two files are identical images, so a difference in acceptance can come only from
        // which path was remembered.
        QImage(20, 20, QImage::Format_RGB32).save(picked);
        QImage(20, 20, QImage::Format_RGB32).save(other);
        PickedFiles files;
        files.remember(picked);
        // A file path is read only after PickedFiles has remembered it.
        QVERIFY(readPictureSource(picked.toStdString(), files));
        // Only what the user chose; never a folder or a file the page names on its own.
        QVERIFY(!readPictureSource(other.toStdString(), files));
        QVERIFY(!readPictureSource(dir.path().toStdString(), files));
        files.remember(dir.path());
        // A folder is refused even after it was remembered.
        QVERIFY(!readPictureSource(dir.path().toStdString(), files));
        QVERIFY(readPictureSource("data:image/png;base64,iVBORw0KGgo=", files));
        QVERIFY(!readPictureSource("data:text/html;base64,PGI+", files));
        // Image data URLs must be base64 and must decode; malformed base64 and a non-base64 form
        // are both refused.
        QVERIFY(!readPictureSource("data:image/png;base64,@@@", files));
        QVERIFY(!readPictureSource("data:image/png,plain", files));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, so the image encoding and decoding
// here need no display.
QTEST_GUILESS_MAIN(TestPeopleRules)
#include "test_people_rules.moc"
