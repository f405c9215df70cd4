// The command line end to end: `rumor` builds, `wrap` wraps, `open` opens to the same class and
// conversation, for the recipient and for the sender's own copy.
#include "messaging_fixtures.h"

#include "support/cli_runner.h"

#include "client/common/hex.h"

#include <QTest>

using namespace vestrel;
using nlohmann::json;

namespace {

// Runs the command-line tool end to end through test::runCli. roundTrip pipes a JSON payload into
// `rumor` under Alice's secret, wraps each printed rumor with `wrap` (to Bob, or to Bob and Carol
// with --group), then opens the first wrap with Bob's secret and the last with Alice's. It checks
// that both sides see the same class type and rumor id, the right peer and the right "mine" flag.
// badInput and openDropsWhatItCannotRead cover how `rumor` refuses bad payloads and how `open`
// reports lines it cannot read; hexOf and jsonLines turn keys into arguments and line-per-record
// output into JSON values.
QString hexOf(const Bytes32 &b)
{
    return QString::fromStdString(toHex(b));
}

// Blank or whitespace-only lines, such as the one after the final newline, are skipped; a
// malformed line makes json::parse throw, which fails the test instead of being ignored.
std::vector<json> jsonLines(const QByteArray &out)
{
    std::vector<json> lines;
    for (const auto &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            lines.push_back(json::parse(line.toStdString()));
    return lines;
}

} // namespace

class TestPayloadCli : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void badInput_data();
    void badInput();
    void openDropsWhatItCannotRead();
};

// "rumors" is how many lines `rumor` must print for the payload, "kind" the kind each of them must
// carry, and "type" the class type `open` must report for it.
void TestPayloadCli::roundTrip_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("group");
    QTest::addColumn<int>("rumors");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("type");

    QTest::newRow("text") << R"({"type":"text","text":"Salut","ttl":60,"to":"@B"})" << false << 1 << 14
                          << "text";
    // The two reaction rows differ only in "encoding": legacy expects kind 14 and native kind 7,
    // yet `open` reports both as "reaction".
    QTest::newRow("legacy reaction")
        << R"({"type":"react","id":"@E1","emoji":"🔥","to":"@B","encoding":"legacy"})" << false << 1 << 14
        << "reaction";
    QTest::newRow("native reaction")
        << R"({"type":"react","id":"@E1","emoji":"🔥","to":"@B","encoding":"native"})" << false << 1 << 7
        << "reaction";
    QTest::newRow("effect") << R"({"type":"effect","fx":"kiss","to":"@B"})" << false << 1 << 14 << "effect";
    QTest::newRow("call end") << R"({"type":"call-end","callId":"@K","reason":"hangup","to":"@B"})" << false
                              << 1 << 21423 << "call-end";
    QTest::newRow("group text")
        << R"({"type":"text","text":"Coucou","to":["@B","@C"],"gid":"@G","name":"Les amis","topic":"ciné"})"
        << true << 1 << 14 << "text";
    QTest::newRow("group control")
        << R"({"type":"group-control","control":{"action":"create-topic","gid":"@G","topic":"ciné"},"to":["@B","@C"]})"
        << true << 1 << 21417 << "group-control";
    // Each id is its index in hex, left-padded with zeros to 64 characters; for example, i = 26
    // gives 62 zeros followed by "1a". A comma goes before every id except the first.
    QString ids;
    for (int i = 0; i < 50; ++i)
        ids +=
            QStringLiteral("%1\"%2\"").arg(i ? "," : "").arg(QString::number(i, 16).rightJustified(64, '0'));
    // With at most 40 targets per receipt (checked below), 50 ids must come out of `rumor` as two
    // rumors.
    QTest::newRow("seen for 50 messages")
        << QStringLiteral(R"({"type":"seen","ids":[%1],"to":"@B"})").arg(ids) << false << 2 << 21410
        << "seen";
}

// Every rumor gets its own `wrap` and two `open` runs, so each row checks the recipient's view and
// the sender's view of the same rumor.
void TestPayloadCli::roundTrip()
{
    QFETCH(QString, payload);
    QFETCH(bool, group);
    QFETCH(int, rumors);
    QFETCH(int, kind);
    QFETCH(QString, type);
    const QString alice = hexOf(test::aliceSec());
    const QString bob = hexOf(test::bobSec());

    const auto built =
        test::runCli({"rumor", "--sec", alice}, QByteArray::fromStdString(test::expand(payload)));
    QVERIFY2(built.exitCode == 0, built.err.constData());
    const auto rumorLines = jsonLines(built.out);
    QCOMPARE(int(rumorLines.size()), rumors);

    // Sums the targets over all receipt rumors of a "seen" row, so the total can be checked after
    // the loop.
    size_t targets = 0;
    for (const auto &rumor : rumorLines) {
        QCOMPARE(rumor.at("kind").get<int>(), kind);
        QCOMPARE(rumor.at("pubkey").get<std::string>(), test::alicePub());
        QVERIFY(!rumor.contains("sig"));
        // For a group the recipients go to --to as one comma-joined argument.
        const QString to =
            QString::fromStdString(group ? test::bobPub() + "," + test::carolPub() : test::bobPub());
        QStringList wrapArgs{"wrap", "--sec", alice, "--to", to};
        if (group)
            wrapArgs << "--group";
        const auto wrapped = test::runCli(wrapArgs, QByteArray::fromStdString(rumor.dump()));
        QVERIFY2(wrapped.exitCode == 0, wrapped.err.constData());
        const auto wraps = wrapped.out.trimmed().split('\n');
        // Needs at least two lines: one wrap per recipient and the sender's own copy.
        QVERIFY(wraps.size() >= 2);

        // Bob's wrap comes first; the sender's own copy last.
        const auto atBob = test::runCli({"open", "--sec", bob}, wraps.first());
        QVERIFY2(atBob.exitCode == 0, atBob.err.constData());
        const auto b = json::parse(atBob.out.toStdString());
        // The last line is Alice's own copy, so opening it with her secret gives the sender's side
        // of the conversation.
        const auto atAlice = test::runCli({"open", "--sec", alice}, wraps.last());
        const auto a = json::parse(atAlice.out.toStdString());

        // A group conversation is named "g:" followed by the group id, for both sides. In a direct
        // conversation, Bob sees Alice's key as the peer and Alice sees Bob's.
        const std::string expectedPeer = group ? "g:" + test::fixtureValue("G") : test::alicePub();
        QCOMPARE(b.at("cls").at("type").get<std::string>(), type.toStdString());
        QCOMPARE(b.at("peer").get<std::string>(), expectedPeer);
        QCOMPARE(b.at("mine").get<bool>(), false);
        QCOMPARE(b.at("vestrel").get<bool>(), true);
        // The opened rumor has the same id as the one `rumor` printed, so wrapping and opening
        // left it unchanged.
        QCOMPARE(b.at("rumor").at("id").get<std::string>(), rumor.at("id").get<std::string>());
        QCOMPARE(a.at("cls").at("type").get<std::string>(), type.toStdString());
        QCOMPARE(a.at("peer").get<std::string>(), group ? expectedPeer : test::bobPub());
        QCOMPARE(a.at("mine").get<bool>(), true);
        if (type == "seen") {
            QVERIFY(b.at("cls").at("targets").size() <= 40);
            targets += b.at("cls").at("targets").size();
        }
    }
    // Across the two receipts the counts must add up to exactly 50, so no id is lost or repeated
    // by the split.
    if (type == "seen")
        QCOMPARE(targets, size_t(50)); // every message gets its receipt
}

// Every row here is a payload that `rumor` must refuse, from text that is not JSON to a reaction
// with an empty emoji.
void TestPayloadCli::badInput_data()
{
    QTest::addColumn<QString>("payload");
    QTest::newRow("not JSON") << "{type";
    QTest::newRow("no recipient") << R"({"type":"text","text":"x"})";
    QTest::newRow("recipient not a key") << R"({"type":"text","text":"x","to":"bob"})";
    QTest::newRow("group without gid") << R"({"type":"text","text":"x","to":["@B","@C"]})";
    QTest::newRow("unknown encoding") << R"({"type":"typing","to":"@B","encoding":"morse"})";
    QTest::newRow("bad payload") << R"({"type":"react","id":"@E1","emoji":"","to":"@B"})";
}

// A refusal means exit code 2, nothing on stdout and a message on stderr, so nothing downstream
// receives a half-built rumor.
void TestPayloadCli::badInput()
{
    QFETCH(QString, payload);
    const auto r = test::runCli({"rumor", "--sec", hexOf(test::aliceSec())},
                                QByteArray::fromStdString(test::expand(payload)));
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY(!r.err.isEmpty());
}

void TestPayloadCli::openDropsWhatItCannotRead()
{
    const QString bob = hexOf(test::bobSec());
    // Shaped like a signed event with kind 1059, but its content "zz" cannot be decrypted. The
    // second input line is not an event at all.
    const QByteArray notAWrap =
        R"({"id":"00","pubkey":"x","created_at":1,"kind":1059,"tags":[],"content":"zz","sig":"00"})";
    const auto r = test::runCli({"open", "--sec", bob}, notAWrap + "\n" + R"({"kind":"what"})" + "\n");
    // Unreadable input does not fail `open`: it exits 0 and keeps reading the rest of the stream.
    QCOMPARE(r.exitCode, 0);
    const auto lines = jsonLines(r.out);
    // There is one output line per input line, each exactly {"dropped":true}, so results still
    // line up with their inputs.
    QCOMPARE(lines.size(), size_t(2));
    for (const auto &line : lines)
        QCOMPARE(line.dump(), std::string(R"({"dropped":true})"));
}

QTEST_MAIN(TestPayloadCli)
#include "test_payload_cli.moc"
