// The operators' tool: a drop made by `drop make` opens in the program and through `drop open`.
#include "client/common/hex.h"
#include "client/discovery/drop.h"
#include "client/nostr/keys.h"
#include "support/cli_runner.h"

#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace vestrel;
using namespace vestrel::nostr;
using namespace vestrel::discovery;
using vestrel::test::runCli;

// Runs the command-line tool through runCli and reads its exit code and standard output. Success
// is exit code 0. Each refused input exits with 2 and prints nothing.
class TestDropCli : public QObject {
    Q_OBJECT
private slots:
    void makeThenOpen();
    void refusals_data();
    void refusals();
    void defaultsComeFromTheEndpointsFile();
};

// drop make prints JSON with the blob, the signer's public key and the time t. The blob then opens
// both in-process and through drop open.
void TestDropCli::makeThenOpen()
{
    const Bytes32 sec = generateSecretKey();
    const Bytes32 key = generateSecretKey();
    const std::string pk = getPublicKey(sec);
    // --relays takes a comma-separated list. A port and a path, as in the second address, survive
    // into the opened drop.
    const auto made = runCli({"drop", "make", "--signer-sec", QString::fromStdString(toHex(sec)), "--key",
                              QString::fromStdString(toHex(key)), "--relays",
                              "wss://one.example.org,wss://two.example.org:444/x"});
    QCOMPARE(made.exitCode, 0);
    const auto j = nlohmann::json::parse(made.out.toStdString());
    const std::string blob = j["blob"];
    QCOMPARE(j["pk"].get<std::string>(), pk);
    const auto trust = *dropTrustFrom(toHex(key), {pk});
    // The blob is opened at its own time t, so the age and future-time checks cannot reject it
    // here.
    const auto drop = openDropBlob(blob, trust, j["t"].get<int64_t>());
    QVERIFY(drop);
    QCOMPARE(drop->relays,
             (std::vector<std::string>{"wss://one.example.org", "wss://two.example.org:444/x"}));

    // drop open reads its input text and finds the blob even inside a quoted "TXT:" line. It
    // prints JSON with the relays and t.
    const auto opened = runCli({"drop", "open", "--key", QString::fromStdString(toHex(key)), "--signers",
                                QString::fromStdString(pk)},
                               QByteArray::fromStdString("TXT: \"" + blob + "\"\n"));
    QCOMPARE(opened.exitCode, 0);
    const auto o = nlohmann::json::parse(opened.out.trimmed().toStdString());
    QCOMPARE(o["relays"].size(), size_t(2));
    QCOMPARE(o["t"], j["t"]);
}

// Each row makes one input unacceptable. The rows are a plain ws scheme, a repeated relay, a key
// that is not a full hex key ("abc"), a time that is not a number ("12x"), and no relays at all.
void TestDropCli::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    const QString sec = QString::fromStdString(toHex(generateSecretKey()));
    const QString key = QString::fromStdString(toHex(generateSecretKey()));
    QTest::newRow("plain ws") << QStringList{"drop",  "make", "--signer-sec", sec,
                                             "--key", key,    "--relays",     "ws://a.org"};
    QTest::newRow("repeat") << QStringList{"drop",  "make", "--signer-sec", sec,
                                           "--key", key,    "--relays",     "wss://a.org,wss://a.org"};
    QTest::newRow("bad key") << QStringList{"drop",  "make", "--signer-sec", sec,
                                            "--key", "abc",  "--relays",     "wss://a.org"};
    QTest::newRow("bad time") << QStringList{"drop", "make",     "--signer-sec", sec,   "--key",
                                             key,    "--relays", "wss://a.org",  "--t", "12x"};
    QTest::newRow("no relays") << QStringList{"drop", "make", "--signer-sec", sec, "--key", key};
}

void TestDropCli::refusals()
{
    QFETCH(QStringList, args);
    const auto r = runCli(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
}

// The endpoints file supplies dropKey and dropSigners, so neither make nor open needs --key or
// --signers. --t fixes the time so it can be compared after opening.
void TestDropCli::defaultsComeFromTheEndpointsFile()
{
    const Bytes32 sec = generateSecretKey();
    const Bytes32 key = generateSecretKey();
    QTemporaryDir dir;
    QFile f(dir.filePath("endpoints.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(
        nlohmann::json{{"dropKey", toHex(key)}, {"dropSigners", {getPublicKey(sec)}}}.dump()));
    f.close();
    const auto made =
        runCli({"--endpoints", f.fileName(), "drop", "make", "--signer-sec",
                QString::fromStdString(toHex(sec)), "--relays", "wss://a.example.org", "--t", "1700000000"});
    QCOMPARE(made.exitCode, 0);
    // The input to open is make's whole JSON output; the blob is found inside it.
    const auto opened = runCli({"--endpoints", f.fileName(), "drop", "open"}, made.out);
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(nlohmann::json::parse(opened.out.trimmed().toStdString())["t"].get<int64_t>(),
             int64_t(1700000000));
    // Another installation's key opens nothing.
    const auto other = runCli({"drop", "open", "--key", QString::fromStdString(toHex(generateSecretKey())),
                               "--signers", QString::fromStdString(getPublicKey(sec))},
                              made.out);
    // A wrong key finds no drop, yet the exit code is 0 with empty output: finding nothing is not
    // a failure.
    QCOMPARE(other.exitCode, 0);
    QVERIFY(other.out.trimmed().isEmpty());
}

QTEST_GUILESS_MAIN(TestDropCli)
#include "test_drop_cli.moc"
