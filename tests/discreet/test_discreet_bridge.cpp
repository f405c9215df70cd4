// The `discreet` bridge namespace on two real profiles (`vestrel-cli bridge`): a secret hidden
// with the key shared with a contact is revealed by that contact, a secret phrase works between
// the two, and the failures answer with their machine codes. No key material crosses the bridge.
#include "support/relay_fixture.h"

#include "support/json_compare.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

using vestrel::test::RelayFixture;
using json = nlohmann::json;

namespace {

constexpr int kAnswerLimitMs = 60'000;

// One signed-in profile driven by JSON lines.
class Profile {
public:
    Profile(const QString &dataFolder, const RelayFixture &relay)
    {
        m_process.setProgram(QStringLiteral(VESTREL_CLI_PATH));
        m_process.setArguments({"--data", dataFolder, "--relay", relay.url(), "bridge"});
        m_process.start();
    }
    ~Profile()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kAnswerLimitMs)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    json call(const std::string &op, const json &args = json::object())
    {
        const int id = ++m_lastId;
        m_process.write(QByteArray::fromStdString(json({{"id", id}, {"op", op}, {"args", args}}).dump()) +
                        '\n');
        QDeadlineTimer deadline(kAnswerLimitMs);
        while (!deadline.hasExpired()) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.isEmpty())
                    continue;
                json message = json::parse(line.toStdString());
                if (message.contains("id") && message["id"] == id)
                    return message;
            }
            if (!m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                break;
        }
        return json{{"error", "no answer"}};
    }

    // Onboards a new account and returns its npub.
    std::string signIn()
    {
        call("useApp.boot");
        const json done = call("useApp.completeOnboarding",
                               {{"packs", {"actu"}}, {"code", "246810"}, {"panicCode", "135790"}});
        if (!done.contains("result"))
            return {};
        return call("useApp.state")["result"].value("npub", "");
    }

private:
    QProcess m_process;
    int m_lastId = 0;
};

} // namespace

class TestDiscreetBridge : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_relay.start()); }

    void betweenTwoProfiles()
    {
        QTemporaryDir aliceDir, bobDir;
        Profile alice(aliceDir.path(), m_relay);
        Profile bob(bobDir.path(), m_relay);
        const std::string aliceNpub = alice.signIn();
        const std::string bobNpub = bob.signIn();
        QVERIFY(aliceNpub.rfind("npub1", 0) == 0 && bobNpub.rfind("npub1", 0) == 0);

        const json operations = alice.call("bridge.operations")["result"];
        for (const char *op : {"discreet.hide", "discreet.reveal", "discreet.estimate"})
            QVERIFY2(std::find(operations.begin(), operations.end(), op) != operations.end(), op);

        // With the key shared with a contact: nothing to type.
        const std::string secret = "Le colis est chez la voisine du 3e 📦";
        const json hidden = alice.call("discreet.hide", {{"text", secret}, {"key", bobNpub}, {"lang", "fr"}});
        QVERIFY2(hidden.contains("result"), hidden.dump().c_str());
        const std::string cover = hidden["result"]["cover"];
        QVERIFY(hidden["result"].size() == 1);
        QCOMPARE_JSON(bob.call("discreet.reveal", {{"text", cover}, {"key", aliceNpub}})["result"]["secret"],
                      json(secret));
        // Alice reads her own cover with the same contact; anyone else reads nothing.
        QCOMPARE_JSON(alice.call("discreet.reveal", {{"text", cover}, {"key", bobNpub}})["result"]["secret"],
                      json(secret));
        QCOMPARE_JSON(bob.call("discreet.reveal", {{"text", cover}, {"key", bobNpub}})["result"]["secret"],
                      json(nullptr));

        // With a secret phrase, in English, as a novel.
        const json byPhrase = alice.call("discreet.hide", {{"text", "meet me at noon"},
                                                           {"phrase", "  le chat de Schrödinger "},
                                                           {"lang", "en"},
                                                           {"style", "roman"}});
        const std::string novel = byPhrase["result"]["cover"];
        QVERIFY(novel.find("\n\n") != std::string::npos);
        QCOMPARE_JSON(bob.call("discreet.reveal",
                               {{"text", novel}, {"phrase", "le chat de Schrödinger"}})["result"]["secret"],
                      json("meet me at noon"));
        QCOMPARE_JSON(bob.call("discreet.reveal",
                               {{"text", novel}, {"phrase", "le chien de Schrödinger"}})["result"]["secret"],
                      json(nullptr));

        // Failures carry their machine codes.
        QCOMPARE_JSON(
            alice.call("discreet.hide", {{"text", std::string(128, '#')}, {"phrase", "abcdef"}})["error"],
            json("discret:too-long"));
        QCOMPARE_JSON(alice.call("discreet.hide", {{"text", "x"}, {"key", "npub1pasunecle"}})["error"],
                      json("discret:no-key"));
        QCOMPARE_JSON(alice.call("discreet.hide", {{"text", "x"}, {"phrase", "   "}})["error"],
                      json("discret:no-key"));
        QCOMPARE_JSON(alice.call("discreet.hide", {{"text", "x"}})["error"], json("discret:no-key"));
        QCOMPARE_JSON(bob.call("discreet.reveal", {{"text", cover}})["result"]["secret"], json(nullptr));

        const json shortOne = alice.call("discreet.estimate", {{"text", "ok ce soir"}, {"lang", "fr"}});
        QCOMPARE_JSON(shortOne["result"]["style"], json("chat"));
        QVERIFY(shortOne["result"]["sentences"].get<int>() >= 1);
        const json tooLong =
            alice.call("discreet.estimate", {{"text", std::string(128, '#')}, {"style", "roman"}});
        QCOMPARE_JSON(tooLong["result"]["sentences"], json(nullptr));
        QCOMPARE_JSON(tooLong["result"]["style"], json("roman"));
    }

private:
    RelayFixture m_relay;
};

QTEST_GUILESS_MAIN(TestDiscreetBridge)
#include "test_discreet_bridge.moc"
