// Interoperability: a peer built only on nostr-tools (tests/chat/interop/peer.mjs) sends a
// NIP-17 private message through the fixture relay; it appears in the conversation, and the
// answer sent from the chat store is read by that peer.
#include "chat_profile.h"

#include "support/relay_fixture.h"

#include <QProcess>
#include <QStandardPaths>

using namespace vestrel;
using vestrel::test::await;
using vestrel::test::ChatProfile;
using vestrel::test::eventually;
using json = nlohmann::json;

class TestChatInterop : public QObject {
    Q_OBJECT

    test::RelayFixture m_relay;

private slots:
    void initTestCase() { QVERIFY(m_relay.start()); }

    void nostrToolsPeerTalksWithUs()
    {
        const QString node = QStandardPaths::findExecutable("node");
        QVERIFY2(!node.isEmpty(), "node is needed for the nostr-tools peer");
        ChatProfile me(m_relay.url().toStdString());
        me.create();

        QProcess peer;
        peer.setWorkingDirectory(QStringLiteral(VESTREL_FIXTURES_DIR "/../chat/interop"));
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel); // its errors show in the test's output
        peer.start(node, {"peer.mjs", "--relay", m_relay.url(), "--to", QString::fromStdString(me.pubkey),
                          "--text", "salut depuis nostr-tools", "--expect", "bien reçu", "--seconds", "60"});
        QVERIFY(peer.waitForStarted());
        std::vector<json> lines;
        auto readLines = [&] {
            while (peer.canReadLine())
                lines.push_back(json::parse(peer.readLine().trimmed().toStdString()));
        };
        // Its first line comes once node has started and loaded the library: slow on a busy machine.
        QVERIFY(eventually(
            [&] {
                readLines();
                return !lines.empty();
            },
            30000));
        const std::string theirs = lines[0]["pubkey"].get<std::string>();

        // Their message lands in the conversation keyed by their key.
        QVERIFY(eventually([&] { return me.lines(theirs) == 1; }, 20000));
        const auto &line = me.chat().thread(theirs)->front();
        QCOMPARE(line.text, std::string("salut depuis nostr-tools"));
        QVERIFY(!line.mine);
        QCOMPARE(line.from, theirs);
        // No client tag from them: they are not taken for this program.
        QVERIFY(!me.chat().state()["vestrel"].contains(theirs));

        // Our answer is read by their library.
        const std::string id = await(me.chat().sendText(theirs, "bien reçu"));
        QVERIFY(peer.waitForFinished(30000));
        readLines();
        QCOMPARE(peer.exitCode(), 0);
        const auto got =
            std::find_if(lines.begin(), lines.end(), [&](const json &l) { return l.contains("content"); });
        QVERIFY(got != lines.end());
        QVERIFY((*got)["from"] == me.pubkey);
        QVERIFY((*got)["kind"] == 14);
        QVERIFY((*got)["id"] == id);
        me.close();
    }
};

QTEST_GUILESS_MAIN(TestChatInterop)
#include "test_chat_interop.moc"
