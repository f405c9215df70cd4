// The endpoints file: keys replace roles, empty lists turn channels off, mistakes are refused.
#include "client/common/user_error.h"
#include "client/discovery/endpoints.h"
#include "client/nostr/relay_url.h"

#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

using namespace vestrel;
using namespace vestrel::nostr;
using namespace vestrel::discovery;

// Checks the built-in endpoint values, how a JSON text overrides them key by key, where
// loadEndpoints finds its file, and which malformed texts end in UserError.
class TestEndpoints : public QObject {
    Q_OBJECT
private slots:
    void defaultsHaveEveryRole();
    void fileKeysReplaceRoles();
    void environmentAndExplicitPath();
    void mistakesAreRefused_data();
    void mistakesAreRefused();
};

void TestEndpoints::defaultsHaveEveryRole()
{
    const auto e = defaultEndpoints();
    // The counts pin the shipped lists, so any change to the defaults has to be matched here.
    QCOMPARE(e.defaultRelays.size(), size_t(9));
    // Each default relay must use the wss scheme and also pass isAcceptableRelayUrl, so a
    // malformed built-in entry fails this test.
    for (const auto &r : e.defaultRelays)
        QVERIFY(r.rfind("wss://", 0) == 0 && isAcceptableRelayUrl(r));
    QCOMPARE(e.dohResolvers.size(), size_t(3));
    QCOMPARE(e.dropSigners.size(), size_t(1));
    QCOMPARE(e.dropKey.size(), size_t(64));
    QCOMPARE(e.ethRpc.size(), size_t(4));
    QVERIFY(e.ensNames.empty()); // no ENS name is published yet
    QVERIFY(e.dropNostr);
    // The text file of the operators' web site, at its fixed path.
    QCOMPARE(e.dropTextUrls.size(), size_t(1));
    QVERIFY(e.dropTextUrls[0].rfind("https://", 0) == 0);
    QVERIFY(QString::fromStdString(e.dropTextUrls[0]).endsWith("/durnovell-relays.txt"));
    // Two names of the operators' domain, one of them under the "_durnov" label.
    QCOMPARE(e.dropDnsNames.size(), size_t(2));
    QVERIFY(e.dropDnsNames[0].rfind("_durnov.", 0) == 0);
    // Keeps what follows the first dot, so "_durnov.example.org" gives "example.org"; a name with
    // no dot comes back whole, because npos + 1 wraps to 0.
    const auto domainOf = [](const std::string &name) { return name.substr(name.find('.') + 1); };
    QCOMPARE(domainOf(e.dropDnsNames[0]), domainOf(e.dropDnsNames[1]));
    // The public relay list on a code host.
    QCOMPARE(e.publicRelayLists.size(), size_t(1));
    QVERIFY(e.publicRelayLists[0].rfind("https://", 0) == 0);
    QVERIFY(
        QString::fromStdString(e.publicRelayLists[0]).endsWith("/api/v1/repos/nostr/relays/raw/relays.json"));
}

void TestEndpoints::fileKeysReplaceRoles()
{
    // An empty list in the file is a value of its own, not a missing key: dohResolvers must come
    // back empty rather than with the defaults.
    const auto e = endpointsFromJson(R"({"defaultRelays":["ws://127.0.0.1:7000"],"dohResolvers":[],
        "dropNostr":false,"ensRegistry":"0x01","dropTextUrls":["http://127.0.0.1:9/d.txt"]})");
    QCOMPARE(e.defaultRelays, std::vector<std::string>{"ws://127.0.0.1:7000"});
    QVERIFY(e.dohResolvers.empty());
    QVERIFY(!e.dropNostr);
    // The registry text is accepted as given, even though "0x01" is far shorter than an address.
    QCOMPARE(e.ensRegistry, std::string("0x01"));
    QCOMPARE(e.dropTextUrls, std::vector<std::string>{"http://127.0.0.1:9/d.txt"});
    // Keys not in the file keep their built-in value.
    QCOMPARE(e.dropKey, defaultEndpoints().dropKey);
    QCOMPARE(e.ethRpc, defaultEndpoints().ethRpc);
}

// Order of lookup in loadEndpoints: a path passed in wins, then the file named by
// VESTREL_ENDPOINTS, then the built-in values.
void TestEndpoints::environmentAndExplicitPath()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.json");
    const QString b = dir.filePath("b.json");
    QFile fa(a);
    QVERIFY(fa.open(QIODevice::WriteOnly));
    fa.write(R"({"defaultRelays":["ws://127.0.0.1:1"]})");
    fa.close();
    QFile fb(b);
    QVERIFY(fb.open(QIODevice::WriteOnly));
    fb.write(R"({"defaultRelays":["ws://127.0.0.1:2"]})");
    fb.close();
    qputenv("VESTREL_ENDPOINTS", a.toUtf8());
    QCOMPARE(loadEndpoints().defaultRelays, std::vector<std::string>{"ws://127.0.0.1:1"});
    // The explicit path b is used although the variable still names a.
    QCOMPARE(loadEndpoints(b.toStdString()).defaultRelays, std::vector<std::string>{"ws://127.0.0.1:2"});
    qputenv("VESTREL_ENDPOINTS", dir.filePath("missing.json").toUtf8());
    // A variable naming a file that does not exist is refused rather than answered with the
    // defaults.
    QVERIFY_THROWS_EXCEPTION(UserError, loadEndpoints());
    // The variable is shared by the whole process, so it is cleared before the default check and
    // before any later test.
    qunsetenv("VESTREL_ENDPOINTS");
    QCOMPARE(loadEndpoints().defaultRelays, defaultEndpoints().defaultRelays);
}

// Each row is a text that endpointsFromJson must reject: bad syntax, a top level that is not an
// object, a misspelt key, and each wrong value type for lists, texts and switches.
void TestEndpoints::mistakesAreRefused_data()
{
    QTest::addColumn<QString>("json");
    QTest::newRow("not json") << "{";
    QTest::newRow("not an object") << "[]";
    // defaultRelay lacks the final s; unknown keys are refused, so a misspelling cannot leave a
    // built-in value quietly in force.
    QTest::newRow("unknown key") << R"({"defaultRelay":["ws://127.0.0.1:1"]})";
    QTest::newRow("text for a list") << R"({"dohResolvers":"http://127.0.0.1:1"})";
    QTest::newRow("number in a list") << R"({"defaultRelays":[1]})";
    QTest::newRow("list for a text") << R"({"dropKey":["00"]})";
    QTest::newRow("text for a switch") << R"({"dropNostr":"no"})";
}

void TestEndpoints::mistakesAreRefused()
{
    QFETCH(QString, json);
    QVERIFY_THROWS_EXCEPTION(UserError, endpointsFromJson(json.toStdString()));
}

QTEST_GUILESS_MAIN(TestEndpoints)
#include "test_endpoints.moc"
