// Discovery over every channel against services on 127.0.0.1 (resolvers, the web file, the
// JSON-RPC endpoint, the public list) and a query function standing in for the relays; then
// recovery, which installs the result.
#include "client/common/hex.h"
#include "client/discovery/discovery.h"
#include "client/discovery/doh.h"
#include "client/discovery/drop_recovery.h"
#include "client/discovery/drop_state_store.h"
#include "client/discovery/ens.h"
#include "client/nostr/kinds.h"
#include "client/store/database.h"
#include "discovery/drop_factory.h"
#include "support/await_task.h"
#include "support/http_fixture.h"

#include <QtTest>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace vestrel;
using namespace vestrel::nostr;
using namespace vestrel::discovery;
using namespace vestrel::test;

namespace {

// The RPC route answers a call to kRegistry with kResolverAddr as a left-padded 32-byte word, and
// a call to kResolverAddr with ensText. An EnsClient given kRegistry therefore reaches the text.
constexpr const char *kRegistry = "0x00000000000c2e074ec69a0dfb2997ba6c7d2e1e";
constexpr const char *kResolverAddr = "0x1111111111111111111111111111111111111111";

// Encodes a string the way an Ethereum ABI return value holds one: an offset word of 32, a length
// word, then the bytes zero-padded to a multiple of 32. For "abc": offset, length 3, "616263" and
// 29 zero bytes, so 192 hex digits after "0x".
std::string abiStringHex(const std::string &s)
{
    // One 32-byte word as 64 hex digits: 48 zeros and a 16-digit value.
    auto word = [](uint64_t v) {
        char buf[17];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
        return std::string(48, '0') + buf;
    };
    std::string data = toHex(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    // The padding is counted in bytes and doubled for hex digits; for 3 bytes, (3 + 31) / 32 * 32
    // - 3 = 29 bytes, which is 58 zeros.
    data.append(((s.size() + 31) / 32 * 32 - s.size()) * 2, '0');
    return "0x" + word(32) + word(s.size()) + data;
}

// Every outside service of discovery, on one local server, with what each one currently says.
struct World {
    HttpFixture http;
    DropFactory ops;
    // The time moves only when the test moves it, so drop times written against now() match what
    // discovery sees.
    ManualClock clock{1'750'000'000'000};
    std::string textFile;
    std::map<std::string, std::vector<std::string>> txt; // name → TXT data (already quoted)
    std::map<std::string, std::vector<std::string>> a;   // host → IPv4
    std::string ensText;
    std::string publicList;
    std::vector<Event> nostrEvents;
    // This store outlives each discover() call, so a later call in the same World sees what an
    // earlier one saved.
    MemoryDropStateStore state;

    World()
    {
        http.route("/durnovell-relays.txt", [this](const HttpFixtureRequest &) {
            HttpFixtureReply r;
            r.body = QByteArray::fromStdString(textFile);
            r.contentType = "text/plain";
            return r;
        });
        // A name not in the table gets Status 0 with an empty Answer. Type "A" reads the a table
        // and answers type 1; any other type reads txt and answers type 16.
        http.route("/dns-query", [this](const HttpFixtureRequest &req) {
            const std::string name = req.query.queryItemValue("name", QUrl::FullyDecoded).toStdString();
            const bool isA = req.query.queryItemValue("type") == "A";
            nlohmann::json answer = nlohmann::json::array();
            const auto &table = isA ? a : txt;
            if (auto it = table.find(name); it != table.end())
                for (const auto &d : it->second)
                    answer.push_back({{"type", isA ? 1 : 16}, {"data", d}});
            HttpFixtureReply r;
            r.body = QByteArray::fromStdString(nlohmann::json{{"Status", 0}, {"Answer", answer}}.dump());
            return r;
        });
        // Only params[0].to picks the answer; any other address gets a bare "0x".
        http.route("/rpc", [this](const HttpFixtureRequest &req) {
            const auto body = nlohmann::json::parse(req.body.toStdString());
            const auto &call = body["params"][0];
            std::string result = "0x";
            if (call["to"] == kRegistry)
                result = "0x" + std::string(24, '0') + std::string(kResolverAddr).substr(2);
            else if (call["to"] == kResolverAddr)
                result = abiStringHex(ensText);
            HttpFixtureReply r;
            r.body = QByteArray::fromStdString(
                nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}.dump());
            return r;
        });
        http.route("/api/v1/repos/nostr/relays/raw/relays.json", [this](const HttpFixtureRequest &) {
            HttpFixtureReply r;
            r.body = QByteArray::fromStdString(publicList);
            return r;
        });
    }

    // Every channel points at the local server; the two default relays are appended after the
    // signed relays in the results below.
    Endpoints endpoints() const
    {
        Endpoints e;
        e.defaultRelays = {"wss://d1.example.org", "wss://d2.example.org"};
        e.dohResolvers = {http.urlStd("/dns-query")};
        e.dropSigners = {ops.pk};
        e.dropKey = ops.keyHex();
        e.dropTextUrls = {http.urlStd("/durnovell-relays.txt")};
        e.dropDnsNames = {"_durnov.ops.example.org", "relays.ops.example.org"};
        e.ensNames = {"ops.eth"};
        e.dropNostr = true;
        e.publicRelayLists = {http.urlStd("/api/v1/repos/nostr/relays/raw/relays.json")};
        e.ethRpc = {http.urlStd("/rpc")};
        e.ensRegistry = kRegistry;
        return e;
    }

    int64_t now() const { return clock.nowS(); }

    std::string quoted(const std::string &s) const { return "\"" + s + "\""; }

    // Signed by the drop signer, so the event's author is the pk listed in dropSigners.
    Event dropEvent(const std::string &blob) const
    {
        EventTemplate t;
        t.kind = nostr::Kind::APP_DATA;
        t.tags = {{"d", kDropEventTag}};
        t.content = blob;
        return finalizeEvent(t, ops.signer);
    }

    // Any other filter gets an empty list, so a change to the filter the nostr channel sends makes
    // that channel find nothing.
    QueryFn query()
    {
        return [this](Filter f) -> QCoro::Task<std::vector<Event>> {
            // Only the question the channel is meant to ask gets an answer.
            if (f.kinds != std::vector<int>{nostr::Kind::APP_DATA} ||
                f.authors != std::vector<std::string>{ops.pk} ||
                f.tags["d"] != std::vector<std::string>{kDropEventTag} || f.limit != 5)
                co_return std::vector<Event>{};
            co_return nostrEvents;
        };
    }

    // Resolver, ENS client and Discovery are built fresh on each call; only the clock and state
    // carry over.
    DiscoverResult discover(const Endpoints &e, DiscoverySettings settings = {})
    {
        DohResolver doh(e.dohResolvers, clock);
        EnsClient ens(e.ethRpc, e.ensRegistry);
        Discovery d(e, doh, ens, state, clock, settings);
        return test::await(d.discover(query()));
    }
    DiscoverResult discover() { return discover(endpoints()); }
};

// Takes a by value, so the caller's vector is left unchanged.
std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

class TestDiscovery : public QObject {
    Q_OBJECT
private slots:
    void newestDropsWinWithTheirChannels();
    void everyChannelIsRead_data();
    void everyChannelIsRead();
    void storedTimeFilters_data();
    void storedTimeFilters();
    void withoutDropsPreviousListAndCandidates();
    void withoutAnythingDefaultsOnly();
    void resultIsCappedAt24();
    void emptyListsTurnChannelsOff();
    void slowChannelIsBounded();
    void recoveryInstallsReachableRelays();
    void recoveryOnEntryNeedsTheProbe();
    void oneRecoveryAtATime();
    void reportTexts();
    void stateSurvivesInTheDatabase();
};

// The text file is 50 s older and the nostr drop 10 s older than time t, so only DNS and ENS
// count. Their relays come in that order, then the defaults. The saved list leaves the defaults
// out.
void TestDiscovery::newestDropsWinWithTheirChannels()
{
    World w;
    const int64_t t = w.now() - 100;
    w.textFile = "relays:\n" + w.ops.make(relayNames(2, 0), t - 50) + "\n";
    w.txt["_durnov.ops.example.org"] = {w.quoted(w.ops.make(relayNames(2, 10), t))};
    w.ensText = w.ops.make(relayNames(2, 20), t);
    w.nostrEvents = {w.dropEvent(w.ops.make(relayNames(1, 30), t - 10))};
    const auto r = w.discover();
    QCOMPARE(r.signedAt, t);
    QCOMPARE(r.channels, (std::vector<std::string>{"dns", "ens"}));
    const auto signedRelays = cat(relayNames(2, 10), relayNames(2, 20));
    QCOMPARE(r.relays, cat(signedRelays, w.endpoints().defaultRelays));
    QCOMPARE(w.state.load().signedAt, t);
    QCOMPARE(w.state.load().lastRelays, signedRelays);
}

void TestDiscovery::everyChannelIsRead_data()
{
    QTest::addColumn<QString>("channel");
    QTest::newRow("https") << "https";
    QTest::newRow("dns") << "dns";
    QTest::newRow("ens") << "ens";
    QTest::newRow("nostr") << "nostr";
}

void TestDiscovery::everyChannelIsRead()
{
    QFETCH(QString, channel);
    World w;
    const std::string blob = w.ops.make(relayNames(3, 40), w.now());
    // Each channel must find the blob inside surrounding text: HTML around it, a TXT record split
    // into two quoted strings at 30 characters, or a "v1 " prefix.
    if (channel == "https")
        w.textFile = "<html>" + blob + "</html>";
    else if (channel == "dns")
        w.txt["relays.ops.example.org"] = {"\"" + blob.substr(0, 30) + "\" \"" + blob.substr(30) + "\""};
    else if (channel == "ens")
        w.ensText = "v1 " + blob;
    else
        w.nostrEvents = {w.dropEvent(blob)};
    const auto r = w.discover();
    QCOMPARE(r.channels, std::vector<std::string>{channel.toStdString()});
    QCOMPARE(r.signedAt, w.now());
    QCOMPARE(r.relays, cat(relayNames(3, 40), w.endpoints().defaultRelays));
}

void TestDiscovery::storedTimeFilters_data()
{
    QTest::addColumn<qint64>("storedOffset"); // stored signedAt relative to the drop's time
    QTest::addColumn<bool>("accepted");
    QTest::newRow("stored older") << qint64(-10) << true;
    QTest::newRow("same time") << qint64(0) << true;
    QTest::newRow("stored newer") << qint64(1) << false;
}

// A drop older than the saved time is refused. With offset 1, the saved t + 1 beats t, so the
// channels stay empty and the saved time stays t + 1. With -10 or 0, t is saved.
void TestDiscovery::storedTimeFilters()
{
    QFETCH(qint64, storedOffset);
    QFETCH(bool, accepted);
    World w;
    const int64_t t = w.now() - 1000;
    w.state.save({t + storedOffset, relayNames(1, 90)});
    w.textFile = w.ops.make(relayNames(2), t);
    const auto r = w.discover();
    QCOMPARE(r.signedAt, accepted ? t : 0);
    QCOMPARE(r.channels.empty(), !accepted);
    if (accepted)
        QCOMPARE(r.relays, cat(relayNames(2), w.endpoints().defaultRelays));
    else // the previous list is tried again, with the defaults
        QCOMPARE(r.relays, cat(relayNames(1, 90), w.endpoints().defaultRelays));
    QCOMPARE(w.state.load().signedAt, t + std::max<qint64>(storedOffset, 0));
}

void TestDiscovery::withoutDropsPreviousListAndCandidates()
{
    World w;
    w.state.save({w.now(), {"wss://previous.example.org"}});
    // A forged drop and plain addresses in DNS, a public list in JSON.
    DropFactory forger;
    w.txt["_durnov.ops.example.org"] = {w.quoted(forger.make(relayNames(2), w.now())),
                                        w.quoted("fallback wss://txt.example.org.")};
    w.publicList =
        R"(["wss://list.example.org/", "wss://d1.example.org", "https://web.example.org", "wss://"])";
    const auto r = w.discover();
    QCOMPARE(r.signedAt, 0);
    QCOMPARE(r.channels, std::vector<std::string>{"legacy"});
    QCOMPARE(r.relays, (std::vector<std::string>{"wss://previous.example.org", "wss://d1.example.org",
                                                 "wss://d2.example.org", "wss://txt.example.org",
                                                 "wss://list.example.org/"}));
    // No signed drop was accepted, so the saved list is untouched.
    QCOMPARE(w.state.load().lastRelays, std::vector<std::string>{"wss://previous.example.org"});
}

void TestDiscovery::withoutAnythingDefaultsOnly()
{
    World w;
    const auto r = w.discover();
    QCOMPARE(r.relays, w.endpoints().defaultRelays);
    QVERIFY(r.channels.empty());
    QCOMPARE(r.signedAt, 0);
}

// Two drops at the same time in one file give 40 relays. The result keeps the first 20 and the
// first 4 of the second drop, but all 40 are saved.
void TestDiscovery::resultIsCappedAt24()
{
    World w;
    w.textFile = w.ops.make(relayNames(20), w.now()) + " " + w.ops.make(relayNames(20, 100), w.now());
    auto r = w.discover();
    QCOMPARE(r.relays.size(), size_t(24));
    QCOMPARE(r.relays, cat(relayNames(20), relayNames(4, 100)));
    QCOMPARE(w.state.load().lastRelays.size(), size_t(40));
    // Unsigned candidates are capped the same way.
    World u;
    std::string list;
    // Thirty unsigned addresses, one per line, are also cut to 24.
    for (const auto &a : relayNames(30, 200))
        list += a + "\n";
    u.publicList = list;
    r = u.discover();
    QCOMPARE(r.relays.size(), size_t(24));
    QCOMPARE(r.channels, std::vector<std::string>{"legacy"});
}

// Emptied lists and dropNostr false must stop every request, even though the text file and the
// nostr events would answer.
void TestDiscovery::emptyListsTurnChannelsOff()
{
    World w;
    w.textFile = w.ops.make(relayNames(2), w.now());
    w.nostrEvents = {w.dropEvent(w.ops.make(relayNames(2, 5), w.now()))};
    auto e = w.endpoints();
    e.dropTextUrls.clear();
    e.dropDnsNames.clear();
    e.ensNames.clear();
    e.publicRelayLists.clear();
    e.dropNostr = false;
    const auto r = w.discover(e);
    QVERIFY(w.http.requests().empty());
    QCOMPARE(r.relays, e.defaultRelays);
    QVERIFY(r.channels.empty());
}

// Both hung routes time out after 200 ms, and the nostr drop still arrives. Each hung URL is
// requested once, which makes two requests in all.
void TestDiscovery::slowChannelIsBounded()
{
    World w;
    w.http.route("/hang", [](const HttpFixtureRequest &) {
        HttpFixtureReply r;
        r.hang = true;
        return r;
    });
    w.nostrEvents = {w.dropEvent(w.ops.make(relayNames(2), w.now()))};
    auto e = w.endpoints();
    e.dropTextUrls = {w.http.urlStd("/hang")};
    e.publicRelayLists = {w.http.urlStd("/hang")};
    DiscoverySettings s;
    s.textTimeoutMs = 200;
    s.publicListTimeoutMs = 200;
    const auto r = w.discover(e, s);
    QCOMPARE(r.channels, std::vector<std::string>{"nostr"});
    QCOMPARE(w.http.count("/hang"), 2);
}

// Only up and d1 have A records, so gone and d2 are left out of the installed list; the order of
// the drop and the defaults is kept. The reopen callback runs once after the install.
void TestDiscovery::recoveryInstallsReachableRelays()
{
    World w;
    w.textFile = w.ops.make({"wss://up.example.org", "wss://gone.example.org"}, w.now());
    w.a["up.example.org"] = {"10.0.0.1"};
    w.a["d1.example.org"] = {"10.0.0.2"};
    const auto e = w.endpoints();
    DohResolver doh(e.dohResolvers, w.clock);
    EnsClient ens(e.ethRpc, e.ensRegistry);
    Discovery d(e, doh, ens, w.state, w.clock);
    std::vector<std::string> installed;
    int reopened = 0;
    DropRecovery recovery(
        d, doh, {w.query(), [&](const std::vector<std::string> &l) { installed = l; }, [&] { ++reopened; }},
        w.clock);
    const auto report = test::await(recovery.recoverDrops());
    QVERIFY(report);
    QCOMPARE(installed, (std::vector<std::string>{"wss://up.example.org", "wss://d1.example.org"}));
    QCOMPARE(reopened, 1);
    QCOMPARE(report->channels, std::vector<std::string>{"https"});
    QCOMPARE(report->signedAt, w.now());
    QCOMPARE(report->at, w.clock.nowMs());
    QCOMPARE(recovery.lastRecoveryMs(), std::optional<int64_t>(w.clock.nowMs()));
}

// The first default relay is resolved before anything else. While it has no A record, no channel
// is read, so the text file is never fetched.
void TestDiscovery::recoveryOnEntryNeedsTheProbe()
{
    World w;
    const auto e = w.endpoints();
    DohResolver doh(e.dohResolvers, w.clock);
    EnsClient ens(e.ethRpc, e.ensRegistry);
    Discovery d(e, doh, ens, w.state, w.clock);
    int installs = 0;
    DropRecovery recovery(d, doh, {w.query(), [&](const std::vector<std::string> &) { ++installs; }, {}},
                          w.clock);
    // The first default relay does not resolve: no recovery on entry.
    QVERIFY(!test::await(recovery.recoverOnEntry()));
    QCOMPARE(installs, 0);
    QCOMPARE(w.http.count("/durnovell-relays.txt"), 0);
    w.a["d1.example.org"] = {"10.0.0.2"};
    QVERIFY(test::await(recovery.recoverOnEntry()));
    QCOMPARE(installs, 1);
}

// The text URL hangs until its 300 ms timeout, which keeps the first recovery running while the
// second is asked for.
void TestDiscovery::oneRecoveryAtATime()
{
    World w;
    w.http.route("/slow.txt", [](const HttpFixtureRequest &) {
        HttpFixtureReply r;
        r.hang = true;
        return r;
    });
    auto e = w.endpoints();
    e.dropTextUrls = {w.http.urlStd("/slow.txt")};
    DohResolver doh(e.dohResolvers, w.clock);
    EnsClient ens(e.ethRpc, e.ensRegistry);
    DiscoverySettings s;
    s.textTimeoutMs = 300;
    Discovery d(e, doh, ens, w.state, w.clock, s);
    int installs = 0;
    DropRecovery recovery(d, doh, {w.query(), [&](const std::vector<std::string> &) { ++installs; }, {}},
                          w.clock);
    auto first = recovery.recoverDrops();
    QVERIFY(recovery.running());
    QVERIFY(!test::await(recovery.recoverDrops())); // refused while the first runs
    QVERIFY(test::await(std::move(first)));
    QVERIFY(!recovery.running());
    QCOMPARE(installs, 1);
    // One fetch and one install show that the refused call started no discovery of its own.
    QCOMPARE(w.http.count("/slow.txt"), 1);
}

// Channel names become French labels, in the order given. When a report has no signed list, only
// the fallback sentence with the time text passed in is shown.
void TestDiscovery::reportTexts()
{
    QCOMPARE(dropReportText({{"dns", "nostr", "legacy"}, 5, 0}, "10:00"),
             std::string("Liste signée reçue via DNS, relais, source publique"));
    QCOMPARE(dropReportText({{"https", "ens"}, 5, 0}, "10:00"),
             std::string("Liste signée reçue via forge de code, Ethereum"));
    QCOMPARE(dropReportText({{"legacy"}, 0, 0}, "10:00"),
             std::string("Dernière recherche 10:00 : aucune liste signée, relais de secours utilisés."));
}

void TestDiscovery::stateSurvivesInTheDatabase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("vestrel.sqlite");
    World w;
    const int64_t t = w.now() - 60;
    w.textFile = w.ops.make(relayNames(2), t);
    {
        // Held in a scope, so this database is closed before the same file is opened again below.
        store::Database db(path);
        DatabaseDropStateStore state(db);
        QCOMPARE(state.load().signedAt, int64_t(0));
        const auto e = w.endpoints();
        DohResolver doh(e.dohResolvers, w.clock);
        EnsClient ens(e.ethRpc, e.ensRegistry);
        Discovery d(e, doh, ens, state, w.clock);
        QCOMPARE(test::await(d.discover(w.query())).signedAt, t);
    }
    store::Database db(path);
    // The state sits under the meta keys drops.signedAt and drops.lastRelays, and a new store
    // reads it back from there.
    QCOMPARE(db.getMeta("drops.signedAt"), nlohmann::json(t));
    QCOMPARE(db.getMeta("drops.lastRelays"), nlohmann::json(relayNames(2)));
    QCOMPARE(DatabaseDropStateStore(db).load().lastRelays, relayNames(2));
}

QTEST_GUILESS_MAIN(TestDiscovery)
#include "test_discovery.moc"
