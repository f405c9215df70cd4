// Two profiles message each other through a real relay on 127.0.0.1 with the command-line client.
#include "support/cli_runner.h"
#include "support/relay_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using vestrel::test::CliResult;
using vestrel::test::RelayFixture;
using vestrel::test::runCli;
using json = nlohmann::json;

namespace {
// The temporary directory is the profile's data; npub is filled from init and pub from decoding
// it.
struct Profile {
    QTemporaryDir dir;
    std::string npub;
    std::string pub;

    // Prepends the data and relay options, so a command runs against this profile and the fixture
    // relay.
    QStringList args(const RelayFixture &relay, QStringList rest) const
    {
        return QStringList{"--data", dir.path(), "--relay", relay.url()} + rest;
    }
};

// Skips blank lines and parses every other line as JSON. A non-JSON line throws.
std::vector<json> jsonLines(const QByteArray &out)
{
    std::vector<json> lines;
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            lines.push_back(json::parse(line.toStdString()));
    return lines;
}

// A line matches only an incoming text message: from and peer both equal the sender, and cls is
// "text".
bool inboxHas(const std::vector<json> &lines, const std::string &text, const std::string &from)
{
    for (const auto &l : lines)
        if (l["text"] == text && l["from"] == from && l["peer"] == from && l["cls"] == "text")
            return true;
    return false;
}
} // namespace

class TestDmCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void messageCrossesTheRelay();
    void relaysShowTheirStatus();
    void messageSentWhileRelayIsDownIsDeliveredByFlush();
    void badArguments_data();
    void badArguments();

private:
    void makeIdentity(Profile &p);
    RelayFixture m_relay;
    Profile m_alice, m_bob;
};

void TestDmCli::makeIdentity(Profile &p)
{
    // init needs only the data directory, no relay.
    const CliResult r = runCli({"--data", p.dir.path(), "init"});
    QCOMPARE(r.exitCode, 0);
    p.npub = json::parse(r.out.toStdString())["npub"];
    // Inbox lines give senders and peers in the decoded form, so it is stored in pub for
    // comparison.
    p.pub = json::parse(runCli({"nip19", "decode", QString::fromStdString(p.npub)}).out.toStdString())["data"];
}

void TestDmCli::initTestCase()
{
    // The profiles are shared by all tests, which run in declaration order. The status test
    // therefore sees an open relay before the flush test stops it.
    QVERIFY(m_relay.start());
    makeIdentity(m_alice);
    makeIdentity(m_bob);
}

void TestDmCli::messageCrossesTheRelay()
{
    const CliResult sent = runCli(
        m_alice.args(m_relay, {"dm", "send", "--to", QString::fromStdString(m_bob.npub), "--text", "Bonjour Bob ! 👋"}));
    QCOMPARE(sent.exitCode, 0);
    const json result = json::parse(sent.out.toStdString());
    // The event id must be 64 characters, and at least one relay must accept it.
    QCOMPARE(result["id"].get<std::string>().size(), size_t(64));
    QVERIFY(result["accepted"].get<int>() >= 1);

    // Bob listens for three seconds. On failure, QVERIFY2 prints his raw output.
    const CliResult inbox = runCli(m_bob.args(m_relay, {"dm", "inbox", "--seconds", "3"}));
    QCOMPARE(inbox.exitCode, 0);
    QVERIFY2(inboxHas(jsonLines(inbox.out), "Bonjour Bob ! 👋", m_alice.pub), inbox.out.constData());

    // The sender's own copy reaches her other devices, in the conversation with Bob.
    const auto own = jsonLines(runCli(m_alice.args(m_relay, {"dm", "inbox", "--seconds", "3"})).out);
    // Alice's inbox must show her own message, with Bob as peer and herself as sender.
    QVERIFY(std::any_of(own.begin(), own.end(), [&](const json &l) {
        return l["text"] == "Bonjour Bob ! 👋" && l["peer"] == m_bob.pub && l["from"] == m_alice.pub;
    }));
}

void TestDmCli::relaysShowTheirStatus()
{
    const CliResult up = runCli(m_alice.args(m_relay, {"relays"}));
    QCOMPARE(up.exitCode, 0);
    const json list = json::parse(up.out.toStdString());
    QCOMPARE(list.size(), size_t(1));
    QCOMPARE(list[0]["status"].get<std::string>(), std::string("open"));
}

void TestDmCli::messageSentWhileRelayIsDownIsDeliveredByFlush()
{
    // The port is kept so the relay restarts at the address the profile already uses.
    const int port = m_relay.port();
    m_relay.stop();
    // --to takes the decoded key here instead of the npub, and the run gets a longer limit of
    // 60000.
    const CliResult sent = runCli(
        m_alice.args(m_relay, {"dm", "send", "--to", QString::fromStdString(m_bob.pub), "--text", "hors ligne"}), {},
        60000);
    QCOMPARE(sent.exitCode, 0);
    // The send still exits 0 with no relay accepting it, and the later flush delivers it.
    QCOMPARE(json::parse(sent.out.toStdString())["accepted"].get<int>(), 0);
    const json down = json::parse(runCli(m_alice.args(m_relay, {"relays"})).out.toStdString());
    QCOMPARE(down[0]["status"].get<std::string>(), std::string("closed"));

    // After the restart, flush must report the queue empty.
    QVERIFY(m_relay.start(port));
    const CliResult flushed = runCli(m_alice.args(m_relay, {"outbox", "flush"}));
    QCOMPARE(flushed.exitCode, 0);
    const json counts = json::parse(flushed.out.toStdString());
    QCOMPARE(counts["delivered"].get<int>(), 2); // the wrap for Bob and the one for Alice herself
    QCOMPARE(counts["queued"].get<int>(), 0);

    const CliResult inbox = runCli(m_bob.args(m_relay, {"dm", "inbox", "--seconds", "3"}));
    QVERIFY2(inboxHas(jsonLines(inbox.out), "hors ligne", m_alice.pub), inbox.out.constData());
}

void TestDmCli::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    // Each row must end with exit code 2 and write something to stderr: no profile, an undecodable
    // npub, and a ttl of 61.
    QTest::newRow("no profile") << QStringList{"dm", "send", "--to", QString(64, 'a'), "--text", "x"};
    QTest::newRow("bad peer") << QStringList{"--data", "/nonexistent-vestrel", "dm", "send", "--to", "npub1nope", "--text", "x"};
    QTest::newRow("bad ttl") << QStringList{"--data", "/nonexistent-vestrel", "dm", "send", "--to", QString(64, 'a'), "--text", "x", "--ttl", "61"};
}

void TestDmCli::badArguments()
{
    QFETCH(QStringList, args);
    const CliResult r = runCli(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(!r.err.isEmpty());
}

QTEST_GUILESS_MAIN(TestDmCli)
#include "test_dm_cli.moc"
