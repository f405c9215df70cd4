/*
 * Tests for the publisher, which picks the relays for each event from the hub's working list and
 * the route store, and sends queued events through the outbox. The fixture wires a database,
 * sealing, an outbox, a hub with no starting relays, an in-memory route store with one default
 * relay, routes and a publisher. The publisher's own key is a fresh secret key. The first tests
 * read only relaysFor and defaultPowBits. The last two stop a real fixture relay, queue a note
 * while it is down, and wait until the outbox empties and the note reaches the relay after it
 * returns.
 */
#include "client/common/crypto.h"
#include "client/discovery/relay_routes.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"
#include "client/relays/outbox.h"
#include "client/relays/publisher.h"
#include "client/relays/relay_hub.h"
#include "client/store/database.h"
#include "client/store/sealing.h"
#include "support/await_task.h"
#include "support/relay_fixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vestrel;
using namespace vestrel::nostr;
using namespace vestrel::relays;
using namespace vestrel::discovery;

namespace {
// There are no starting relays, so each test names its own. A single 200 ms reconnect delay and
// short waits let an outage and a return fit within the tests' timeouts.
RelayHubSettings quickHub()
{
    RelayHubSettings s;
    s.initialRelays = {};
    s.connection.reconnectDelaysMs = {200};
    s.connection.eoseWaitMs = 1500;
    s.connection.publishWaitMs = 1500;
    s.publishWaitMs = 2000;
    s.httpPublishTimeoutMs = 1000;
    return s;
}

// routes and publisher reach hub and mePub through lambdas capturing this, so they depend on the
// members declared above them and must not outlive the fixture.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db = store::Database::openInFolder(dir.path());
    store::Sealing sealing;
    Outbox outbox{*db, sealing};
    RelayHub hub{systemClock(), quickHub()};
    MemoryRouteStore routeStore;
    RelayRoutes routes{routeStore, [this] { return hub.list(); }, {"wss://default.example"}};
    Bytes32 me = generateSecretKey();
    std::string mePub = getPublicKey(me);
    Publisher publisher{hub, outbox, routes, [this] { return mePub; }};
};
} // namespace

class TestPublisher : public QObject {
    Q_OBJECT

private slots:
    void wrapsGoToInboxRelaysAtEverySend();
    void publicEventsGoToWorkingAndOwnWriteRelays();
    void powBitsByKind_data();
    void powBitsByKind();
    void outboxIsFlushedWhenARelayComesBack();
    void outboxIsFlushedAfterAnOutageMidSession();
};

void TestPublisher::wrapsGoToInboxRelaysAtEverySend()
{
    Fixture f;
    f.hub.setRelays({"wss://working.example"});
    const Bytes32 bob = generateSecretKey();
    const std::string bobPub = getPublicKey(bob);
    f.routeStore.setInboxRelays(bobPub, {"wss://bob-inbox.example"});
    f.routeStore.setInboxRelays(f.mePub, {"wss://my-inbox.example"});
    // An unsigned kind 14 rumor whose id is set from its hash. It is what wrapDirect takes,
    // addressed to Bob through its p tag.
    const Event rumor = [&] {
        Event r;
        r.pubkey = f.mePub;
        r.kind = 14;
        r.created_at = 1700000000;
        r.tags = {{"p", bobPub}};
        r.content = "salut";
        r.id = getEventHash(r);
        return r;
    }();
    const auto wraps = wrapDirect(rumor, f.me, bobPub);
    QCOMPARE(wraps.size(), size_t(2));
    // The wrap for Bob: his inbox and ours; never the working list, which he may not read.
    QCOMPARE(f.publisher.relaysFor(wraps[0]),
             (std::vector<std::string>{"wss://bob-inbox.example/", "wss://my-inbox.example/"}));
    QCOMPARE(f.publisher.relaysFor(wraps[1]), std::vector<std::string>{"wss://my-inbox.example/"});
}

void TestPublisher::publicEventsGoToWorkingAndOwnWriteRelays()
{
    Fixture f;
    f.hub.setRelays({"wss://working.example"});
    // working.example is both in the working list and among our write relays, and the result lists
    // it only once.
    f.routeStore.putRoute(
        {f.mePub, {"wss://read.example"}, {"wss://write.example", "wss://working.example"}, 1});
    const Event note = finalizeEvent({1, {}, "note", std::nullopt}, f.me);
    QCOMPARE(f.publisher.relaysFor(note),
             (std::vector<std::string>{"wss://working.example/", "wss://write.example/"}));
    // Someone else's event (a repost of theirs) does not go to our write relays.
    const Event other = finalizeEvent({1, {}, "theirs", std::nullopt}, generateSecretKey());
    QCOMPARE(f.publisher.relaysFor(other), std::vector<std::string>{"wss://working.example/"});
}

void TestPublisher::powBitsByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("bits");
    // Notes, channel messages and live chat get 16 bits of proof of work. Reactions and profiles
    // get none.
    QTest::newRow("note") << 1 << 16;
    QTest::newRow("channel message") << 42 << 16;
    QTest::newRow("live chat") << 1311 << 16;
    QTest::newRow("reaction") << 7 << 0;
    QTest::newRow("profile") << 0 << 0;
}

void TestPublisher::powBitsByKind()
{
    QFETCH(int, kind);
    QFETCH(int, bits);
    QCOMPARE(Publisher::defaultPowBits(kind), bits);
}

void TestPublisher::outboxIsFlushedWhenARelayComesBack()
{
    test::RelayFixture relay;
    QVERIFY(relay.start());
    const int port = relay.port();
    // The relay is started and stopped only to learn a free port, so it can come back later on the
    // same address.
    relay.stop();

    Fixture f;
    f.hub.setRelays({relay.url().toStdString()});
    const Event note = finalizeEvent({1, {}, "attendait dans la boîte d'envoi", std::nullopt}, f.me);
    // With the only relay down, sendQueued reports 0 relays and leaves the note queued.
    QCOMPARE(test::await(f.publisher.sendQueued(note)), 0);
    QVERIFY(f.outbox.contains(note.id));

    TaskSet background;
    // The flush runs as a task held by background, which must outlive the wait below.
    f.publisher.flushWhenRelaysReturn(background);
    QVERIFY(relay.start(port));
    // The live subscription opens the relay again; the outbox follows by itself.
    Filter filter;
    filter.ids = std::vector<std::string>{note.id};
    std::vector<std::string> received;
    // Subscribing to the note's id both reopens the relay and confirms the note actually reached
    // it, not only that its row left the outbox.
    auto close =
        f.hub.subscribe({filter}, [&](const Event &e, const std::string &) { received.push_back(e.id); });
    QTRY_VERIFY_WITH_TIMEOUT(!f.outbox.contains(note.id), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(received, std::vector<std::string>{note.id}, 10000);
    close();
}

void TestPublisher::outboxIsFlushedAfterAnOutageMidSession()
{
    // The relay is up and the live subscription open; then it goes away for a while.
    test::RelayFixture relay;
    QVERIFY(relay.start());
    const int port = relay.port();
    Fixture f;
    f.hub.setRelays({relay.url().toStdString()});
    TaskSet background;
    f.publisher.flushWhenRelaysReturn(background);
    Filter filter;
    filter.kinds = std::vector<int>{1};
    std::vector<std::string> received;
    auto close =
        f.hub.subscribe({filter}, [&](const Event &e, const std::string &) { received.push_back(e.id); });
    // The relay is open before the outage, so the flush must follow a reconnection rather than a
    // first connection.
    QTRY_VERIFY(f.hub.status(relay.url().toStdString()) == RelayStatus::Open);

    relay.stop();
    QTRY_VERIFY(f.hub.status(relay.url().toStdString()) == RelayStatus::Closed);
    const Event note = finalizeEvent({1, {}, "écrit pendant la coupure", std::nullopt}, f.me);
    // The connection reads Closed, so the note can only be queued.
    QCOMPARE(test::await(f.publisher.sendQueued(note)), 0);
    QVERIFY(f.outbox.contains(note.id));

    // Back on the same address: the connection reopens by itself and the outbox follows.
    QVERIFY(relay.start(port));
    // Neither a new subscription nor a new call is made here. Only the open subscription's own
    // reconnection and the earlier flushWhenRelaysReturn can empty the outbox.
    QTRY_VERIFY_WITH_TIMEOUT(!f.outbox.contains(note.id), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(std::find(received.begin(), received.end(), note.id) != received.end(), 10000);
    close();
}

QTEST_GUILESS_MAIN(TestPublisher)
#include "test_publisher.moc"
