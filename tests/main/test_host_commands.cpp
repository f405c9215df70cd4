// The eight host commands, called as the page calls them: JSON texts through the bridge router.
#include "client/bridge/bridge_router.h"
#include "src/main/host_commands.h"
#include "src/main/link_rule.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vestrel;
using Json = nlohmann::ordered_json;

namespace {

// Host bundles one HostCommands object with the ghost and relay states, a relay runner that can
// never start, and a router, wired the way the page reaches them. Tests therefore drive every
// command through JSON text only. The runner is built from relayState, so that member must stay
// declared above it.
struct Host {
    QString folder;
    ghost::GhostState ghostState;
    relayhost::RelayState relayState;
    relayhost::UnavailableRelayRunner runner{relayState};
    // Counts calls to the revealWindow action, so show_window can be checked without any real
    // window.
    int reveals = 0;
    // Held through a pointer because it can only be built in the constructor body, once the
    // actions exist.
    std::unique_ptr<host::HostCommands> commands;
    bridge::BridgeRouter router;

    // The data folder is not created here; several tests later check whether a command created it.
    Host(const QString &dataFolder, host::UrlOpener opener) : folder(dataFolder)
    {
        host::HostActions actions;
        // The action captures this, so each reveal lands on this Host's own counter.
        actions.revealWindow = [this] { ++reveals; };
        commands = std::make_unique<host::HostCommands>(folder, ghostState, relayState, runner,
                                                        std::move(opener), actions);
        // Registration comes last, so the router only sees a command set that is fully built.
        host::registerHostCommands(router, *commands);
    }

    // Sends one call and returns the answer, which must come at once.
    Json call(const std::string &op, const Json &args = Json::object())
    {
        // Every call uses id 1, which is why every expected answer below carries "id":1.
        Json message = {{"id", 1}, {"op", op}, {"args", args}};
        std::optional<std::string> answer;
        // The reply callback fills answer only if the router replies before handle returns; a
        // reply given later would be missed.
        router.handle(message.dump(), [&](const std::string &text) { answer = text; });
        // A plain string is returned instead of stopping here, so the caller's QCOMPARE fails and
        // shows that text.
        if (!answer) {
            return Json("no answer");
        }
        return Json::parse(*answer);
    }
};

// A missing or unreadable file gives an empty array, so a check then fails on content rather than
// on an error.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A stand-in for the browser opener: records its arguments, one per line.
QString writeRecorder(const QTemporaryDir &dir)
{
    // The script writes each argument on its own line to opened.tmp and then renames it to opened.
    // Because of the rename, opened only appears once it is complete, so the polling test never
    // reads half a file.
    const QString script = dir.filePath("opener.sh");
    QFile file(script);
    file.open(QIODevice::WriteOnly);
    // The quoted "$@" keeps each argument exactly as passed, with its spaces and quotes.
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
               dir.filePath("opened.tmp").toUtf8() + "\"\nmv \"" + dir.filePath("opened.tmp").toUtf8() +
               "\" \"" + dir.filePath("opened").toUtf8() + "\"\n");
    file.close();
    // Owner read, write and execute, so the file can be started as the opener program.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return script;
}

} // namespace

class TestHostCommands : public QObject {
    Q_OBJECT
private slots:
    void linkAcceptance_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << QByteArray("https://example.org/a?b=c#d") << true;
        QTest::newRow("http") << QByteArray("http://example.org/") << true;
        QTest::newRow("http prefix alone") << QByteArray("http://") << true;
        QTest::newRow("https prefix alone") << QByteArray("https://") << true;
        QTest::newRow("http:/ is too short") << QByteArray("http:/") << false;
        QTest::newRow("capital scheme") << QByteArray("HTTPS://example.org/") << false;
        QTest::newRow("mixed case scheme") << QByteArray("Http://example.org/") << false;
        QTest::newRow("other scheme") << QByteArray("file:///etc/passwd") << false;
        QTest::newRow("javascript") << QByteArray("javascript:alert(1)") << false;
        QTest::newRow("leading space") << QByteArray(" https://example.org/") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("line feed") << QByteArray("https://example.org/\nx") << false;
        QTest::newRow("tab") << QByteArray("https://example.org/\tx") << false;
        QTest::newRow("nul") << QByteArray("https://example.org/\0x", 22) << false;
        QTest::newRow("delete") << QByteArray("https://example.org/\x7f") << false;
        QTest::newRow("U+0085") << QByteArray("https://example.org/\xc2\x85") << false;
        QTest::newRow("U+0080") << QByteArray("https://example.org/\xc2\x80") << false;
        QTest::newRow("U+009F") << QByteArray("https://example.org/\xc2\x9f") << false;
        // U+00A0 is C2 A0, just past the C1 range. Together with the non-ASCII row, this shows
        // that a high byte alone does not cause a refusal.
        QTest::newRow("U+00A0 is fine") << QByteArray("https://example.org/\xc2\xa0") << true;
        QTest::newRow("non-ASCII letters") << QByteArray("https://例え.jp/é") << true;
        // 8 prefix bytes plus 4088 'a' make exactly 4096. The next row has one byte more and is
        // refused.
        QTest::newRow("4096 bytes") << QByteArray("https://") + QByteArray(4096 - 8, 'a') << true;
        QTest::newRow("4097 bytes") << QByteArray("https://") + QByteArray(4097 - 8, 'a') << false;
        // 8 + 4086 + 2 = 4096 bytes but only 4095 characters, so the limit counts bytes.
        QTest::newRow("4096 bytes ending in two-byte letters")
            << QByteArray("https://") + QByteArray(4086, 'a') + QByteArray("\xc3\xa9") << true;
    }
    void linkAcceptance()
    {
        QFETCH(QByteArray, url);
        QFETCH(bool, accepted);
        // The size is passed explicitly, so the NUL row reaches the check whole.
        QCOMPARE(host::isAcceptableLink(std::string_view(url.constData(), size_t(url.size()))), accepted);
    }

    void openUrlStartsOpenerWithArgumentVector()
    {
        QTemporaryDir dir;
        // The opener is the recorder with a fixed leading argument; that argument must arrive
        // before the link.
        Host h(dir.filePath("data"), host::UrlOpener{writeRecorder(dir), {"--first"}});
        // Shell syntax in a link must arrive as plain text in one argument.
        const std::string url =
            "https://example.org/a b;touch \"" + dir.filePath("pwned").toStdString() + "\"$(id)";
        // The answer comes at once with a null result, while the opener runs later; hence the
        // polling below.
        QCOMPARE(h.call("open_url", {{"url", url}}), Json::parse(R"({"id":1,"result":null})"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("opened")), 10000);
        // The file must hold exactly two lines, the fixed argument and then the whole link,
        // unsplit at its space or semicolon.
        QCOMPARE(readFile(dir.filePath("opened")),
                 QByteArray("--first\n") + QByteArray::fromStdString(url) + "\n");
        // Had the link been run by a shell, the touch would have created this file.
        QVERIFY(!QFile::exists(dir.filePath("pwned")));
    }

    void openUrlRefusals_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("capitals") << "HTTPS://example.org/";
        QTest::newRow("line feed") << "https://example.org/\n";
    }
    void openUrlRefusals()
    {
        QFETCH(QString, url);
        QTemporaryDir dir;
        Host h(dir.filePath("data"), host::UrlOpener{writeRecorder(dir), {}});
        // The link is refused before any process starts. The answer carries a French message, a
        // stable code and a translation key.
        QCOMPARE(
            h.call("open_url", {{"url", url.toStdString()}}),
            Json::parse(R"({"id":1,"error":"lien refusé","code":"link_refused","key":"error.linkRefused"})"));
        // Waiting 300 ms gives an opener that was wrongly started time to write its file.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(dir.filePath("opened")));
    }

    void openUrlOpenerMissing()
    {
        QTemporaryDir dir;
        Host h(dir.filePath("data"), host::UrlOpener{dir.filePath("no-such-opener"), {}});
        const Json answer = h.call("open_url", {{"url", "https://example.org/"}});
        QVERIFY(answer.contains("error"));
        // The error must differ from the refusal text, showing that the link passed the check and
        // the failure to start is what gets reported.
        QVERIFY(answer["error"] != "lien refusé");
        QVERIFY(!answer["error"].get<std::string>().empty());
    }

    // Rows show that enabled must be a JSON boolean (a string or a number is refused), that a
    // missing argument is named in the message, and that an unknown operation echoes its name.
    void badArguments_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("set_ghost missing")
            << "set_ghost" << QByteArray("{}") << "argument manquant ou invalide : enabled";
        QTest::newRow("set_ghost string") << "set_ghost" << QByteArray(R"({"enabled":"true"})")
                                          << "argument manquant ou invalide : enabled";
        QTest::newRow("set_relay number")
            << "set_relay" << QByteArray(R"({"enabled":1})") << "argument manquant ou invalide : enabled";
        QTest::newRow("open_url missing")
            << "open_url" << QByteArray("{}") << "argument manquant ou invalide : url";
        QTest::newRow("unknown") << "no_such_op" << QByteArray("{}") << "opération inconnue : no_such_op";
    }
    void badArguments()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, args);
        QFETCH(QString, error);
        QTemporaryDir dir;
        Host h(dir.filePath("data"), host::UrlOpener{dir.filePath("none"), {}});
        const Json answer = h.call(op.toStdString(), Json::parse(args.toStdString()));
        QCOMPARE(QString::fromStdString(answer.value("error", "")), error);
        // The data folder is still absent, so argument errors are answered before anything is
        // written to disk.
        QVERIFY(!QFile::exists(dir.filePath("data")));
    }

    // Unparsable text is answered with a null id because no id could be read. Otherwise the id is
    // echoed as given, string or number.
    void malformedCalls_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("not json")
            << QByteArray("{")
            << QByteArray(
                   R"({"id":null,"error":"appel mal formé","code":"malformed_call","key":"error.malformedCall"})");
        QTest::newRow("no op")
            << QByteArray(R"({"id":3})")
            << QByteArray(
                   R"({"id":3,"error":"appel mal formé","code":"malformed_call","key":"error.malformedCall"})");
        QTest::newRow("args not object")
            << QByteArray(R"({"id":"x","op":"ghost_status","args":[1]})")
            << QByteArray(
                   R"({"id":"x","error":"appel mal formé","code":"malformed_call","key":"error.malformedCall"})");
        // A call with no args key still succeeds, so args is optional, but when present it must be
        // an object.
        QTest::newRow("string id") << QByteArray(R"({"id":"x","op":"show_window"})")
                                   << QByteArray(R"({"id":"x","result":null})");
    }
    void malformedCalls()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, answer);
        QTemporaryDir dir;
        Host h(dir.filePath("data"), host::UrlOpener{dir.filePath("none"), {}});
        QByteArray got;
        // The router is called directly because these texts must reach it raw, not built by call.
        h.router.handle(text.toStdString(),
                        [&](const std::string &message) { got = QByteArray::fromStdString(message); });
        QCOMPARE(got, answer);
    }

    void operationsListNamesTheHostCommands()
    {
        QTemporaryDir dir;
        Host h(dir.filePath("data"), host::UrlOpener{dir.filePath("none"), {}});
        // bridge.operations is answered by the router itself with a list of names.
        const Json names = h.call("bridge.operations")["result"];
        // Each host operation must be present. Extra names in the list are not checked.
        for (const char *op : {"ghost_status", "set_ghost", "restart_app", "show_window", "open_url",
                               "relay_status", "set_relay", "relay_revoke"}) {
            // The operation name is the failure message, so a miss names the absent operation.
            QVERIFY2(std::find(names.begin(), names.end(), Json(op)) != names.end(), op);
        }
    }

    void showWindowReveals()
    {
        QTemporaryDir dir;
        Host h(dir.filePath("data"), host::UrlOpener{dir.filePath("none"), {}});
        QCOMPARE(h.call("show_window"), Json::parse(R"({"id":1,"result":null})"));
        QCOMPARE(h.reveals, 1);
    }

    void setGhostThenStatusWithoutRestart()
    {
        QTemporaryDir dir;
        // The parents of the folder do not exist yet, so the write must create them.
        Host h(dir.filePath("roaming/app.vestrel"), host::UrlOpener{dir.filePath("none"), {}});
        QCOMPARE(h.call("set_ghost", {{"enabled", true}}), Json::parse(R"({"id":1,"result":null})"));
        // The file holds exactly the compact JSON, with no spaces and no final newline.
        QCOMPARE(readFile(h.folder + "/ghost.json"), QByteArray(R"({"enabled":true})"));
        // Compared as text, so key order counts too. enabled becomes true while active stays false
        // and state stays off.
        QCOMPARE(
            h.call("ghost_status").dump(),
            R"({"id":1,"result":{"enabled":true,"active":false,"state":"off","progress":0,"error":null}})");
        h.call("set_ghost", {{"enabled", false}});
        QCOMPARE(h.call("ghost_status")["result"]["enabled"], Json(false));
    }

    void setGhostWriteFailureKeepsState()
    {
        QTemporaryDir dir;
        // blocker is a plain file, so no folder can be made beneath it and the write must fail.
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Host h(dir.filePath("blocker/app.vestrel"), host::UrlOpener{dir.filePath("none"), {}});
        const Json answer = h.call("set_ghost", {{"enabled", true}});
        QVERIFY(answer.contains("error"));
        QVERIFY(!answer["error"].get<std::string>().empty());
        // After the failed write, the in-memory enabled flag is still false.
        QCOMPARE(h.ghostState.snapshot().enabled, false);
    }

    void setRelayRefusedInGhostMode()
    {
        QTemporaryDir dir;
        Host h(dir.filePath("data"), host::UrlOpener{dir.filePath("none"), {}});
        // Ghost mode goes on first; a relay switched on afterwards gets its own code and
        // translation key.
        h.call("set_ghost", {{"enabled", true}});
        QCOMPARE(
            h.call("set_relay", {{"enabled", true}}),
            Json::parse(
                R"({"id":1,"error":"indisponible en mode fantôme","code":"ghost_mode_unavailable","key":"error.ghostModeUnavailable"})"));
        // Neither relay.json nor the relay state is touched by the refusal.
        QVERIFY(!QFile::exists(h.folder + "/relay.json"));
        QCOMPARE(h.relayState.snapshot().state, std::string("off"));
        // Switching off stays allowed.
        QVERIFY(h.call("set_relay", {{"enabled", false}}).contains("result"));
    }

    void setRelayOnThenOff()
    {
        QTemporaryDir dir;
        Host h(dir.filePath("data"), host::UrlOpener{dir.filePath("none"), {}});
        const Json on = h.call("set_relay", {{"enabled", true}})["result"];
        QCOMPARE(on["enabled"], Json(true));
        // With the unavailable runner, switching on stores enabled true but reports state error
        // with this message.
        QCOMPARE(on["state"], Json("error"));
        QCOMPARE(on["error"], Json("relais pas encore disponible dans cette version"));
        // 3478 is the port used when none has been stored.
        QCOMPARE(on["port"], Json(3478));
        const relayhost::RelayConfig saved = relayhost::readRelayConfig(h.folder);
        QVERIFY(saved.enabled);
        // Switching on for the first time stores a 64-character secret.
        QCOMPARE(saved.secret.size(), size_t(64));

        const Json off = h.call("set_relay", {{"enabled", false}})["result"];
        QCOMPARE(off["enabled"], Json(false));
        QCOMPARE(off["state"], Json("off"));
        QCOMPARE(off["urls"], Json::array());
        QCOMPARE(off["username"], Json(nullptr));
        const relayhost::RelayConfig after = relayhost::readRelayConfig(h.folder);
        QVERIFY(!after.enabled);
        QCOMPARE(after.secret, saved.secret); // the secret outlives the switch
        // relay_status gives the same object that set_relay returned.
        QCOMPARE(h.call("relay_status")["result"], off);
    }

    void relayRevokeReplacesSecret()
    {
        QTemporaryDir dir;
        Host h(dir.filePath("data"), host::UrlOpener{dir.filePath("none"), {}});
        // Switching off first gives the folder a stored config. Its secret is the baseline that
        // revoke must change.
        h.call("set_relay", {{"enabled", false}});
        const std::string before = relayhost::readRelayConfig(h.folder).secret;
        QCOMPARE(h.call("relay_revoke"), Json::parse(R"({"id":1,"result":null})"));
        const relayhost::RelayConfig after = relayhost::readRelayConfig(h.folder);
        QCOMPARE(after.secret.size(), size_t(64));
        QVERIFY(after.secret != before);
        // Revoking replaces only the secret and leaves the relay switched off.
        QVERIFY(!after.enabled);
    }
};

// Uses a main without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestHostCommands)
#include "test_host_commands.moc"
