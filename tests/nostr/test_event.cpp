/*
 * Exercises the Nostr event layer: BIP-340 signing and verification against a CSV of vectors,
 * event id hashing over text that needs JSON escaping, the JSON round trip, the cached verified
 * flag, refusal of malformed records, key generation, kind classes and network tags. Most slots
 * build an Event by hand or through finalizeEvent, pass it through eventToJsonText and
 * eventFromJsonText, then compare ids or verification results. Each data-driven slot pairs a
 * *_data method that adds rows with a body that QFETCHes the same columns by name, as Qt Test
 * requires.
 */
#include "client/common/hex.h"
#include "client/nostr/event.h"
#include "client/nostr/keys.h"
#include "client/nostr/kinds.h"
#include "client/nostr/network_tags.h"

#include <QFile>
#include <QTest>

using namespace vestrel;
using namespace vestrel::nostr;

namespace {
// Dereferences the optional from fromHex32 without checking it, so callers must pass exactly 64
// valid hex digits.
Bytes32 secretFromHex(const char *hex)
{
    return *fromHex32(hex);
}

const char *kAlicePub = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
} // namespace

class TestEvent : public QObject {
    Q_OBJECT

private slots:
    void bip340Vectors();
    void eventIdEscaping_data();
    void eventIdEscaping();
    void signedEventVerifiesAndIsCached();
    void tamperedEventFailsAndStaysCached();
    void malformedRecordsAreRefused_data();
    void malformedRecordsAreRefused();
    void generatedKeysAreValid();
    void kindClasses_data();
    void kindClasses();
    void networkTags();
    void networkMembership_data();
    void networkMembership();
};

void TestEvent::bip340Vectors()
{
    // VESTREL_VECTORS_DIR is a string macro pasted next to the literal, so the path is fixed when
    // the test is built.
    QFile f(QStringLiteral(VESTREL_VECTORS_DIR "/bip340-test-vectors.csv"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Skips the header row; columns are then read by position: c[0] row index, c[1] secret key,
    // c[2] public key, c[3] aux value, c[4] message, c[5] signature, c[6] expected result.
    f.readLine(); // header
    int rows = 0;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        // Blank lines, such as one left by a trailing newline, are skipped and not counted in
        // rows.
        if (line.isEmpty())
            continue;
        const QStringList c = line.split(',');
        QVERIFY2(c.size() >= 7, qPrintable(line));
        const auto lower = [](const QString &s) { return s.toLower().toStdString(); };
        // Hex is lowered before decoding and expected strings are compared lower-case, so
        // upper-case digits in the file still match.
        const Bytes message = *fromHex(lower(c[4]));
        const Bytes sig = *fromHex(lower(c[5]));
        const bool expected = c[6] == "TRUE";
        const auto pub = fromHex32(lower(c[2]));
        // A public key that does not decode to 32 bytes counts as invalid without calling
        // verifySchnorr, so such a row passes only if it expects FALSE.
        const bool valid = pub && verifySchnorr(message, sig.data(), *pub);
        QVERIFY2(valid == expected, qPrintable("row " + c[0]));
        // Rows that carry a secret key also check key derivation and signing: signSchnorr given
        // the row's aux value from c[3] must reproduce the listed signature exactly.
        if (!c[1].isEmpty()) {
            const Bytes32 sec = *fromHex32(lower(c[1]));
            QCOMPARE(QString::fromStdString(getPublicKey(sec)), c[2].toLower());
            QCOMPARE(QString::fromStdString(signSchnorr(message, sec, *fromHex32(lower(c[3])))), c[5].toLower());
        }
        ++rows;
    }
    // Stops an empty or header-only file from passing with no rows checked.
    QVERIFY(rows > 0);
}

void TestEvent::eventIdEscaping_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("id");
    // Expected ids computed independently from the NIP-01 serialisation rules.
    QTest::newRow("quotes") << QByteArray("say \"hi\"")
                            << "2d476d16cc44268c430847391ec3f0e697cb5e927aeac56c753e9dcded212205";
    QTest::newRow("backslashes") << QByteArray("a\\b\\\\c")
                                 << "7f15f4b7b105afc6ca658c1fff7879530e2761f22d9ad4e526cd3f460140881b";
    // The explicit length of 10 keeps the leading NUL byte, which would otherwise end the C string
    // at once and leave the content empty.
    QTest::newRow("control characters") << QByteArray("\x00\x01\x08\t\n\x0b\x0c\r\x1f\x7f", 10)
                                        << "27d2ec5681a1aea3e2e26b27994ac4db83b8f1d44a33b8d2a07359c77ca3d0cd";
    QTest::newRow("non-ascii") << QByteArray("é à ü ß 中文 العربية")
                               << "01a53214907a0fc256163ef1bacff727cd0eeddd20b06458eb5e8c2bf873ccac";
    QTest::newRow("emoji") << QByteArray("😀👍🏽❤️")
                           << "e6a9af3b14b5e9b440ae77befe26748b2758c9562d90d59db0874f904fb052b3";
    // The literal stores U+2028 and U+2029 as their UTF-8 bytes, so the row pins the id for these
    // characters as raw content.
    QTest::newRow("line separators") << QByteArray("a\u2028b\u2029c")
                                     << "02c9248befe09a445851f6d96fee5b15018901089e478c46ab2e1ea01c2d0e47";
}

void TestEvent::eventIdEscaping()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, id);
    Event e;
    e.pubkey = kAlicePub;
    e.created_at = 1700000000;
    e.kind = 1;
    // Tag values hold a quote and a newline, so escaping is checked in the tags array as well as
    // in content; pubkey, time and kind stay fixed so rows differ only by content.
    e.tags = {{"t", "x\"y"}, {"e", "\n"}};
    e.content = content.toStdString();
    QCOMPARE(QString::fromStdString(getEventHash(e)), id);
    // The JSON form parses back to the same record.
    auto back = eventFromJsonText(eventToJsonText(e));
    QVERIFY(back);
    QCOMPARE(back->content, e.content);
    // Hashing the parsed copy again shows that parsing undoes the escaping exactly; any lost or
    // added byte would change the id.
    QCOMPARE(QString::fromStdString(getEventHash(*back)), id);
}

void TestEvent::signedEventVerifiesAndIsCached()
{
    const Bytes32 sec = secretFromHex("0000000000000000000000000000000000000000000000000000000000000003");
    // The template fields are kind, tags, content and an optional created_at; finalizeEvent fills
    // pubkey, id and sig from the secret key, as the checks below confirm.
    const Event e = finalizeEvent({1, {{"t", "vestrel"}}, "bonjour", 1700000000}, sec);
    QCOMPARE(e.pubkey, getPublicKey(sec));
    QCOMPARE(e.id, getEventHash(e));
    // 128 hex digits encode the 64-byte Schnorr signature.
    QCOMPARE(e.sig.size(), size_t(128));
    QVERIFY(e.verified.value_or(false));
    // A copy received from the network carries no flag and verifies on its own.
    auto received = eventFromJsonText(eventToJsonText(e));
    // The verified optional is not carried in JSON, so a parsed event starts unset and verifyEvent
    // fills it in.
    QVERIFY(received && !received->verified);
    QVERIFY(verifyEvent(*received));
    QVERIFY(received->verified.value_or(false));
}

void TestEvent::tamperedEventFailsAndStaysCached()
{
    const Bytes32 sec = secretFromHex("b7e200be023d6c97e7e8f602a621915d455948d5b475ab4191cd9ebb7bc7374a");
    auto received = eventFromJsonText(eventToJsonText(finalizeEvent({1, {}, "original", std::nullopt}, sec)));
    QVERIFY(received);
    // id and sig stay as signed, so the id no longer matches the hash of the changed content.
    received->content = "altered";
    QVERIFY(!verifyEvent(*received));
    // A failure is cached as false, not left unset.
    QCOMPARE(received->verified, std::optional<bool>(false));
    // The cached answer wins even if the record is put back.
    received->content = "original";
    QVERIFY(!verifyEvent(*received));
    // A bad signature on an honest id fails too.
    auto forged = eventFromJsonText(eventToJsonText(finalizeEvent({1, {}, "x", std::nullopt}, sec)));
    // Changes one hex digit inside the signature while the id stays correct, so only the signature
    // check can fail; the ternary makes sure the digit actually changes.
    forged->sig[10] = forged->sig[10] == '0' ? '1' : '0';
    QVERIFY(!verifyEvent(*forged));
}

void TestEvent::malformedRecordsAreRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("parses");
    const QByteArray pub = kAlicePub;
    // The second column says whether eventFromJsonText accepts the text; these first two rows have
    // the right shape but a pubkey that is not lower-case 64-digit hex, so they must be caught
    // after parsing.
    QTest::newRow("upper-case pubkey") << "{\"pubkey\":\"" + pub.toUpper() + "\",\"created_at\":1,\"kind\":1,\"tags\":[],\"content\":\"\"}" << true;
    QTest::newRow("short pubkey") << QByteArray("{\"pubkey\":\"abc\",\"created_at\":1,\"kind\":1,\"tags\":[],\"content\":\"\"}") << true;
    // Rows marked false are refused at parse time: a wrong JSON type, a missing content field, or
    // a top-level value that is not an object.
    QTest::newRow("kind as text") << "{\"pubkey\":\"" + pub + "\",\"created_at\":1,\"kind\":\"1\",\"tags\":[],\"content\":\"\"}" << false;
    QTest::newRow("tag not a list") << "{\"pubkey\":\"" + pub + "\",\"created_at\":1,\"kind\":1,\"tags\":[\"t\"],\"content\":\"\"}" << false;
    QTest::newRow("tag item number") << "{\"pubkey\":\"" + pub + "\",\"created_at\":1,\"kind\":1,\"tags\":[[\"t\",1]],\"content\":\"\"}" << false;
    QTest::newRow("content missing") << "{\"pubkey\":\"" + pub + "\",\"created_at\":1,\"kind\":1,\"tags\":[]}" << false;
    QTest::newRow("not an object") << QByteArray("[1,2]") << false;
}

void TestEvent::malformedRecordsAreRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, parses);
    auto e = eventFromJsonText(json.toStdString());
    QCOMPARE(bool(e), parses);
    if (e) {
        // A record that parsed but is malformed must fail at every later step: isWellFormed,
        // serializeEvent throwing invalid_argument with the kMalformedEventError text, and
        // verifyEvent.
        QVERIFY(!isWellFormed(*e));
        try {
            serializeEvent(*e);
            QFAIL("serialised a malformed record");
        } catch (const std::invalid_argument &err) {
            QCOMPARE(QString(err.what()), QString(kMalformedEventError));
        }
        QVERIFY(!verifyEvent(*e));
    }
}

void TestEvent::generatedKeysAreValid()
{
    Bytes32 previous{};
    for (int i = 0; i < 50; ++i) {
        const Bytes32 sec = generateSecretKey();
        QVERIFY(isValidSecretKey(sec));
        // Each key is compared only with the one generated just before it, not with all 50.
        QVERIFY(sec != previous);
        QVERIFY(isHex64(getPublicKey(sec)));
        previous = sec;
    }
}

void TestEvent::kindClasses_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("cls");
    // The rows probe range edges: 0 and 3 are replaceable, 1, 1059 and 9999 regular, 10002 and
    // 19999 replaceable, 21410 and 29999 ephemeral, 30078 and 39999 parameterized, and 40000 and
    // -1 unknown.
    QTest::newRow("profile") << 0 << "replaceable";
    QTest::newRow("note") << 1 << "regular";
    QTest::newRow("contacts") << 3 << "replaceable";
    QTest::newRow("gift wrap") << 1059 << "regular";
    QTest::newRow("9999") << 9999 << "regular";
    QTest::newRow("relay list") << 10002 << "replaceable";
    QTest::newRow("19999") << 19999 << "replaceable";
    QTest::newRow("signal rumor") << 21410 << "ephemeral";
    QTest::newRow("29999") << 29999 << "ephemeral";
    QTest::newRow("app data") << 30078 << "parameterized";
    QTest::newRow("39999") << 39999 << "parameterized";
    QTest::newRow("40000") << 40000 << "unknown";
    QTest::newRow("negative") << -1 << "unknown";
}

void TestEvent::kindClasses()
{
    QFETCH(int, kind);
    QFETCH(QString, cls);
    QCOMPARE(QString::fromStdString(classifyKind(kind)), cls);
    // The bools add up as ints; a known class must make exactly one predicate true and an unknown
    // kind none, so the predicates agree with classifyKind and never overlap.
    const int matches = isRegularKind(kind) + isReplaceableKind(kind) + isEphemeralKind(kind) + isAddressableKind(kind);
    QCOMPARE(matches, cls == "unknown" ? 0 : 1);
}

void TestEvent::networkTags()
{
    const Tags plain = withNetworkTags({{"e", "abc"}});
    // withNetworkTags puts the t tag first, keeps the given tags in their order, then appends net
    // and client.
    QCOMPARE(plain, (Tags{{"t", "vestrel"}, {"e", "abc"}, {"net", "vestrel-v1"}, {"client", "VESTREL"}}));
    // Tags already present are not repeated.
    QCOMPARE(withNetworkTags(plain), plain);
}

void TestEvent::networkMembership_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<bool>("member");
    // Each string is "name:value" and becomes a two-item tag in networkMembership.
    QTest::newRow("vestrel with topic") << QStringList{"client:VESTREL", "t:vestrel"} << true;
    QTest::newRow("vestrel with net") << QStringList{"client:VESTREL", "net:vestrel-v1"} << true;
    // A client tag alone does not make a member; the rule for that client also needs its topic or
    // net tag.
    QTest::newRow("vestrel bare") << QStringList{"client:VESTREL"} << false;
    QTest::newRow("durnovell") << QStringList{"client:DURNOVELL", "net:durnovnet-v1"} << true;
    QTest::newRow("osmire domain") << QStringList{"client:OSMIRE", "t:osmire.net"} << true;
    QTest::newRow("osmire other topic") << QStringList{"client:OSMIRE", "t:vestrel"} << false;
    // Only the first client tag picks the rule: VESTREL comes first and has neither its topic nor
    // its net tag, so the DURNOVELL net tag does not count.
    QTest::newRow("first rule decides") << QStringList{"client:VESTREL", "client:DURNOVELL", "net:durnovnet-v1"} << false;
    // With no client tag the event is never a member, even with matching t and net tags.
    QTest::newRow("no client") << QStringList{"t:vestrel", "net:vestrel-v1"} << false;
}

void TestEvent::networkMembership()
{
    QFETCH(QStringList, tags);
    QFETCH(bool, member);
    Event e;
    for (const QString &t : tags) {
        // Every row holds exactly one colon per entry, so parts[0] is the tag name and parts[1]
        // its value.
        const auto parts = t.split(':');
        e.tags.push_back({parts[0].toStdString(), parts[1].toStdString()});
    }
    QCOMPARE(isNetworkEvent(e), member);
}

// QTEST_APPLESS_MAIN creates no application object, which is enough since no slot here needs an
// event loop.
QTEST_APPLESS_MAIN(TestEvent)
#include "test_event.moc"
