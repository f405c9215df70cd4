// `vestrel-cli bridge`: a script drives the whole client of a profile by JSON lines, against a
// real relay on 127.0.0.1: onboarding, a restart on the lock screen, unlock, and bad lines.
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

// Polls the relay's log up to 100 times, 100 ms apart (about ten seconds in all), and returns true
// as soon as any logged frame is an EVENT message of the given kind. It returns false only after
// the last try.
bool relayHasKind(RelayFixture &relay, int kind)
{
    for (int tries = 0; tries < 100; ++tries) {
        // Parsing without exceptions turns malformed log text into a discarded value. That value
        // fails is_array, so the loop waits and retries instead of aborting the test.
        const json log = json::parse(relay.log().toStdString(), nullptr, false);
        if (log.is_array())
            for (const auto &frame : log) {
                // Each log entry is a JSON string that holds one relay message, so it is parsed a
                // second time. get<std::string>() throws if an entry is not a string.
                const json message = json::parse(frame.get<std::string>(), nullptr, false);
                // A frame counts only if it is an array of at least two elements, starts with
                // "EVENT" and has an object second. value("kind", 0) makes an event without a kind
                // compare as 0.
                if (message.is_array() && message.size() >= 2 && message[0] == "EVENT" &&
                    message[1].is_object() && message[1].value("kind", 0) == kind)
                    return true;
            }
        // qWait keeps processing Qt events during the pause rather than blocking the thread.
        QTest::qWait(100);
    }
    return false;
}

} // namespace

class TestCliBridge : public QObject {
    Q_OBJECT

private slots:
    // One relay serves every test function of the class. If it fails to start here, QtTest skips
    // the remaining tests.
    void initTestCase() { QVERIFY(m_relay.start()); }

    // Runs two bridge processes in turn on the same directory. The second must start on the lock
    // screen, which shows that the first run's onboarding was persisted.
    void onboardingThenUnlockByJsonLines()
    {
        QTemporaryDir dir;
        {
            // The inner scope destroys this process before the second one opens the same
            // directory.
            BridgeProcess bridge(dir.path(), m_relay.url());
            auto answer = bridge.call(1, "useApp.boot");
            QVERIFY(answer);
            QCOMPARE_JSON((*answer)["result"], json(nullptr));
            auto state = bridge.call(2, "useApp.state");
            QVERIFY(state);
            QCOMPARE_JSON((*state)["result"]["phase"], "onboarding");
            // mnemonicOnce must be a string while the phase is onboarding.
            QVERIFY((*state)["result"]["mnemonicOnce"].is_string());

            // Bad lines are answered with an error line, and the session goes on.
            auto notJson = bridge.send("ceci n'est pas du JSON", nullptr);
            // The second argument of send is the id passed along with the line: null here, where
            // the text holds no readable id, and 3 below, where the line itself carries id 3.
            QVERIFY(notJson);
            QCOMPARE_JSON((*notJson)["error"], "appel mal formé");
            // A line that has an id but no operation name gets the same malformed-call error as
            // text that is not JSON.
            auto noOp = bridge.send(R"({"id":3,"args":{}})", 3);
            QVERIFY(noOp);
            QCOMPARE_JSON((*noOp)["error"], "appel mal formé");
            auto unknown = bridge.call(4, "useApp.nothing");
            QVERIFY(unknown);
            QCOMPARE_JSON((*unknown)["error"], "opération inconnue : useApp.nothing");
            // packs given as a single string instead of an array is refused, and the error names
            // the argument.
            auto badArgs = bridge.call(5, "useApp.completeOnboarding", {{"packs", "actu"}});
            QVERIFY(badArgs);
            QCOMPARE_JSON((*badArgs)["error"], "argument manquant ou invalide : packs");

            // Identical normal and panic PINs are refused. The next call changes only panicCode
            // and succeeds.
            auto sameCodes =
                bridge.call(6, "useApp.completeOnboarding",
                            {{"packs", {"actu", "tech"}}, {"code", "246810"}, {"panicCode", "246810"}});
            QVERIFY(sameCodes);
            QCOMPARE_JSON((*sameCodes)["error"], "le PIN de panique doit différer");
            auto done =
                bridge.call(7, "useApp.completeOnboarding",
                            {{"packs", {"actu", "tech"}}, {"code", "246810"}, {"panicCode", "135790"}});
            QVERIFY(done);
            QCOMPARE_JSON((*done)["result"], json(nullptr));

            // The page follows by JSON Patch: the error came and went, the phase moved to "app".
            const auto patches = bridge.pushes("useApp");
            QVERIFY(!patches.empty());
            // Patches are chained from the id 2 snapshot in arrival order, because each one
            // applies to the result of the one before.
            json followed = (*state)["result"];
            for (const auto &patch : patches) {
                // Every push must be a JSON Patch array. patch() throws on an operation it cannot
                // apply, which fails the test.
                QVERIFY(patch.is_array());
                followed = followed.patch(patch);
            }
            QCOMPARE_JSON(followed["phase"], "app");
            QCOMPARE_JSON(followed["pinReady"], true);
            QCOMPARE_JSON(followed["error"], json(nullptr));

            // A new account announces where it writes and where it receives.
            QVERIFY(relayHasKind(m_relay, 10002));
            QVERIFY(relayHasKind(m_relay, 10050));
            QVERIFY(bridge.finish());
        }
        {
            BridgeProcess bridge(dir.path(), m_relay.url());
            QVERIFY(bridge.call(1, "useApp.boot"));
            // A fresh process on an existing profile reports lock after boot, not onboarding.
            QCOMPARE_JSON((*bridge.call(2, "useApp.state"))["result"]["phase"], "lock");
            // The wrong PIN only yields an error line, and the same session then accepts the right
            // one.
            auto wrong = bridge.call(3, "useApp.unlock", {{"code", "000000"}});
            QVERIFY(wrong);
            QCOMPARE_JSON((*wrong)["error"], "PIN invalide");
            auto right = bridge.call(4, "useApp.unlock", {{"code", "246810"}});
            QVERIFY(right);
            QCOMPARE_JSON((*right)["result"], json(nullptr));
            const auto state = bridge.call(5, "useApp.state");
            QCOMPARE_JSON((*state)["result"]["phase"], "app");
            QCOMPARE_JSON((*state)["result"]["error"], json(nullptr));
            // The look is there too, with its start-up cache.
            auto look = bridge.call(6, "look.setTheme", {{"theme", "light"}});
            QVERIFY(look);
            QCOMPARE_JSON((*bridge.call(7, "look.state"))["result"]["applied"]["theme"], "light");
            QVERIFY(bridge.finish());
        }
    }

    // The network pill, the context panel and the network page read the hub's live statuses,
    // the counts and the outbox through `relays.state`; the user adds and removes relays there.
    void relayStatusesReachThePage()
    {
        // This test uses its own directory, so it onboards a new profile independent of the first
        // test.
        QTemporaryDir dir;
        BridgeProcess bridge(dir.path(), m_relay.url());
        QVERIFY(bridge.call(1, "useApp.boot"));
        // An empty packs array is accepted.
        auto done = bridge.call(2, "useApp.completeOnboarding",
                                {{"packs", json::array()}, {"code", "246810"}, {"panicCode", "135790"}});
        QVERIFY(done);
        QCOMPARE_JSON((*done)["result"], json(nullptr));

        const std::string relay = m_relay.url().toStdString();
        json state;
        // Polls up to 390 times, 100 ms apart, until one relay is open. Ids 10 to 399 stay below
        // the 500 range used afterwards.
        for (int id = 10; id < 400; ++id) {
            state = (*bridge.call(id, "relays.state"))["result"];
            if (state.value("open", 0) == 1)
                break;
            QTest::qWait(100);
        }
        QCOMPARE_JSON(state["open"], 1);
        QCOMPARE_JSON(state["total"], 1);
        // Addresses as the hub writes them (normalised).
        QCOMPARE_JSON(state["relays"], json::array({{{"url", relay + "/"}, {"status", "open"}}}));
        QVERIFY(state["outbox"].is_number_integer());

        auto refused = bridge.call(500, "relays.add", {{"url", "ws://93.184.216.34"}});
        QVERIFY(refused);
        QCOMPARE_JSON(
            (*refused)["error"],
            "Adresse refusée : un relais sur Internet doit commencer par wss:// (connexion chiffrée). "
            "ws:// est réservé au réseau local.");
        const std::string second = "ws://127.0.0.1:9";
        // The first add returns true. Adding the same URL again returns false, and the total stays
        // 2.
        QCOMPARE_JSON((*bridge.call(501, "relays.add", {{"url", second}}))["result"], true);
        QCOMPARE_JSON((*bridge.call(502, "relays.add", {{"url", second}}))["result"], false);
        state = (*bridge.call(503, "relays.state"))["result"];
        QCOMPARE_JSON(state["total"], 2);
        // The new relay comes after the fixture's relay, at index 1, and is also stored with a
        // trailing slash.
        QCOMPARE_JSON(state["relays"][1]["url"], second + "/");
        // The page followed the change through the store's patches.
        bool told = false;
        // Scans every operation of every relays patch for one that sets /total to 2.
        for (const auto &patch : bridge.pushes("relays"))
            for (const auto &operation : patch)
                told = told || (operation.value("path", "") == "/total" && operation.value("value", 0) == 2);
        QVERIFY(told);

        QCOMPARE_JSON((*bridge.call(504, "relays.remove", {{"url", second}}))["result"], true);
        // Removing the fixture's relay, given without the trailing slash, returns false, and the
        // total stays 1.
        QCOMPARE_JSON((*bridge.call(505, "relays.remove", {{"url", relay}}))["result"], false);
        QCOMPARE_JSON((*bridge.call(506, "relays.state"))["result"]["total"], 1);
        QVERIFY(bridge.finish());
    }

private:
    RelayFixture m_relay;
};

// Runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestCliBridge)
#include "test_cli_bridge.moc"
