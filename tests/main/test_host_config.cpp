// The host's settings files and their records, read and written through the real files.
#include "src/ghost/ghost_config.h"
#include "src/main/web_engine_launch.h"
#include "src/relay_host/relay_config.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vestrel;

namespace {

// On a failed open, QVERIFY returns from this helper only. The test is marked failed but its
// caller keeps running.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestHostConfig : public QObject {
    Q_OBJECT
private slots:
    // Only a top-level object whose single "enabled" key holds a boolean counts. Any other
    // content, including a repeated key, reads as false.
    void ghostConfigRead_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<missing>" for no file
        QTest::addColumn<bool>("enabled");
        QTest::newRow("missing") << QByteArray("<missing>") << false;
        QTest::newRow("on") << QByteArray(R"({"enabled":true})") << true;
        QTest::newRow("off") << QByteArray(R"({"enabled":false})") << false;
        QTest::newRow("spaced") << QByteArray("{ \"enabled\" : true }\n") << true;
        QTest::newRow("other keys ignored") << QByteArray(R"({"x":1,"enabled":true,"y":[1]})") << true;
        QTest::newRow("string value") << QByteArray(R"({"enabled":"true"})") << false;
        QTest::newRow("number value") << QByteArray(R"({"enabled":1})") << false;
        // A repeated key is refused even when both values agree, rather than one of them being
        // picked.
        QTest::newRow("duplicated") << QByteArray(R"({"enabled":true,"enabled":true})") << false;
        QTest::newRow("duplicated mixed") << QByteArray(R"({"enabled":false,"enabled":true})") << false;
        QTest::newRow("nested enabled only") << QByteArray(R"({"a":{"enabled":true}})") << false;
        // A nested enabled neither counts nor makes the top-level key a duplicate.
        QTest::newRow("nested does not count as duplicate")
            << QByteArray(R"({"a":{"enabled":1},"enabled":true})") << true;
        QTest::newRow("not json") << QByteArray("enabled=true") << false;
        QTest::newRow("array") << QByteArray("[true]") << false;
        QTest::newRow("empty file") << QByteArray("") << false;
        // Text after the object makes the whole file invalid.
        QTest::newRow("trailing garbage") << QByteArray(R"({"enabled":true} x)") << false;
    }
    void ghostConfigRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, enabled);
        QTemporaryDir dir;
        // The marker row writes no file at all.
        if (content != "<missing>") {
            writeFile(dir.filePath("ghost.json"), content);
        }
        QCOMPARE(ghost::readGhostConfig(dir.path()).enabled, enabled);
    }

    void ghostConfigUnreadable()
    {
        QTemporaryDir dir;
        // A folder where the file should be cannot be read as a file.
        QVERIFY(QDir(dir.path()).mkdir("ghost.json"));
        // A file that cannot be opened reads as disabled, with no exception.
        QCOMPARE(ghost::readGhostConfig(dir.path()).enabled, false);
    }

    void ghostConfigWrite_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("on") << true << QByteArray(R"({"enabled":true})");
        QTest::newRow("off") << false << QByteArray(R"({"enabled":false})");
    }
    void ghostConfigWrite()
    {
        QFETCH(bool, enabled);
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        const QString folder = dir.filePath("roaming/app.vestrel"); // created with its parents
        ghost::writeGhostConfig(folder, ghost::GhostConfig{enabled});
        // Written as compact JSON with no newline, and read back to the same value.
        QCOMPARE(readFile(folder + "/ghost.json"), text);
        QCOMPARE(ghost::readGhostConfig(folder).enabled, enabled);
    }

    // A missing port, or a port of 0, reads as 3478. Any invalid field (enabled missing, repeated
    // or not a boolean; port not an integer in 0 to 65535; secret not a string) turns the whole
    // record into its defaults: false, 3478, empty secret.
    void relayConfigRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("secret");
        // Sixty-four characters, the length of a generated secret.
        const QString s(64, 'a');
        QTest::newRow("missing") << QByteArray("<missing>") << false << 3478 << "";
        QTest::newRow("full") << QByteArray("{\"enabled\":true,\"port\":40000,\"secret\":\"") + s.toLatin1() +
                                     "\"}"
                              << true << 40000 << s;
        QTest::newRow("defaults for port and secret")
            << QByteArray(R"({"enabled":true})") << true << 3478 << "";
        // Zero is valid but replaced by 3478, and the rest of the record is kept, secret included.
        QTest::newRow("port zero reads 3478")
            << QByteArray(R"({"enabled":false,"port":0,"secret":"x"})") << false << 3478 << "x";
        // 65535 is the highest port accepted; 65536 is refused below.
        QTest::newRow("port 65535") << QByteArray(R"({"enabled":true,"port":65535})") << true << 65535 << "";
        QTest::newRow("unknown keys ignored")
            << QByteArray(R"({"enabled":true,"z":null,"port":5000})") << true << 5000 << "";
        // The secret "x" is dropped too, because the whole record falls back.
        QTest::newRow("enabled missing")
            << QByteArray(R"({"port":5000,"secret":"x"})") << false << 3478 << "";
        QTest::newRow("enabled duplicated")
            << QByteArray(R"({"enabled":true,"port":5000,"enabled":true})") << false << 3478 << "";
        QTest::newRow("enabled wrong type")
            << QByteArray(R"({"enabled":"yes","port":5000})") << false << 3478 << "";
        QTest::newRow("port wrong type")
            << QByteArray(R"({"enabled":true,"port":"5000"})") << false << 3478 << "";
        // A fraction is refused even though the value is in range.
        QTest::newRow("port fractional")
            << QByteArray(R"({"enabled":true,"port":5000.5})") << false << 3478 << "";
        QTest::newRow("port negative") << QByteArray(R"({"enabled":true,"port":-1})") << false << 3478 << "";
        QTest::newRow("port too large")
            << QByteArray(R"({"enabled":true,"port":65536})") << false << 3478 << "";
        QTest::newRow("secret wrong type")
            << QByteArray(R"({"enabled":true,"secret":12})") << false << 3478 << "";
        QTest::newRow("not json") << QByteArray("{enabled:true}") << false << 3478 << "";
    }
    void relayConfigRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, enabled);
        QFETCH(int, port);
        QFETCH(QString, secret);
        QTemporaryDir dir;
        if (content != "<missing>") {
            writeFile(dir.filePath("relay.json"), content);
        }
        const relayhost::RelayConfig config = relayhost::readRelayConfig(dir.path());
        QCOMPARE(config.enabled, enabled);
        // The port is held as a 16-bit unsigned value, so it is widened for the comparison.
        QCOMPARE(int(config.port), port);
        QCOMPARE(QString::fromStdString(config.secret), secret);
    }

    void relayConfigWrite()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("deep/app.vestrel");
        const std::string secret = relayhost::generateRelaySecret();
        // The fields in order are enabled, port and secret.
        relayhost::writeRelayConfig(folder, relayhost::RelayConfig{true, 4000, secret});
        QCOMPARE(readFile(folder + "/relay.json"), QByteArray(R"({"enabled":true,"port":4000,"secret":")") +
                                                       QByteArray::fromStdString(secret) + "\"}");
        // No temporary file is left behind after a write.
        QVERIFY(!QFile::exists(folder + "/relay.json.tmp"));
        // The secret file is for its owner only.
        QCOMPARE(QFile::permissions(folder + "/relay.json") &
                     (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());

        // Replacing keeps one whole file, even over a stale temporary left by a crash.
        writeFile(folder + "/relay.json.tmp", "{\"enabled\":tr");
        // The stale temporary holds cut-off JSON; the write must still succeed, give a readable
        // file and remove the temporary.
        relayhost::writeRelayConfig(folder, relayhost::RelayConfig{false, 3478, secret});
        const relayhost::RelayConfig back = relayhost::readRelayConfig(folder);
        QCOMPARE(back.enabled, false);
        QCOMPARE(back.port, uint16_t(3478));
        QCOMPARE(back.secret, secret);
        QVERIFY(!QFile::exists(folder + "/relay.json.tmp"));
    }

    void relayConfigWriteFailure()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("blocker"), "a file, not a folder");
        try {
            // Unlike reading, writing reports failure by throwing a std::exception with a message.
            relayhost::writeRelayConfig(dir.filePath("blocker/app.vestrel"), relayhost::RelayConfig{});
            QFAIL("writing under a file must fail");
        } catch (const std::exception &error) {
            QVERIFY(!QByteArray(error.what()).isEmpty());
        }
    }

    void relaySecretFormat()
    {
        const std::string first = relayhost::generateRelaySecret();
        const std::string second = relayhost::generateRelaySecret();
        QCOMPARE(first.size(), size_t(64));
        // The secret must be 64 lowercase hex characters.
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(QString::fromStdString(first)).hasMatch());
        // Two calls must not give the same secret.
        QVERIFY(first != second);
    }

    void ghostStatusKeyOrder_data()
    {
        QTest::addColumn<bool>("withError");
        QTest::addColumn<QByteArray>("json");
        // A default GhostStatus dumps as off, with progress 0 and a null error.
        QTest::newRow("initial")
            << false
            << QByteArray(R"({"enabled":false,"active":false,"state":"off","progress":0,"error":null})");
        QTest::newRow("error")
            << true
            << QByteArray(R"({"enabled":true,"active":true,"state":"error","progress":40,"error":"boom"})");
    }
    void ghostStatusKeyOrder()
    {
        QFETCH(bool, withError);
        QFETCH(QByteArray, json);
        ghost::GhostStatus status;
        if (withError) {
            // The fields in order are enabled, active, state, progress and error.
            status = ghost::GhostStatus{true, true, "error", 40, "boom"};
        }
        // Compared as text, so key order is part of what is checked.
        QCOMPARE(QByteArray::fromStdString(ghost::toJson(status).dump()), json);
    }

    void relayStatusKeyOrder()
    {
        // The default status has port 0, unlike the config default of 3478, and empty urls rather
        // than null.
        QCOMPARE(
            QByteArray::fromStdString(relayhost::toJson(relayhost::RelayStatus{}).dump()),
            QByteArray(R"({"enabled":false,"state":"off","port":0,"publicIp":null,"upnp":false,"error":null,)"
                       R"("active":0,"urls":[],"username":null,"credential":null,"until":null})"));
        // Aggregate order: enabled, state, port, publicIp, upnp, error, active, urls, username,
        // credential, until. nullopt for error dumps as null.
        relayhost::RelayStatus ready{
            true,         "ready",      3478,      "203.0.114.7",
            true,         std::nullopt, 2,         {"turn:203.0.114.7:3478?transport=udp"},
            "1700691200", "c2VjcmV0",   1700691200};
        QCOMPARE(
            QByteArray::fromStdString(relayhost::toJson(ready).dump()),
            QByteArray(R"({"enabled":true,"state":"ready","port":3478,"publicIp":"203.0.114.7","upnp":true,)"
                       R"("error":null,"active":2,"urls":["turn:203.0.114.7:3478?transport=udp"],)"
                       R"("username":"1700691200","credential":"c2VjcmV0","until":1700691200})"));
    }
    // The web engine's start-up environment: as root its sandbox goes off (with a warning),
    // otherwise the flags pass as they are.
    void webEngineLaunch_data()
    {
        // Inputs are the flags, running as root, and whether the sandbox is already off. The
        // expected flags, the disable decision and whether a warning is given come out.
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<bool>("asRoot");
        QTest::addColumn<bool>("sandboxOff");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("disable");
        QTest::addColumn<bool>("warns");
        QTest::newRow("user") << QByteArray("--disable-sync") << false << false
                              << QByteArray("--disable-sync") << false << false;
        QTest::newRow("root") << QByteArray("--disable-sync") << true << false
                              << QByteArray("--disable-sync --no-sandbox") << true << true;
        // With no flags, the result is the flag alone, with no leading space.
        QTest::newRow("root, no flags")
            << QByteArray() << true << false << QByteArray("--no-sandbox") << true << true;
        // Already off: the flags pass unchanged and nothing more is disabled, but the warning
        // still comes.
        QTest::newRow("root, already off") << QByteArray("--no-sandbox --disable-gpu") << true << true
                                           << QByteArray("--no-sandbox --disable-gpu") << false << true;
        // Flags are matched whole, so a longer flag does not count and the real one is still
        // added.
        QTest::newRow("root, a longer flag is not the flag")
            << QByteArray("--no-sandbox-x") << true << false << QByteArray("--no-sandbox-x --no-sandbox")
            << true << true;
    }
    void webEngineLaunch()
    {
        QFETCH(QByteArray, flags);
        QFETCH(bool, asRoot);
        QFETCH(bool, sandboxOff);
        QFETCH(QByteArray, expected);
        QFETCH(bool, disable);
        QFETCH(bool, warns);
        const host::WebEngineLaunch launch = host::webEngineLaunch(flags, asRoot, sandboxOff);
        QCOMPARE(launch.flags, expected);
        QCOMPARE(launch.disableSandbox, disable);
        // Only whether a warning exists is checked, not its wording.
        QCOMPARE(!launch.warning.isEmpty(), warns);
    }

    void webViewFailureText()
    {
        // The reason is appended after a fixed French prefix and a colon.
        QCOMPARE(host::webViewFailure("la vue web n'a pas pu charger la page"),
                 QString::fromUtf8("Vestrel n'a pas pu démarrer: la vue web n'a pas pu charger la page"));
    }
};

QTEST_GUILESS_MAIN(TestHostConfig)
#include "test_host_config.moc"
