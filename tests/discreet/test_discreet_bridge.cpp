// The `discreet` bridge namespace on two real profiles (`vestrel-cli bridge`): a secret hidden
// with the key shared with a contact is revealed by that contact, a secret phrase works between
// the two, and the failures answer with their machine codes. No key material crosses the bridge.
#include "support/bridge_process.h"
#include "support/json_compare.h"
#include "support/relay_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

using vestrel::test::BridgeProcess;
using vestrel::test::RelayFixture;
using json = nlohmann::json;

namespace {

// One signed-in profile driven by JSON lines; its input is closed and its end awaited when it goes.
class Profile : public BridgeProcess {
public:
    Profile(const QString &dataFolder, const RelayFixture &relay) : BridgeProcess(dataFolder, relay.url()) {}
    ~Profile() { finish(); }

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
