// DNS over HTTPS against resolvers on 127.0.0.1: lookups, rotation, TXT texts, the probe, keep
// reachable, and the time and size limits of every request.
#include "client/discovery/doh.h"
#include "support/await_task.h"
#include "support/http_fixture.h"

#include <QtTest>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

using namespace vestrel;
using namespace vestrel::discovery;
using vestrel::test::HttpFixture;
using vestrel::test::HttpFixtureReply;
using vestrel::test::HttpFixtureRequest;

namespace {

// A resolver that knows a few names; anything else answers NXDOMAIN.
HttpFixture::Handler zone(std::map<std::string, std::vector<std::string>> a,
                          std::map<std::string, std::vector<std::string>> txt = {})
{
    // The handler copies both tables into the lambda, so it does not depend on the maps passed in.
    // It answers every request from the name and type in the query string.
    return [a, txt](const HttpFixtureRequest &req) {
        // FullyDecoded turns percent escapes back into text, so a name sent as "a%20b%26c" is
        // looked up as "a b&c".
        const std::string name = req.query.queryItemValue("name", QUrl::FullyDecoded).toStdString();
        const std::string type = req.query.queryItemValue("type").toStdString();
        nlohmann::json answer = nlohmann::json::array();
        // Only "A" reads the address table; any other type reads the TXT table.
        const auto &table = type == "A" ? a : txt;
        // A name missing from the table adds no data lines, so the Answer holds only the CNAME
        // line. For example, probing unknown.example.org gets only that line, and the probe must
        // fail.
        if (auto it = table.find(name); it != table.end())
            for (const auto &d : it->second)
                answer.push_back({{"name", name}, {"type", type == "A" ? 1 : 16}, {"TTL", 60}, {"data", d}});
        // A CNAME line that must be ignored.
        answer.push_back({{"name", name}, {"type", 5}, {"data", "alias.example."}});
        // Status is 0 even for unknown names. Success or failure of a lookup therefore depends
        // only on which record types the Answer holds.
        HttpFixtureReply r;
        r.contentType = "application/dns-json";
        r.body = QByteArray::fromStdString(nlohmann::json{{"Status", 0}, {"Answer", answer}}.dump());
        return r;
    };
}

// Builds a reply with the given HTTP status and a short body. A route that returns it makes that
// one resolver fail, so the tests can watch the resolver move on to the next.
HttpFixtureReply failing(int status)
{
    HttpFixtureReply r;
    r.status = status;
    r.body = "no";
    return r;
}

} // namespace

// Each DoH request goes to an HttpFixture route on the local machine. test::await runs a coroutine
// to its end before the checks read the result.
class TestDoh : public QObject {
    Q_OBJECT
private slots:
    void unquote_data();
    void unquote();
    void lookupRequestShape();
    void rotatesAfterSuccess();
    void aFailsWithLastStatus();
    void txtTextsAndEmptyOnFailure();
    void probe();
    void keepReachable();
    void slowResolverIsCutOff();
    void oversizedAnswerIsRefused();
};

// Rows for unquoteTxt. Adjacent quoted strings are joined, and \" becomes a plain quote. Text with
// no quotes comes back unchanged. In the unterminated row, the complete string "abc" is kept and
// the open "de is dropped.
void TestDoh::unquote_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("text");
    QTest::newRow("one string") << R"("hello")"
                                << "hello";
    QTest::newRow("split record") << R"("DURNOV1.abc" "def")"
                                  << "DURNOV1.abcdef";
    QTest::newRow("escaped quote") << R"("say \"hi\"")"
                                   << R"(say "hi")";
    QTest::newRow("raw") << "no quotes here"
                         << "no quotes here";
    QTest::newRow("unterminated") << R"("abc" "de)"
                                  << "abc";
}

void TestDoh::unquote()
{
    QFETCH(QString, data);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(unquoteTxt(data.toStdString())), text);
}

// Checks the request each lookup sends: a GET, type=A in the query, and an accept header of
// application/dns-json.
void TestDoh::lookupRequestShape()
{
    HttpFixture r;
    r.route("/dns-query", zone({{"relay.example.org", {"10.1.2.3"}}}));
    DohResolver doh({r.urlStd("/dns-query")});
    const auto a = test::await(doh.resolveA("relay.example.org"));
    QVERIFY(a.ok);
    QCOMPARE(a.ipv4, std::vector<std::string>{"10.1.2.3"});
    // A result names the resolver URL that answered, not only the addresses.
    QCOMPARE(a.resolver, r.urlStd("/dns-query"));
    const auto &req = r.requests().back();
    QCOMPARE(req.method, QByteArray("GET"));
    QCOMPARE(req.query.queryItemValue("type"), QString("A"));
    QCOMPARE(req.headers.value("accept"), QByteArray("application/dns-json"));
    // dohQueryUrl percent-encodes the name. The space becomes %20 and & becomes %26, so a name
    // cannot add its own query parameters.
    QCOMPARE(dohQueryUrl("https://x/q", "a b&c", "TXT"), std::string("https://x/q?name=a%20b%26c&type=TXT"));
}

// After a success, the shared rotating index points one past the resolver that answered. The next
// lookup of either type starts there.
void TestDoh::rotatesAfterSuccess()
{
    HttpFixture r;
    r.route("/one", zone({{"h.org", {"10.0.0.1"}}}));
    r.route("/two", zone({{"h.org", {"10.0.0.2"}}}));
    r.route("/three", [](const HttpFixtureRequest &) { return failing(503); });
    DohResolver doh({r.urlStd("/one"), r.urlStd("/two"), r.urlStd("/three")});
    QCOMPARE(test::await(doh.resolveA("h.org")).resolver, r.urlStd("/one"));
    QCOMPARE(doh.rotatingIndex(), size_t(1));
    QCOMPARE(test::await(doh.resolveA("h.org")).resolver, r.urlStd("/two"));
    QCOMPARE(doh.rotatingIndex(), size_t(2));
    // The third fails; the first answers and the index moves past it.
    QCOMPARE(test::await(doh.resolveA("h.org")).resolver, r.urlStd("/one"));
    QCOMPARE(doh.rotatingIndex(), size_t(1));
    // /three was asked exactly once, so a failing resolver is not retried within the same lookup.
    QCOMPARE(r.count("/three"), 1);
    // TXT lookups start at the shared index too.
    r.clearRequests();
    test::await(doh.resolveTxt("h.org"));
    // The index was 1 after the last A lookup, so the TXT lookup's first request goes to /two.
    QCOMPARE(r.requests().front().path, QString("/two"));
}

// When every resolver fails, the error carries the status of the last one tried. /b is tried
// second, so the text is "DoH 403". The index stays at 0.
void TestDoh::aFailsWithLastStatus()
{
    HttpFixture r;
    r.route("/a", [](const HttpFixtureRequest &) { return failing(500); });
    r.route("/b", [](const HttpFixtureRequest &) { return failing(403); });
    DohResolver doh({r.urlStd("/a"), r.urlStd("/b")});
    const auto a = test::await(doh.resolveA("h.org"));
    QVERIFY(!a.ok);
    QCOMPARE(a.error, std::string("DoH 403"));
    QCOMPARE(doh.rotatingIndex(), size_t(0));
    // An empty resolver list, and a connection that is refused and so has no HTTP status, both
    // give the generic text.
    DohResolver none({});
    QCOMPARE(test::await(none.resolveA("h.org")).error, std::string("DoH indisponible"));
    // Nothing listens on this port: no status, so the generic text.
    DohResolver dead({"http://127.0.0.1:1/dns-query"});
    QCOMPARE(test::await(dead.resolveA("h.org")).error, std::string("DoH indisponible"));
}

// /bad answers 502, so the lookup falls through to /good. Each TXT record is unquoted: "part one "
// and "part two" join into "part one part two".
void TestDoh::txtTextsAndEmptyOnFailure()
{
    HttpFixture r;
    r.route("/bad", [](const HttpFixtureRequest &) { return failing(502); });
    r.route("/good", zone({}, {{"_durnov.example.org", {R"("part one " "part two")", R"("\"quoted\"")"}}}));
    DohResolver doh({r.urlStd("/bad"), r.urlStd("/good")});
    const auto texts = test::await(doh.resolveTxt("_durnov.example.org"));
    QCOMPARE(texts, (std::vector<std::string>{"part one part two", "\"quoted\""}));
    DohResolver broken({r.urlStd("/bad")});
    // If every resolver fails, resolveTxt returns an empty list rather than an error.
    QVERIFY(test::await(broken.resolveTxt("_durnov.example.org")).empty());
}

// probe takes a relay URL and resolves its host. On success it reports ok and the resolver used.
// The clock is passed but never advanced here.
void TestDoh::probe()
{
    HttpFixture r;
    r.route("/q", zone({{"relay.example.org", {"10.9.9.9"}}}));
    ManualClock clock;
    DohResolver doh({r.urlStd("/q")}, clock);
    const auto ok = test::await(doh.probe("wss://relay.example.org/path"));
    QVERIFY(ok.ok);
    QCOMPARE(ok.resolver, r.urlStd("/q"));
    // The zone gives unknown.example.org only a CNAME line, so the probe reports not ok.
    QVERIFY(!test::await(doh.probe("wss://unknown.example.org")).ok);
    // Every resolver blocked.
    HttpFixture blocked;
    blocked.route("/q", [](const HttpFixtureRequest &) { return failing(403); });
    DohResolver none({blocked.urlStd("/q")}, clock);
    QVERIFY(!test::await(none.probe("wss://relay.example.org")).ok);
}

void TestDoh::keepReachable()
{
    HttpFixture r;
    r.route("/q", zone({{"a.example.org", {"10.0.0.1"}}, {"c.example.org", {"10.0.0.3"}}}));
    DohResolver doh({r.urlStd("/q")});
    const std::vector<std::string> relays = {"wss://a.example.org", "wss://b.example.org",
                                             "wss://c.example.org:444", "ws://127.0.0.1:7000"};
    QCOMPARE(
        test::await(doh.keepReachable(relays)),
        (std::vector<std::string>{"wss://a.example.org", "wss://c.example.org:444", "ws://127.0.0.1:7000"}));
    // None resolves: the list stays whole.
    const std::vector<std::string> lost = {"wss://x.example.org", "wss://y.example.org"};
    // If no relay resolves, the whole input comes back rather than an empty list.
    QCOMPARE(test::await(doh.keepReachable(lost)), lost);
}

// /slow never replies. The 300 ms timeout abandons it so that /fast answers the same lookup.
// systemClock is used because the cut-off depends on real time passing.
void TestDoh::slowResolverIsCutOff()
{
    HttpFixture r;
    r.route("/slow", [](const HttpFixtureRequest &) {
        HttpFixtureReply h;
        h.hang = true;
        return h;
    });
    r.route("/fast", zone({{"h.org", {"10.0.0.7"}}}));
    DohSettings settings;
    settings.timeoutMs = 300;
    DohResolver doh({r.urlStd("/slow"), r.urlStd("/fast")}, systemClock(), settings);
    const auto a = test::await(doh.resolveA("h.org"));
    QVERIFY(a.ok);
    QCOMPARE(a.resolver, r.urlStd("/fast"));
}

void TestDoh::oversizedAnswerIsRefused()
{
    HttpFixture r;
    r.route("/big", [](const HttpFixtureRequest &) {
        HttpFixtureReply h;
        nlohmann::json answer = nlohmann::json::array();
        // Each entry serialises to about thirty bytes, so 5000 of them come to roughly 150 KB.
        // That is far above the 4096-byte limit, and the lookup fails.
        for (int i = 0; i < 5000; ++i)
            answer.push_back({{"type", 1}, {"data", "10.0.0.1"}});
        h.body = QByteArray::fromStdString(nlohmann::json{{"Answer", answer}}.dump());
        return h;
    });
    DohSettings settings;
    settings.maxBytes = 4096;
    DohResolver doh({r.urlStd("/big")}, systemClock(), settings);
    QVERIFY(!test::await(doh.resolveA("h.org")).ok);
}

// The GUI-less main runs the slots in declaration order. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestDoh)
#include "test_doh.moc"
