// Recording kind 10002 and 10050 events, the routing fall-backs, gathering read relays, and our
// own lists.
#include "client/discovery/relay_routes.h"
#include "client/nostr/keys.h"
#include "discovery/route_store_fixture.h"

#include <QtTest>

using namespace vestrel;
using namespace vestrel::nostr;
using namespace vestrel::discovery;

namespace {

// Signs a template of the given kind, tags and time with sec, so the event's author is the public
// key of sec.
Event signedEvent(int kind, Tags tags, int64_t createdAt, const Bytes32 &sec)
{
    EventTemplate t;
    t.kind = kind;
    t.tags = std::move(tags);
    t.created_at = createdAt;
    return finalizeEvent(t, sec);
}

// The last fallback given to RelayRoutes, used when nothing is recorded and the working list is
// empty.
const std::vector<std::string> kDefaults = {"wss://default1.org", "wss://default2.org"};

} // namespace

class TestRelayRoutes : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void relayListMarkers();
    void olderListDoesNotReplace_data();
    void olderListDoesNotReplace();
    void inboxRelays();
    void forgedOrOtherKindsAreRefused();
    void fallbacks();
    void messageRouting();
    void gatherReadRelays();
    void ownListTemplates();

private:
    std::unique_ptr<test::RouteStoreFixture> m_fixture;
    // Returned through the callback given to RelayRoutes, so a test can change the working relays
    // after construction and the next query sees the change.
    std::vector<std::string> m_working;
    std::unique_ptr<RelayRoutes> m_routes;
    // Drawn once per test object, so the same two keys span every test function; only the store is
    // renewed by init.
    Bytes32 m_alice = generateSecretKey();
    Bytes32 m_bob = generateSecretKey();
};

void TestRelayRoutes::init()
{
    m_fixture = std::make_unique<test::RouteStoreFixture>();
    m_working.clear();
    // The lambda reads m_working at each call rather than copying it now.
    m_routes = std::make_unique<RelayRoutes>(
        m_fixture->store(), [this] { return m_working; }, kDefaults);
}

// RelayRoutes was built on the fixture's store, so it is destroyed first.
void TestRelayRoutes::cleanup()
{
    m_routes.reset();
    m_fixture.reset();
}

void TestRelayRoutes::relayListMarkers()
{
    // Tags with no marker or an unknown one such as "something" count for both reading and
    // writing; the repeated both.org, the empty URL, the r tag with no URL and the p tag add
    // nothing.
    const auto e = signedEvent(10002,
                               {{"r", "wss://both.org"},
                                {"r", "wss://read.org", "read"},
                                {"r", "wss://write.org", "write"},
                                {"r", "wss://both.org"},
                                {"r", ""},
                                {"r"},
                                {"p", "wss://ignored.org"},
                                {"r", "wss://other.org", "something"}},
                               1000, m_alice);
    QVERIFY(m_routes->recordRelayList(e));
    const auto pub = getPublicKey(m_alice);
    QCOMPARE(m_routes->readRelaysOf(pub),
             (std::vector<std::string>{"wss://both.org", "wss://read.org", "wss://other.org"}));
    QCOMPARE(m_routes->writeRelaysOf(pub),
             (std::vector<std::string>{"wss://both.org", "wss://write.org", "wss://other.org"}));
    const auto stored = m_fixture->store().route(pub);
    QVERIFY(stored);
    // updatedAt is the event's created_at.
    QCOMPARE(stored->updatedAt, int64_t(1000));
}

// A list with the same created_at replaces the stored one; only a strictly older list is refused.
void TestRelayRoutes::olderListDoesNotReplace_data()
{
    QTest::addColumn<qint64>("second");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("older") << qint64(999) << false;
    QTest::newRow("same time") << qint64(1000) << true;
    QTest::newRow("newer") << qint64(1001) << true;
}

void TestRelayRoutes::olderListDoesNotReplace()
{
    QFETCH(qint64, second);
    QFETCH(bool, replaced);
    QVERIFY(m_routes->recordRelayList(signedEvent(10002, {{"r", "wss://first.org"}}, 1000, m_alice)));
    QCOMPARE(m_routes->recordRelayList(signedEvent(10002, {{"r", "wss://second.org"}}, second, m_alice)),
             replaced);
    const auto pub = getPublicKey(m_alice);
    QCOMPARE(m_routes->readRelaysOf(pub),
             std::vector<std::string>{replaced ? "wss://second.org" : "wss://first.org"});
    QCOMPARE(m_fixture->store().route(pub)->updatedAt, replaced ? second : qint64(1000));
}

void TestRelayRoutes::inboxRelays()
{
    Tags tags;
    for (int i = 0; i < 12; ++i)
        tags.push_back({"relay", "wss://inbox" + std::to_string(i % 10) + ".org"});
    tags.insert(tags.begin(), {"relay", "https://not-ws.org"});
    tags.insert(tags.begin(), {"relay", "ws://local.lan"});
    QVERIFY(m_routes->recordInboxRelays(signedEvent(10050, tags, 5, m_bob)));
    const auto got = m_routes->inboxRelaysOf(getPublicKey(m_bob));
    QCOMPARE(got.size(), size_t(8));
    QCOMPARE(got.front(), std::string("ws://local.lan"));
    QCOMPARE(got[1], std::string("wss://inbox0.org"));
    // A later list replaces it whole.
    QVERIFY(m_routes->recordInboxRelays(signedEvent(10050, {{"relay", "wss://only.org"}}, 6, m_bob)));
    QCOMPARE(m_routes->inboxRelaysOf(getPublicKey(m_bob)), std::vector<std::string>{"wss://only.org"});
}

void TestRelayRoutes::forgedOrOtherKindsAreRefused()
{
    auto e = signedEvent(10002, {{"r", "wss://evil.org"}}, 10, m_alice);
    e.tags[0][1] = "wss://changed.org";
    // verified is reset with each change, so the refusal has to come from the altered content
    // itself.
    e.verified.reset();
    QVERIFY(!m_routes->recordRelayList(e));
    // Each record call takes only its own kind: 10050 is refused as a relay list and 10002 as
    // inbox relays.
    QVERIFY(!m_routes->recordRelayList(signedEvent(10050, {{"relay", "wss://a.org"}}, 10, m_alice)));
    QVERIFY(!m_routes->recordInboxRelays(signedEvent(10002, {{"r", "wss://a.org"}}, 10, m_alice)));
    auto inbox = signedEvent(10050, {{"relay", "wss://a.org"}}, 10, m_alice);
    // Flips the first signature digit to another hex digit, keeping its length and form.
    inbox.sig[0] = inbox.sig[0] == 'a' ? 'b' : 'a';
    inbox.verified.reset();
    QVERIFY(!m_routes->recordInboxRelays(inbox));
    // None of the refused events left a route behind.
    QVERIFY(!m_fixture->store().route(getPublicKey(m_alice)));
}

void TestRelayRoutes::fallbacks()
{
    const auto pub = getPublicKey(m_alice);
    // Nothing recorded, no working list: the defaults.
    QCOMPARE(m_routes->inboxRelaysOf(pub), kDefaults);
    QCOMPARE(m_routes->readRelaysOf(pub), kDefaults);
    // Once a working list exists it comes before the defaults.
    m_working = {"wss://working.org"};
    QCOMPARE(m_routes->inboxRelaysOf(pub), m_working);
    QCOMPARE(m_routes->writeRelaysOf(pub), m_working);
    // A route with only read relays: write still falls back.
    QVERIFY(m_routes->recordRelayList(signedEvent(10002, {{"r", "wss://r.org", "read"}}, 1, m_alice)));
    QCOMPARE(m_routes->readRelaysOf(pub), std::vector<std::string>{"wss://r.org"});
    // Read and write fall back separately.
    QCOMPARE(m_routes->writeRelaysOf(pub), m_working);
    // An empty inbox list is no list.
    QVERIFY(m_routes->recordInboxRelays(signedEvent(10050, {}, 1, m_alice)));
    // The empty 10050 event is still accepted, yet the query answers as if nothing were recorded.
    QCOMPARE(m_routes->inboxRelaysOf(pub), m_working);
}

void TestRelayRoutes::messageRouting()
{
    m_working = {"wss://working.org"};
    const auto alice = getPublicKey(m_alice);
    const auto bob = getPublicKey(m_bob);
    QVERIFY(m_routes->recordInboxRelays(
        signedEvent(10050, {{"relay", "wss://bob-in.org"}, {"relay", "wss://shared.org"}}, 1, m_bob)));
    QVERIFY(m_routes->recordInboxRelays(
        signedEvent(10050, {{"relay", "wss://shared.org"}, {"relay", "wss://alice-in.org"}}, 1, m_alice)));
    // Recipients' inboxes come first, then the sender's, with shared.org kept once.
    QCOMPARE(m_routes->inboxRelaysForMessage({bob}, alice),
             (std::vector<std::string>{"wss://bob-in.org", "wss://shared.org", "wss://alice-in.org"}));
    const auto carol = getPublicKey(generateSecretKey());
    // A recipient with no inbox list adds the working list in its place.
    QCOMPARE(m_routes->inboxRelaysForMessage({carol}, alice),
             (std::vector<std::string>{"wss://working.org", "wss://shared.org", "wss://alice-in.org"}));
}

void TestRelayRoutes::gatherReadRelays()
{
    std::vector<std::string> keys;
    for (int i = 0; i < 30; ++i) {
        const auto sec = generateSecretKey();
        keys.push_back(getPublicKey(sec));
        QVERIFY(
            m_routes->recordRelayList(signedEvent(10002,
                                                  {{"r", "wss://k" + std::to_string(i) + ".org", "read"},
                                                   {"r", "wss://common.org"},
                                                   {"r", "wss://w" + std::to_string(i) + ".org", "write"}},
                                                  1, sec)));
    }
    // The user first, a repeat, keys without routes.
    std::vector<std::string> list = {keys[0], keys[0], getPublicKey(generateSecretKey())};
    list.insert(list.end(), keys.begin(), keys.end());
    const auto got = m_routes->gatherReadRelays(list);
    // The first 24 distinct keys are keys[0], the unknown key and keys[1] to keys[22]; their read
    // relays are k0, common.org once, then k1 onward, cut at 12, so the last is k10. Write relays
    // and the unknown key add nothing.
    QCOMPARE(got.size(), size_t(12));
    QCOMPARE(got[0], std::string("wss://k0.org"));
    QCOMPARE(got[1], std::string("wss://common.org"));
    QCOMPARE(got[11], std::string("wss://k10.org"));
    // Only the first 24 distinct keys count.
    std::vector<std::string> late;
    for (int i = 0; i < 24; ++i)
        late.push_back(getPublicKey(generateSecretKey()));
    late.push_back(keys[29]);
    // keys[29] is the 25th distinct key here, so it is left out, and the keys without routes bring
    // in no fallback relays: nothing at all comes back.
    QVERIFY(m_routes->gatherReadRelays(late).empty());
    // Dropping one key without a route makes keys[29] the 24th.
    late.erase(late.begin());
    QCOMPARE(m_routes->gatherReadRelays(late),
             (std::vector<std::string>{"wss://k29.org", "wss://common.org"}));
}

void TestRelayRoutes::ownListTemplates()
{
    const std::vector<std::string> working = {"wss://a.org", "wss://b.org", "wss://c.org"};
    const auto list = relayListTemplate(working);
    QCOMPARE(list.kind, 10002);
    QCOMPARE(list.tags, (Tags{{"r", "wss://a.org"}, {"r", "wss://b.org"}, {"r", "wss://c.org"}}));
    // The count keeps only the first two working relays.
    const auto inbox = inboxRelaysTemplate(working, 2);
    QCOMPARE(inbox.kind, 10050);
    QCOMPARE(inbox.tags, (Tags{{"relay", "wss://a.org"}, {"relay", "wss://b.org"}}));
    // Our own published list, recorded, brings the relays back through the read step.
    const auto e = finalizeEvent(list, m_alice);
    QVERIFY(m_routes->recordRelayList(e));
    // Tags without a marker count as read relays, so the whole working list comes back.
    QCOMPARE(m_routes->gatherReadRelays({getPublicKey(m_alice)}), working);
}

QTEST_GUILESS_MAIN(TestRelayRoutes)
#include "test_relay_routes.moc"
