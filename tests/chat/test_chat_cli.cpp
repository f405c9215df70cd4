// The conversations from the command line and over `vestrel-cli bridge`, between two profiles
// through the fixture relay on 127.0.0.1.
#include "client/nostr/nip19.h"
#include "support/bridge_process.h"
#include "support/cli_runner.h"
#include "support/relay_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

using vestrel::test::BridgeProcess;
using vestrel::test::runCli;
using json = nlohmann::json;

namespace {

// One command-line account: its own data folder, the npub printed by init, and the hex key decoded
// from it.
struct CliProfile {
    QTemporaryDir dir;
    std::string npub;
    std::string hex;
};

} // namespace

class TestChatCli : public QObject {
    Q_OBJECT

    vestrel::test::RelayFixture m_relay;
    CliProfile a, b;

    // Every command gets the profile's folder and the fixture relay, so the two profiles reach
    // each other only through that relay.
    QStringList args(const CliProfile &p, QStringList rest) const
    {
        return QStringList{"--data", p.dir.path(), "--relay", m_relay.url()} + rest;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_relay.start());
        // Both accounts are made once for the whole class, and QtTest runs the slots in order.
        // sendListShow therefore sees fresh profiles with exactly one conversation.
        for (CliProfile *p : {&a, &b}) {
            const auto made = runCli({"--data", p->dir.path(), "init"});
            QCOMPARE(made.exitCode, 0);
            p->npub = json::parse(made.out.toStdString())["npub"].get<std::string>();
            // For an npub the decoded data holds a string; any other kind would make std::get
            // throw.
            p->hex = std::get<std::string>(vestrel::nostr::nip19Decode(p->npub).data);
        }
    }

    void sendListShow()
    {
        const auto sent =
            runCli(args(a, {"chat", "send", "--to", QString::fromStdString(b.npub), "Bonjour Bob"}));
        QVERIFY2(sent.exitCode == 0, sent.err.constData());
        const json answer = json::parse(sent.out.toStdString());
        QCOMPARE(answer["id"].get<std::string>().size(), size_t(64));
        QVERIFY(answer["status"] == "sent");

        // Bob listens for a moment, then lists his conversations.
        const auto listed = runCli(args(b, {"chat", "list", "--seconds", "3"}));
        QVERIFY2(listed.exitCode == 0, listed.err.constData());
        const json list = json::parse(listed.out.toStdString());
        // Exactly one conversation with one unread line holds only because sendListShow is the
        // first slot to send anything.
        QCOMPARE(list.size(), size_t(1));
        QVERIFY(list[0]["peer"] == a.hex);
        QVERIFY(list[0]["unread"] == 1);
        QVERIFY(list[0]["last"]["text"] == "Bonjour Bob");

        // The stored conversation, by npub or by hex.
        for (const std::string &key : {a.npub, a.hex}) {
            const auto shown = runCli(args(b, {"chat", "show", QString::fromStdString(key)}));
            QCOMPARE(shown.exitCode, 0);
            const json lines = json::parse(shown.out.toStdString());
            QCOMPARE(lines.size(), size_t(1));
            QVERIFY(lines[0]["id"] == answer["id"]);
            // Bob's stored line came from Alice, so it is not his own.
            QVERIFY(lines[0]["mine"] == false);
        }
    }

    void badKeysAreRefused_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("show") << QStringList{"chat", "show", "bob"};
        QTest::newRow("send") << QStringList{"chat", "send", "--to", "abc", "salut"};
        // The length of a key, but not hex, so it is still refused.
        QTest::newRow("64 characters that are not hex") << QStringList{"chat", "show", QString(64, 'z')};
    }
    void badKeysAreRefused()
    {
        QFETCH(QStringList, command);
        const auto result = runCli(args(a, command));
        // A refused key ends with exit code 2 and the English text on stderr.
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.err.contains("invalid conversation key"));
    }

    void bridgeReachesTheChat()
    {
        BridgeProcess bridge(a.dir.path(), m_relay.url());
        QVERIFY(bridge.call("useApp.boot").contains("result"));
        // The bridge runs on Alice's folder, made by init; the two codes are set before chatting.
        QVERIFY(bridge.call("useApp.finishLaunchPins", {{"code", "246810"}, {"panicCode", "135790"}})
                    .contains("result"));
        const json sent = bridge.call("useChat.sendText", {{"key", b.npub}, {"text", "par le pont"}});
        QVERIFY2(sent.contains("result"), sent.dump().c_str());
        const std::string id = sent["result"].get<std::string>();
        const json state = bridge.call("useChat.state");
        // The thread is keyed by hex even though the message was sent to the npub.
        const json &thread = state["result"]["threads"][b.hex];
        QVERIFY(thread.is_array() && !thread.empty());
        QVERIFY(thread.back()["id"] == id);
        QVERIFY(thread.back()["status"] == "sent");
        QVERIFY(
            bridge.call("useChat.react", {{"key", b.hex}, {"id", id}, {"emoji", "🔥"}}).contains("result"));
        // A ttl of 60 is accepted, while 120 is refused below.
        QVERIFY(bridge.call("useChat.setVanish", {{"key", b.npub}, {"ttl", 60}}).contains("result"));
        QVERIFY(bridge.call("useChat.tidyConversation", {{"key", b.npub}})["result"] == 0);
        // Wrong keys and values are argument errors with a clear text.
        const json badKey = bridge.call("useChat.markViewed", {{"key", "bob"}});
        QVERIFY(badKey["error"].get<std::string>().find("clé de conversation invalide") != std::string::npos);
        const json badTtl = bridge.call("useChat.setVanish", {{"key", b.npub}, {"ttl", 120}});
        QVERIFY(badTtl.contains("error"));
        const json badEmoji =
            bridge.call("useChat.react", {{"key", b.hex}, {"id", id}, {"emoji", "123456789"}});
        QVERIFY(badEmoji.contains("error"));
        // Every change reached the page as a patch of useChat.
        bool added = false, reacted = false;
        for (const auto &line : bridge.lines()) {
            // Only useChat state pushes are read. The thread's arrival shows as an add at
            // /threads/<hex>, and the reaction as a replace whose object lists Alice under reacts.
            if (line.value("event", "") != "state" || line.value("store", "") != "useChat")
                continue;
            for (const auto &op : line["patch"]) {
                added |= op["op"] == "add" && op["path"] == "/threads/" + b.hex;
                reacted |= op["op"] == "replace" && op["value"].is_object() &&
                           op["value"].value("reacts", json::object()).contains(a.hex);
            }
        }
        QVERIFY(added);
        QVERIFY(reacted);
        // The bridge process must end cleanly.
        QVERIFY(bridge.finish());
    }
};

QTEST_GUILESS_MAIN(TestChatCli)
#include "test_chat_cli.moc"
