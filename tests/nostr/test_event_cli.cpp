/*
 * Runs the command-line tool as a separate process and checks its JSON output, exit codes and
 * error text. One round trip chains keygen, pubkey, sign, verify, event-id, nip19, normalize-url
 * and relay-acceptable, feeding values from one command into the next. runCli takes arguments and
 * optional standard input and returns the exit code with captured stdout and stderr. The
 * line-by-line test instead starts the binary itself at VESTREL_CLI_PATH through QProcess, so it
 * can write one event and read its answer before writing the next.
 */
#include "support/cli_runner.h"

#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

using vestrel::test::runCli;
using json = nlohmann::json;

class TestEventCli : public QObject {
    Q_OBJECT

private slots:
    void keygenSignVerify();
    void verifyStreamsManyLines();
    void verifyAnswersEachLineAsItArrives();
    void badInputExitsWithError_data();
    void badInputExitsWithError();
};

void TestEventCli::keygenSignVerify()
{
    const auto keys = runCli({"keygen"});
    QCOMPARE(keys.exitCode, 0);
    // keygen prints one JSON object, and each later step reuses its sec, pub, nsec or npub.
    const auto k = json::parse(keys.out.toStdString());
    QVERIFY(k.contains("sec") && k.contains("pub") && k.contains("nsec") && k.contains("npub"));

    // pubkey is given the nsec form here and must still derive the same hex pub that keygen
    // printed.
    const auto pub = runCli({"pubkey", "--sec", QString::fromStdString(k["nsec"])});
    // Comparing dump() strings compares the JSON values themselves, quotes included, without
    // converting them to QString.
    QCOMPARE(json::parse(pub.out.toStdString())["pub"].dump(), k["pub"].dump());

    const auto signedEv =
        runCli({"sign", "--sec", QString::fromStdString(k["sec"])},
               "{\"kind\":1,\"tags\":[[\"t\",\"vestrel\"]],\"content\":\"salut\",\"created_at\":1700000000}");
    QCOMPARE(signedEv.exitCode, 0);
    const auto ev = json::parse(signedEv.out.toStdString());
    QCOMPARE(ev["pubkey"].dump(), k["pub"].dump());
    // A created_at given in the input is kept rather than replaced by the current time.
    QCOMPARE(ev["created_at"].get<int64_t>(), 1700000000);

    QCOMPARE(runCli({"verify"}, signedEv.out).out.trimmed(), QByteArray("{\"valid\":true}"));
    // The same event pretty-printed over several lines is one event.
    QCOMPARE(runCli({"verify"}, QByteArray::fromStdString(ev.dump(2))).out.trimmed(),
             QByteArray("{\"valid\":true}"));
    // event-id must recompute the same id that sign wrote into the event.
    QCOMPARE(json::parse(runCli({"event-id"}, signedEv.out).out.toStdString())["id"].dump(), ev["id"].dump());

    const auto decoded = runCli({"nip19", "decode", QString::fromStdString(k["npub"])});
    QCOMPARE(json::parse(decoded.out.toStdString())["data"].dump(), k["pub"].dump());
    const auto encoded = runCli({"nip19", "encode", "npub", QString::fromStdString(k["pub"])});
    QCOMPARE(json::parse(encoded.out.toStdString())["value"].dump(), k["npub"].dump());
    // A bare host with port 443 becomes a wss URL with a trailing slash and the port dropped.
    QCOMPARE(runCli({"normalize-url", "relay.example.com:443"}).out.trimmed(),
             QByteArray("{\"url\":\"wss://relay.example.com/\"}"));
    QCOMPARE(runCli({"relay-acceptable", "ws://example.com"}).out.trimmed(),
             QByteArray("{\"acceptable\":false}"));
}

void TestEventCli::verifyStreamsManyLines()
{
    const auto k = json::parse(runCli({"keygen"}).out.toStdString());
    auto ev = json::parse(runCli({"sign", "--sec", QString::fromStdString(k["sec"])},
                                 "{\"kind\":1,\"tags\":[],\"content\":\"a\"}")
                              .out.toStdString());
    // bad keeps ev's id and sig but changes the content, so its id no longer matches its hash.
    auto bad = ev;
    bad["content"] = "b";
    QByteArray input;
    // Lines with i % 3 == 2, that is 2, 5, … 197, are bad, giving 66 invalid events out of 200.
    for (int i = 0; i < 200; ++i)
        input += QByteArray::fromStdString((i % 3 == 2 ? bad : ev).dump()) + "\n";
    const auto r = runCli({"verify"}, input);
    // Invalid events still give exit code 0; they are reported through the valid field.
    QCOMPARE(r.exitCode, 0);
    const auto lines = r.out.trimmed().split('\n');
    // One answer per input line, in input order.
    QCOMPARE(lines.size(), 200);
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i], QByteArray(i % 3 == 2 ? "{\"valid\":false}" : "{\"valid\":true}"));
}

// A caller that writes one event and waits for its answer is answered before it writes the next:
// the stream is checked in batches of what has arrived, never held back for a full batch.
void TestEventCli::verifyAnswersEachLineAsItArrives()
{
    const auto k = json::parse(runCli({"keygen"}).out.toStdString());
    const auto ev = runCli({"sign", "--sec", QString::fromStdString(k["sec"])},
                           "{\"kind\":1,\"tags\":[],\"content\":\"a\"}")
                        .out.trimmed();
    QProcess cli;
    cli.start(VESTREL_CLI_PATH, {"verify"});
    QVERIFY(cli.waitForStarted());
    for (int i = 0; i < 3; ++i) {
        cli.write(ev + "\n");
        // QTRY polls for up to 10 seconds while the event loop runs; a tool that held answers back
        // until a batch filled or input closed would time out here.
        QTRY_VERIFY_WITH_TIMEOUT(cli.canReadLine(), 10000);
        QCOMPARE(cli.readLine().trimmed(), QByteArray("{\"valid\":true}"));
    }
    // Closing stdin lets verify see the end of its input and exit, which waitForFinished needs.
    cli.closeWriteChannel();
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitCode(), 0);
}

void TestEventCli::badInputExitsWithError_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("sign malformed json")
        << QStringList{"sign", "--sec", QString(64, '1')} << QByteArray("{nope");
    QTest::newRow("sign bad hex") << QStringList{"sign", "--sec", "xyz"} << QByteArray("{\"kind\":1}");
    QTest::newRow("sign zero key") << QStringList{"sign", "--sec", QString(64, '0')}
                                   << QByteArray("{\"kind\":1}");
    QTest::newRow("verify garbage") << QStringList{"verify"} << QByteArray("not json");
    QTest::newRow("event-id malformed") << QStringList{"event-id"} << QByteArray("{\"kind\":1}");
    QTest::newRow("bad bech32") << QStringList{"nip19", "decode", "npub1xyz"} << QByteArray();
    QTest::newRow("encode bad hex") << QStringList{"nip19", "encode", "npub", "abc"} << QByteArray();
    QTest::newRow("bad url") << QStringList{"normalize-url", "wss://"} << QByteArray();
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << QByteArray();
    // Outside input quoted in an error: a forged second line and a colour change must not get through.
    QTest::newRow("url with control characters")
        << QStringList{"normalize-url", QString::fromUtf8("wss://a\n\x1b[31mforged\u0085x")} << QByteArray();
    QTest::newRow("command with control characters") << QStringList{"frob\r\x1b[2Jnicate"} << QByteArray();
}

void TestEventCli::badInputExitsWithError()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    const auto r = runCli(args, input);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(!r.err.trimmed().isEmpty());
    // stderr must be exactly one non-empty line after trimming, so quoted input cannot add a line
    // of its own.
    QCOMPARE(r.err.trimmed().count('\n'), 0);
    // The raw bytes must hold no ESC, carriage return or UTF-8 encoded U+0085 taken from the
    // arguments.
    QVERIFY(!r.err.contains('\x1b') && !r.err.contains('\r') && !r.err.contains("\u0085"));
}

// QTEST_GUILESS_MAIN gives a QCoreApplication, whose event loop QProcess and
// QTRY_VERIFY_WITH_TIMEOUT rely on.
QTEST_GUILESS_MAIN(TestEventCli)
#include "test_event_cli.moc"
