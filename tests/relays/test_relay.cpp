// Relay connection, pool and hub against the test relay on 127.0.0.1 and scripted faulty relays.
#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/discovery/endpoints.h"
#include "client/nostr/relay_url.h"
#include "client/relays/relay_connection.h"
#include "client/relays/relay_hub.h"
#include "client/relays/relay_pool.h"
#include "relays/relay_test_util.h"
#include "support/relay_fixture.h"
#include "support/scripted_relay.h"

#include <QTcpServer>
#include <QtTest>

#include <set>

using namespace vestrel;
using namespace vestrel::nostr;
using namespace vestrel::relays;
using test::await;
using test::note;
using test::RelayFixture;

namespace {

// A single 200 ms reconnect delay and 1.5 s waits for the end of stored events and for publish
// answers keep drop-and-reopen cases within QTRY's default five seconds.
RelayConnectionSettings fastSettings()
{
    RelayConnectionSettings s;
    s.reconnectDelaysMs = {200};
    s.eoseWaitMs = 1500;
    s.publishWaitMs = 1500;
    return s;
}

// Builds on fastSettings with short get, query and HTTP limits. The relays given become the hub's
// starting working list.
RelayHubSettings hubSettings(std::vector<std::string> relays)
{
    RelayHubSettings s;
    s.initialRelays = std::move(relays);
    s.connection = fastSettings();
    s.getWaitMs = 1500;
    s.queryWaitMs = 1500;
    s.publishWaitMs = 2000;
    s.httpQueryTimeoutMs = 2000;
    s.httpPublishTimeoutMs = 2000;
    return s;
}

// A loopback port with nothing listening on it.
int deadPort()
{
    // Listening on port 0 picks a free loopback port. The server is destroyed on return, so
    // nothing listens there and a connection attempt is refused.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

std::string u(const RelayFixture &r)
{
    return r.url().toStdString();
}

Filter kindFilter(int kind)
{
    Filter f;
    f.kinds = std::vector<int>{kind};
    return f;
}

} // namespace

// Two fixture relays shared by the whole class, started once in initTestCase. Tests mostly use
// their own event kind, so events stored by one test do not match another's filter.
class RelayTest : public QObject {
    Q_OBJECT

    RelayFixture relayA;
    RelayFixture relayB;

private slots:
    void initTestCase()
    {
        QVERIFY2(relayA.start(), "the test relay did not start (npm packages of tests/fixtures/relay?)");
        QVERIFY(relayB.start());
    }

    void cleanupTestCase()
    {
        relayA.stop();
        relayB.stop();
    }

    // ---- one connection ----

    void connectionRoundTrip()
    {
        RelayConnection c(u(relayA), systemClock(), fastSettings());
        // connectAsync yields an empty string on success and the error text otherwise.
        QCOMPARE(await(c.connectAsync(3000)), std::string());
        QVERIFY(c.isConnected());
        const Event e = note("round trip", systemClock().nowS(), {}, 4001);
        const PublishResult r = await(c.publishAsync(e));
        QVERIFY2(r.accepted, r.message.c_str());

        std::vector<std::string> got;
        bool eose = false;
        SubscriptionOptions o;
        o.label = "test";
        o.onEvent = [&](const Event &ev) { got.push_back(ev.id); };
        o.onEose = [&] { eose = true; };
        const std::string id = c.subscribe({kindFilter(4001)}, o);
        // The subscription id begins with the label and a colon.
        QVERIFY(QString::fromStdString(id).startsWith("test:"));
        QTRY_VERIFY(eose);
        QCOMPARE(got, std::vector<std::string>{e.id});

        // A live event arrives too, once.
        const Event live = note("live", systemClock().nowS(), {}, 4001);
        QVERIFY(await(c.publishAsync(live)).accepted);
        // The live event, published on the same connection, reaches the open subscription. A size
        // of 2 with the live id last shows it came once, after the stored one.
        QTRY_COMPARE(got.size(), size_t(2));
        QCOMPARE(got.back(), live.id);
        c.close();
        QVERIFY(!c.isConnected());
    }

    void sendingOnClosedConnection()
    {
        // Port 1 with no connectAsync: the connection was never opened, so send refuses at once
        // and writes the exact error text.
        RelayConnection c("ws://127.0.0.1:1", systemClock(), fastSettings());
        std::string error;
        QVERIFY(!c.send("[\"CLOSE\",\"x\"]", &error));
        QCOMPARE(error, std::string("Tried to send message '[\"CLOSE\",\"x\"]' on a closed connection to "
                                    "ws://127.0.0.1:1."));
        // A publish on a closed connection fails with that text instead of waiting.
        const PublishResult r = await(c.publishAsync(note("x", 1)));
        QVERIFY(!r.accepted);
        // publishAsync reports that same refusal for an EVENT frame rather than waiting
        // publishWaitMs.
        QVERIFY(QString::fromStdString(r.message).startsWith("Tried to send message '[\"EVENT\""));
    }

    void eventsThatFailChecksAreDropped()
    {
        // Stored unchecked on the relay: a forged event and one that the filter does not ask for
        // (the relay's live matching ignores tag filters, so local matching must hold).
        const int kind = 4002;
        const Event good = note("good", 100, {{"t", "keep"}}, kind);
        Event forged = note("forged", 101, {{"t", "keep"}}, kind);
        // Changed after signing, so the id and signature no longer fit the content.
        forged.content = "tampered";
        const Event untagged = note("untagged", 102, {{"t", "other"}}, kind);
        // load stores all three as given, without checking them.
        QVERIFY(relayA.load(test::jsonArray({good, forged, untagged})));

        RelayConnection c(u(relayA), systemClock(), fastSettings());
        QCOMPARE(await(c.connectAsync(3000)), std::string());
        std::vector<std::string> got, invalid;
        bool eose = false;
        SubscriptionOptions o;
        o.onEvent = [&](const Event &ev) { got.push_back(ev.id); };
        o.onInvalidEvent = [&](const Event &ev) { invalid.push_back(ev.id); };
        o.onEose = [&] { eose = true; };
        Filter f = kindFilter(kind);
        f.tags["t"] = {"keep"};
        const std::string id = c.subscribe({f}, o);
        QTRY_VERIFY(eose);
        QCOMPARE(got, std::vector<std::string>{good.id});
        QCOMPARE(invalid.size(), size_t(1)); // the forgery; the relay filtered the untagged one
        // Live: the relay forwards the untagged event to this subscription; it is not delivered.
        QVERIFY(await(c.publishAsync(note("live untagged", systemClock().nowS(), {{"t", "other"}}, kind)))
                    .accepted);
        QVERIFY(
            await(c.publishAsync(note("live kept", systemClock().nowS(), {{"t", "keep"}}, kind))).accepted);
        QTRY_COMPARE(got.size(), size_t(2));
        // After the kept live event arrives, this wait shows the untagged one, sent first, is not
        // delivered late either.
        QTest::qWait(200);
        QCOMPARE(got.size(), size_t(2));
        // lastEmitted has a value once the subscription has delivered an event.
        QVERIFY(c.lastEmitted(id).has_value());
        c.close();
    }

    void firstAttemptTimeoutIsNotRetried()
    {
        RelayFixture hang("hang");
        QVERIFY(hang.start());
        RelayPool pool(systemClock(), fastSettings());
        QPointer<RelayConnection> first;
        std::string error = "pending";
        // A 300 ms limit against the hang fixture; the callback receives the connection, or
        // nothing, together with an error text.
        pool.ensureRelay(u(hang), 300, [&](RelayConnection *c, const std::string &e) {
            first = c;
            error = e;
        });
        QTRY_COMPARE(error, std::string("connection timed out"));
        // The QPointer is null, so the callback was given no usable connection.
        QVERIFY(!first);
        QCOMPARE(pool.connectionCount(), size_t(0)); // given up and forgotten, no reconnection
        QTest::qWait(500);                           // longer than the reconnection delay: still nothing
        QCOMPARE(pool.connectionCount(), size_t(0));
        // A later use makes a fresh attempt with a new connection object.
        error = "pending";
        pool.ensureRelay(u(hang), 300, [&](RelayConnection *, const std::string &e) { error = e; });
        // The second attempt registers a new connection at once, before it also times out.
        QCOMPARE(pool.connectionCount(), size_t(1));
        QTRY_COMPARE(error, std::string("connection timed out"));
    }

    void resubscriptionKeepsTheLookBack()
    {
        // A gift wrap carries a random time up to two days back, and a wrap that waited in its
        // sender's outbox is older than what arrived meanwhile: after a reopen, an event dated
        // before the newest one delivered must still come.
        const int kind = 4003;
        const int64_t now = systemClock().nowS();
        const Event older = note("older", now - 50, {}, kind);
        const Event newer = note("newer", now - 40, {}, kind);
        QVERIFY(relayA.load(test::jsonArray({older, newer})));

        RelayConnectionSettings settings = fastSettings();
        settings.reconnectDelaysMs = {1000}; // the late event is stored while the socket is down
        RelayConnection c(u(relayA), systemClock(), settings);
        QCOMPARE(await(c.connectAsync(3000)), std::string());
        std::multiset<std::string> delivered;
        SubscriptionOptions withEvents;
        withEvents.label = "since";
        withEvents.onEvent = [&](const Event &e) { delivered.insert(e.id); };
        Filter lookBack = kindFilter(kind);
        lookBack.since = now - 3600;
        const std::string a = c.subscribe({lookBack}, withEvents);
        SubscriptionOptions empty;
        empty.label = "none";
        // b matches nothing stored, so the check below also covers a subscription that never
        // delivered anything being sent again.
        const std::string b = c.subscribe({kindFilter(4999)}, empty);
        QTRY_COMPARE(delivered.size(), size_t(2));

        // The spy is attached before the drop, so it counts only the reopening.
        QSignalSpy reopened(&c, &RelayConnection::opened);
        QVERIFY(relayA.dropClients());
        const Event late = note("late, dated between the two", now - 45, {}, kind);
        QVERIFY(relayA.load(test::jsonArray({late})));
        QTRY_COMPARE_WITH_TIMEOUT(reopened.count(), 1, 5000);
        // late is dated now-45, before newer at now-40. It arrives only because the resent REQ
        // still asks from now-3600, which the frame comparison below confirms.
        QTRY_VERIFY(delivered.count(late.id) == 1);
        // Every subscription went again exactly as first sent.
        std::vector<nlohmann::json> againA, againB;
        // req[1] is the subscription id. Each id appears twice, at the first subscribe and after
        // the reopening, and both frames must be equal.
        for (const auto &req : test::reqsIn(relayA.log())) {
            if (req[1] == a)
                againA.push_back(req);
            if (req[1] == b)
                againB.push_back(req);
        }
        QCOMPARE(againA.size(), size_t(2));
        QCOMPARE(againB.size(), size_t(2));
        QCOMPARE(againA[1], againA[0]);
        QCOMPARE(againB[1], againB[0]);
        c.close();
    }

    void futureDatedEventDoesNotSilenceResubscription()
    {
        // One event dated a day ahead: the resume point stays in the present, and an event
        // written after a reopen still arrives.
        const int kind = 4004;
        // The manual clock is seeded with real time and never advanced, so its now is a fixed
        // value the resume point can be compared to.
        ManualClock clock(systemClock().nowMs());
        const int64_t now = clock.nowS();
        const Event future = note("from the future", now + 86400, {}, kind);
        QVERIFY(relayA.load(test::jsonArray({future})));

        RelayConnection c(u(relayA), clock, fastSettings());
        QCOMPARE(await(c.connectAsync(3000)), std::string());
        std::vector<std::string> got;
        SubscriptionOptions o;
        o.label = "future";
        o.onEvent = [&](const Event &e) { got.push_back(e.id); };
        const std::string id = c.subscribe({kindFilter(kind)}, o);
        QTRY_COMPARE(got.size(), size_t(1));
        // The delivered event is dated now+86400, yet the resume point stays at the clock's now
        // rather than the event's date.
        QCOMPARE(*c.lastEmitted(id), now);

        QSignalSpy reopened(&c, &RelayConnection::opened);
        QVERIFY(relayA.dropClients());
        QTRY_COMPARE_WITH_TIMEOUT(reopened.count(), 1, 5000);
        const Event later = note("later", now + 2, {}, kind);
        // Dated now+2, after the resume point but far before the future event, so it comes only if
        // the resent subscription still asks from the present.
        QVERIFY(await(c.publishAsync(later)).accepted);
        // (The connection itself sends the future event again; the pool's seen set drops such repeats.)
        QTRY_VERIFY(std::find(got.begin(), got.end(), later.id) != got.end());
        c.close();
    }

    void pagesBackOverTheLookBack_data()
    {
        QTest::addColumn<int>("pageBack");
        QTest::addColumn<int>("delivered");
        QTest::newRow("one page") << 0 << 10;
        // Example for one page more: the first page holds events 15 to 24. The next page asks up
        // to the oldest date seen, so event 15 comes again among its ten and only 9 are new,
        // giving 19. The whole window has 25.
        QTest::newRow("one page more") << 1 << 19; // pages overlap by one second
        QTest::newRow("the whole window") << 5 << 25;
    }

    void pagesBackOverTheLookBack()
    {
        // 25 stored events in the look-back, a limit of 10: the older ones are asked for page by
        // page, never twice, and the subscription stays live afterwards.
        QFETCH(int, pageBack);
        QFETCH(int, delivered);
        // A separate kind per data row, so events stored by one row do not feed the next.
        const int kind = 4020 + pageBack;
        const int64_t now = systemClock().nowS();
        std::vector<Event> events;
        for (int i = 0; i < 25; ++i)
            events.push_back(note("page " + std::to_string(i), now - 100 + i, {}, kind));
        // Dated before since (now-1000), so no page may bring it; the exact count checks would
        // catch it.
        events.push_back(note("before the look-back", now - 5000, {}, kind));
        QVERIFY(relayA.load(test::jsonArray(events)));

        RelayConnection c(u(relayA), systemClock(), fastSettings());
        QCOMPARE(await(c.connectAsync(3000)), std::string());
        std::multiset<std::string> got;
        SubscriptionOptions o;
        o.label = "paged";
        o.pageBack = pageBack;
        o.onEvent = [&](const Event &e) { got.insert(e.id); };
        // alreadyHave lets the connection recognise events an earlier page already delivered.
        o.alreadyHave = [&](const std::string &id) { return got.count(id) > 0; };
        Filter f = kindFilter(kind);
        f.since = now - 1000;
        f.limit = 10;
        c.subscribe({f}, o);
        QTRY_COMPARE(got.size(), size_t(delivered));
        QTest::qWait(300);
        QCOMPARE(got.size(), size_t(delivered));
        for (int i = 25 - delivered; i < 25; ++i)
            QCOMPARE(got.count(events[size_t(i)].id), size_t(1));
        QTRY_COMPARE(c.subscriptionCount(), size_t(1)); // the pages are closed once answered
        const Event live = note("live after the pages", now, {}, kind);
        QVERIFY(await(c.publishAsync(live)).accepted);
        QTRY_COMPARE(got.count(live.id), size_t(1));
        c.close();
    }

    void authChallengeIsNeverAnswered()
    {
        RelayFixture auth("auth");
        QVERIFY(auth.start());
        RelayConnection c(u(auth), systemClock(), fastSettings());
        QCOMPARE(await(c.connectAsync(3000)), std::string());
        // The challenge arrives unasked once the socket is open.
        QTRY_VERIFY(QString::fromStdString(c.authChallenge()).startsWith("challenge-"));
        std::string reason;
        SubscriptionOptions o;
        o.onClose = [&](const std::string &r) { reason = r; };
        c.subscribe({kindFilter(1)}, o);
        QTRY_VERIFY(QString::fromStdString(reason).startsWith("auth-required: "));
        QCOMPARE(c.subscriptionCount(), size_t(0)); // stays closed
        const PublishResult r = await(c.publishAsync(note("x", systemClock().nowS())));
        QVERIFY(!r.accepted);
        // Publishing is refused with the relay's auth-required text, so the connection does not
        // sign in for it.
        QVERIFY(QString::fromStdString(r.message).startsWith("auth-required: "));
        c.close();
    }

    // ---- pool ----

    void publishOutcomes()
    {
        RelayFixture refuse("refuse");
        QVERIFY(refuse.start());
        RelayPool pool(systemClock(), fastSettings());
        const Event e = note("outcomes", systemClock().nowS());
        const std::string dead = "ws://127.0.0.1:" + std::to_string(deadPort());
        // The same relay twice (spelled differently), a refusing relay and an unreachable one.
        const auto out = await(pool.publish({u(relayA), u(relayA) + "/", u(refuse), dead}, e, 3000));
        QCOMPARE(out.size(), size_t(4));
        QVERIFY(out[0].accepted);
        QVERIFY(!out[1].accepted);
        QCOMPARE(out[1].message, std::string("duplicate url"));
        QVERIFY(!out[2].accepted);
        QCOMPARE(out[2].message, std::string("blocked: not today"));
        QVERIFY(!out[3].accepted);
        // An unreachable relay gives a "connection failure: " prefix followed by the socket's own
        // error.
        QVERIFY2(QString::fromStdString(out[3].message).startsWith("connection failure: "),
                 out[3].message.c_str());
    }

    void queryFinishesWithoutEose()
    {
        RelayFixture silent("silent");
        QVERIFY(silent.start());
        RelayPool pool(systemClock(), fastSettings());
        const Event e = note("answered", systemClock().nowS(), {}, 4005);
        QVERIFY(await(pool.publish({u(relayA)}, e, 3000))[0].accepted);
        // The silent relay never ends its stored events: the query still ends after the wait,
        // with what the other relay gave.
        const auto events = await(pool.query({u(relayA), u(silent)}, kindFilter(4005), 800));
        QCOMPARE(events.size(), size_t(1));
        QCOMPARE(events[0].id, e.id);
    }

    void getReturnsNewest()
    {
        RelayPool pool(systemClock(), fastSettings());
        const int kind = 10100; // replaceable: the relay keeps only the newest
        const Event old = note("v1", 500, {}, kind), fresh = note("v2", 600, {}, kind);
        QVERIFY(relayA.load(test::jsonArray({old})));
        QVERIFY(relayB.load(test::jsonArray({fresh})));
        // Each relay holds one version; get asks both and keeps the higher created_at, 600 over
        // 500.
        const auto got = await(pool.get({u(relayA), u(relayB)}, kindFilter(kind), 1500));
        QVERIFY(got.has_value());
        QCOMPARE(got->id, fresh.id);
    }

    void duplicatesAcrossRelaysDeliveredOnce()
    {
        const int kind = 4006;
        std::vector<Event> events;
        // The same 30 events on both relays: the pool subscription must pass each id exactly once,
        // stored ones included.
        for (int i = 0; i < 30; ++i)
            events.push_back(note("shared " + std::to_string(i), 1000 + i, {}, kind));
        QVERIFY(relayA.load(test::jsonArray(events)));
        QVERIFY(relayB.load(test::jsonArray(events)));
        RelayPool pool(systemClock(), fastSettings());
        std::multiset<std::string> got;
        bool eose = false;
        PoolSubscribeOptions o;
        o.onEvent = [&](const Event &e) { got.insert(e.id); };
        o.onEose = [&] { eose = true; };
        auto close = pool.subscribe({u(relayA), u(relayB)}, kindFilter(kind), o);
        QTRY_VERIFY(eose);
        QCOMPARE(got.size(), events.size());
        for (const auto &e : events)
            QCOMPARE(got.count(e.id), size_t(1));
        close("closed by caller");
    }

    void seenIdsForgetByTimeNeverByRepeat()
    {
        // Distinct ids made by hashing a number, in the same hex form as event ids.
        auto id = [](int n) { return toHex(sha256(std::to_string(n))); };
        // Capacity 4: ids 1 to 4 at times 101 to 104 fill it, and a repeat of 2 is refused.
        SeenIds seen(4);
        for (int n = 1; n <= 4; ++n)
            QVERIFY(seen.add(id(n), 100 + n));
        QVERIFY(!seen.add(id(2), 102));
        // Past its capacity the older half by time goes, and what is dated up to it counts as seen.
        QVERIFY(seen.add(id(5), 105));
        // Adding id 5 went past capacity, so the older half was dropped. Its ids 1 and 2 are still
        // refused because their times are at or below the floor, and 3 to 5 because they are still
        // held.
        QVERIFY(seen.size() < 5);
        for (int n = 1; n <= 5; ++n)
            QVERIFY2(!seen.add(id(n), 100 + n), "a repeat got through");
        // An unseen id dated exactly at the floor is refused too. One dated 107, above it, is
        // accepted.
        QVERIFY(!seen.add(id(6), seen.floor()));
        QVERIFY(seen.add(id(7), 107));
    }

    void aReplayingRelayGetsNoRepeatThrough()
    {
        // A relay cycles through more distinct events than the seen set holds, over and over:
        // each event is delivered once.
        const int kind = 4015;
        std::vector<Event> cycle;
        for (int i = 0; i < 120; ++i)
            cycle.push_back(note("replayed " + std::to_string(i), 5000 + i, {}, kind));
        // Each REQ is answered with EOSE first, then all 120 events three times over as live
        // events of that subscription.
        test::ScriptedRelay replay([cycle](QWebSocket &client, const QString &message) {
            const auto m = nlohmann::json::parse(message.toStdString(), nullptr, false);
            if (!m.is_array() || m.empty() || m[0] != "REQ")
                return;
            client.sendTextMessage(QString::fromStdString(nlohmann::json::array({"EOSE", m[1]}).dump()));
            for (int round = 0; round < 3; ++round)
                for (const auto &e : cycle)
                    client.sendTextMessage(QString::fromStdString(
                        nlohmann::json::array({"EVENT", m[1], nostr::eventToJson(e)}).dump()));
        });
        RelayHubSettings settings = hubSettings({replay.url()});
        // 50 is below the 120 distinct events, so the seen set passes its capacity many times
        // during the replay. Each event must still come exactly once.
        settings.seenLimit = 50;
        RelayHub hub(systemClock(), settings);
        std::multiset<std::string> got;
        auto close =
            hub.subscribe({kindFilter(kind)}, [&](const Event &e, const std::string &) { got.insert(e.id); });
        QTRY_COMPARE(got.size(), cycle.size());
        // A pause after the count is reached, to catch repeats still arriving.
        QTest::qWait(500);
        QCOMPARE(got.size(), cycle.size());
        for (const auto &e : cycle)
            QCOMPARE(got.count(e.id), size_t(1));
        close();
    }

    void inboxCoversItsWindowAfterAReopen()
    {
        // More stored events than a page holds, then an older one stored while the socket is down:
        // the reopened subscription pages back past the ones it already has and brings it, once.
        const int kind = 4016;
        const int64_t now = systemClock().nowS();
        std::vector<Event> recent;
        for (int i = 0; i < 15; ++i)
            recent.push_back(note("recent " + std::to_string(i), now - 100 + i, {}, kind));
        QVERIFY(relayB.load(test::jsonArray(recent)));
        RelayHubSettings settings = hubSettings({u(relayB)});
        // A one-second reconnect delay leaves time to store the late event while the socket is
        // down.
        settings.connection.reconnectDelaysMs = {1000};
        RelayHub hub(systemClock(), settings);
        std::multiset<std::string> got;
        Filter f = kindFilter(kind);
        f.since = now - 3600;
        f.limit = 10;
        auto close = hub.subscribe(
            {f}, [&](const Event &e, const std::string &) { got.insert(e.id); }, {}, kInboxPageBack);
        QTRY_COMPARE(got.size(), recent.size());

        QVERIFY(relayB.dropClients());
        // Dated now-3000, older than all 15 events and outside a first page of ten, yet inside
        // since now-3600. Only paging back past what is already held reaches it.
        const Event waited = note("waited in an outbox", now - 3000, {}, kind);
        QVERIFY(relayB.load(test::jsonArray({waited})));
        QTRY_COMPARE_WITH_TIMEOUT(got.count(waited.id), size_t(1), 6000);
        QTest::qWait(300);
        // Exactly one more than before, so paging back delivered none of the 15 again.
        QCOMPARE(got.size(), recent.size() + 1);
        close();
    }

    void floodsStayWithinTheLimit()
    {
        // Two hostile relays answer every REQ with far more stored events than asked for (newest
        // first, as relays send them), twice over, then the end of stored events.
        const int kind = 4010;
        std::vector<Event> all;
        std::vector<std::unique_ptr<test::ScriptedRelay>> relays;
        for (int r = 0; r < 2; ++r) {
            std::vector<Event> flood;
            // Relay r gets 60 events dated 2000 + 2i + r, listed newest first. Relay 0's dates are
            // even and relay 1's odd, so the two interleave with no ties.
            for (int i = 59; i >= 0; --i)
                flood.push_back(
                    note("flood " + std::to_string(r) + "/" + std::to_string(i), 2000 + 2 * i + r, {}, kind));
            all.insert(all.end(), flood.begin(), flood.end());
            relays.push_back(std::make_unique<test::ScriptedRelay>([flood](QWebSocket &client,
                                                                           const QString &message) {
                const auto m = nlohmann::json::parse(message.toStdString(), nullptr, false);
                if (!m.is_array() || m.empty() || m[0] != "REQ")
                    return;
                for (int round = 0; round < 2; ++round)
                    for (const auto &e : flood)
                        client.sendTextMessage(QString::fromStdString(
                            nlohmann::json::array({"EVENT", m[1], nostr::eventToJson(e)}).dump()));
                client.sendTextMessage(QString::fromStdString(nlohmann::json::array({"EOSE", m[1]}).dump()));
            }));
        }
        // Newest first across both relays: the order the query result is compared with.
        std::sort(all.begin(), all.end(),
                  [](const Event &a, const Event &b) { return a.created_at > b.created_at; });
        Filter f = kindFilter(kind);
        f.limit = 10;

        // One relay's stored events stop at the limit.
        RelayConnection c(relays[0]->url(), systemClock(), fastSettings());
        QCOMPARE(await(c.connectAsync(3000)), std::string());
        int stored = 0;
        bool eose = false;
        SubscriptionOptions o;
        o.onEvent = [&](const Event &) { ++stored; };
        o.onEose = [&] { eose = true; };
        c.subscribe({f}, o);
        QTRY_VERIFY(eose);
        // The relay sent 120 stored events (60, twice over) before EOSE, and the connection passed
        // only the first 10.
        QCOMPARE(stored, 10);
        c.close();

        // A query over both holds the newest ten of them all.
        RelayPool pool(systemClock(), fastSettings());
        const auto got = await(pool.query({relays[0]->url(), relays[1]->url()}, f, 3000));
        // The newest ten overall are dated 2119 down to 2110, alternating between the relays, and
        // the result holds them in that order.
        QCOMPARE(got.size(), size_t(10));
        for (size_t i = 0; i < got.size(); ++i)
            QCOMPARE(got[i].id, all[i].id);
    }

    void deepFramesAreDroppedBeforeParsing()
    {
        // A relay sends a frame nested a hundred thousand levels deep, then a good event.
        const int kind = 4013;
        const Event good = note("after the deep frame", 3000, {}, kind);
        test::ScriptedRelay relay([&](QWebSocket &client, const QString &message) {
            const auto m = nlohmann::json::parse(message.toStdString(), nullptr, false);
            if (!m.is_array() || m.empty() || m[0] != "REQ")
                return;
            const std::string sub = m[1].get<std::string>();
            // The first frame ends after 100000 open brackets. The second is balanced but nested
            // 100000 levels deep inside tags.
            const std::string deep(100000, '[');
            client.sendTextMessage(QString::fromStdString("[\"EVENT\",\"" + sub + "\"," + deep));
            client.sendTextMessage(QString::fromStdString("[\"EVENT\",\"" + sub + "\",{\"tags\":" + deep +
                                                          std::string(100000, ']') + "}]"));
            client.sendTextMessage(QString::fromStdString(
                nlohmann::json::array({"EVENT", sub, nostr::eventToJson(good)}).dump()));
            client.sendTextMessage(QString::fromStdString(nlohmann::json::array({"EOSE", sub}).dump()));
        });
        RelayPool pool(systemClock(), fastSettings());
        const auto got = await(pool.query({relay.url()}, kindFilter(kind), 3000));
        // Only the good event comes through, and the query still ends normally at EOSE.
        QCOMPARE(got.size(), size_t(1));
        QCOMPARE(got[0].id, good.id);
        // The same over HTTP.
        const QByteArray deepBody = QByteArray(100000, '[') + QByteArray(100000, ']');
        // Through parseQueryBody a balanced body of the same depth yields no events.
        QVERIFY(HttpTransport::parseQueryBody(deepBody).empty());
    }

    void idleConnectionsClose_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("opened with nothing asked") << "connect";
        QTest::newRow("subscription closed while connecting") << "closed while connecting";
        QTest::newRow("back after a drop with nothing asked") << "after drop";
    }

    void idleConnectionsClose()
    {
        QFETCH(QString, how);
        RelayConnectionSettings s = fastSettings();
        // The longer limit for the after drop row leaves time to drop and reopen the connection
        // before it closes for being idle.
        s.idleCloseMs = how == "after drop" ? 1500 : 300;
        RelayPool pool(systemClock(), s);
        if (how == "closed while connecting") {
            // Closed straight away, while the connection is still being opened. The pool keeps one
            // connection, which then closes at the idle limit.
            auto close = pool.subscribe({u(relayA)}, kindFilter(4011), {});
            close("closed by caller");
        } else {
            std::string error = "pending";
            pool.ensureRelay(u(relayA), 3000, [&](RelayConnection *, const std::string &e) { error = e; });
            QTRY_COMPARE(error, std::string());
        }
        QCOMPARE(pool.connectionCount(), size_t(1));
        if (how == "after drop") {
            // existing returns the pool's connection for that URL, so the spy can watch its
            // reopening.
            RelayConnection *c = pool.existing(u(relayA));
            QSignalSpy reopened(c, &RelayConnection::opened);
            QVERIFY(relayA.dropClients());
            QTRY_COMPARE_WITH_TIMEOUT(reopened.count(), 1, 5000);
        }
        // In every row the pool ends with no connection left.
        QTRY_COMPARE_WITH_TIMEOUT(pool.connectionCount(), size_t(0), 10000);
    }

    // ---- hub ----

    void hubStartsWithTheDefaultRelays()
    {
        RelayHub hub; // lists only: nothing is contacted
        std::vector<std::string> expected;
        for (const auto &r : discovery::defaultEndpoints().defaultRelays)
            expected.push_back(normalizeURL(r));
        QVERIFY(!expected.empty());
        // The default list is the defaultRelays of discovery::defaultEndpoints, normalised and in
        // the same order.
        QCOMPARE(hub.list(), expected);
    }

    void statusesFollowTheSocket()
    {
        RelayHub hub(systemClock(), hubSettings({u(relayA)}));
        std::vector<RelayStatus> seen; // relayA's statuses, each change once
        auto unsubscribe = hub.onStatus([&](const RelayStatusList &list) {
            for (const auto &[url, status] : list)
                if (url == normalizeURL(u(relayA)) && (seen.empty() || seen.back() != status))
                    seen.push_back(status);
        });
        auto close = hub.subscribe({kindFilter(4012)}, [](const Event &, const std::string &) {});
        QTRY_COMPARE(hub.status(u(relayA)), RelayStatus::Open);
        QVERIFY(relayA.dropClients());
        // Expected: connecting and open at the start, then closed on the drop and open again after
        // the 200 ms reconnect delay.
        QTRY_COMPARE_WITH_TIMEOUT(seen,
                                  (std::vector<RelayStatus>{RelayStatus::Connecting, RelayStatus::Open,
                                                            RelayStatus::Closed, RelayStatus::Open}),
                                  5000);
        close();
        unsubscribe();
    }

    void setRelays_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("expected");
        const QStringList initial{"wss://relay.one.example/"};
        // Per the rows: plain ws to a public host is refused, while ws to loopback or a
        // private-range host is kept. A bare host becomes wss, each URL gains a trailing slash and
        // repeats are dropped. A list with nothing acceptable, empty included, leaves the old
        // list.
        QTest::newRow("public ws only: unchanged")
            << QStringList{"ws://relay.example", "ws://8.8.8.8"} << initial;
        QTest::newRow("empty: unchanged") << QStringList{} << initial;
        QTest::newRow("mixed: acceptable kept, normalised, once")
            << QStringList{"ws://relay.example", "relay.two.example/", "wss://relay.two.example",
                           "ws://127.0.0.1:7777", "ws://192.168.1.5"}
            << QStringList{"wss://relay.two.example/", "ws://127.0.0.1:7777/", "ws://192.168.1.5/"};
        QTest::newRow("unparsable ignored")
            << QStringList{"wss://", "wss://ok.example"} << QStringList{"wss://ok.example/"};
    }

    void setRelays()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, expected);
        RelayHub hub(systemClock(), hubSettings({"wss://relay.one.example"}));
        int notified = 0;
        auto unsubscribe = hub.onStatus([&](const RelayStatusList &) { ++notified; });
        // onStatus calls the listener once at once with the current list.
        QCOMPARE(notified, 1); // at once
        std::vector<std::string> list;
        for (const auto &g : given)
            list.push_back(g.toStdString());
        hub.setRelays(list);
        QCOMPARE(notified, 2); // always notifies
        QStringList actual;
        for (const auto &r : hub.list())
            actual << QString::fromStdString(r);
        QCOMPARE(actual, expected);
        // Every relay in the list reads Connecting straight after setRelays, including when the
        // list was left unchanged.
        for (const auto &[url, status] : hub.snapshot())
            QCOMPARE(status, RelayStatus::Connecting);
        unsubscribe();
    }

    void addRelay()
    {
        RelayHub hub(systemClock(), hubSettings({"wss://a.example"}));
        // Refused for a public host over ws, and for a URL already in the list once normalised. ws
        // to localhost is accepted and appended at the end.
        QVERIFY(!hub.addRelay("ws://public.example"));
        QVERIFY(!hub.addRelay("wss://a.example/"));
        QVERIFY(hub.addRelay("ws://localhost:7000"));
        QCOMPARE(hub.list(), (std::vector<std::string>{"wss://a.example/", "ws://localhost:7000/"}));
    }

    void hubRoundTripAndStatuses()
    {
        const std::string dead = "ws://127.0.0.1:" + std::to_string(deadPort());
        RelayHub hub(systemClock(), hubSettings({u(relayA), u(relayB), dead}));
        const int kind = 4007;
        const Event e = note("through the hub", systemClock().nowS(), {}, kind);
        // Sent to all three working relays: two accept and the dead port fails, so 2.
        QCOMPARE(await(hub.publish(e)), 2);

        const auto stored = await(hub.query(kindFilter(kind)));
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored[0].id, e.id);
        const auto newest = await(hub.get(kindFilter(kind)));
        QVERIFY(newest.has_value());

        std::vector<std::pair<std::string, std::string>> seen;
        auto close = hub.subscribe(
            {kindFilter(kind), kindFilter(kind + 1)},
            [&](const Event &ev, const std::string &source) { seen.emplace_back(ev.id, source); });
        // Subscribing is what starts the connections, so relayA reads Connecting right after.
        QCOMPARE(hub.status(u(relayA)), RelayStatus::Connecting);
        QTRY_COMPARE(hub.status(u(relayA)), RelayStatus::Open);
        QCOMPARE(hub.status(u(relayB)), RelayStatus::Open);
        QTRY_COMPARE(hub.status(dead), RelayStatus::Closed); // unreachable: not shown as open
        QCOMPARE(seen.size(), size_t(1));                    // from two relays, once
        // The event, stored on both relays, is delivered once. Its source is empty for the
        // WebSocket path; the poll test shows "http" for the other path.
        QCOMPARE(seen[0], std::make_pair(e.id, std::string()));

        const Event live = note("live through the hub", systemClock().nowS(), {}, kind + 1);
        // An explicit relay list limits the publish to relayB; the open subscription receives the
        // event there.
        QCOMPARE(await(hub.publish(live, {u(relayB)})), 1);
        QTRY_COMPARE(seen.size(), size_t(2));
        close();
        QTRY_COMPARE(hub.status(u(relayA)), RelayStatus::Closed);
        const Event after = note("after close", systemClock().nowS(), {}, kind);
        // relayA accepts a matching event after close, and the wait shows the closed subscription
        // delivers nothing more.
        QCOMPARE(await(hub.publish(after, {u(relayA)})), 1);
        QTest::qWait(200);
        QCOMPARE(seen.size(), size_t(2)); // nothing after close
    }

    void publishFallsBackToHttp()
    {
        RelayFixture httpOnly("http-only");
        QVERIFY(httpOnly.start());
        // No working relays; the publish below names its relay itself.
        RelayHub hub(systemClock(), hubSettings({}));
        // Every WebSocket publish fails; the relay's HTTP endpoint answers 200.
        QCOMPARE(await(hub.publish(note("over http", systemClock().nowS()), {u(httpOnly)})), 1);
        // Through the real relay's HTTP endpoint too, where a refusal stays a refusal.
        HttpTransport http;
        const Event e = note("http publish", systemClock().nowS(), {}, 4008);
        QCOMPARE(await(http.publish({u(relayA)}, e, 2000)), 1);
        Event forged = note("signed then changed", systemClock().nowS(), {}, 4008);
        forged.content = "tampered";
        // Cleared as for an event just received, so it is not carried as already checked.
        forged.verified.reset();
        // Over HTTP the real relay refuses the forged event, so 0 relays accepted it; the query
        // then finds only e.
        QCOMPARE(await(http.publish({u(relayA)}, forged, 2000)), 0);
        const auto back = await(http.query({u(relayA)}, kindFilter(4008), 2000));
        QCOMPARE(back.size(), size_t(1));
        QCOMPARE(back[0].id, e.id);
    }

    void queryFallsBackToHttpAndPollRuns()
    {
        // The HTTP side of the real relay, first directly, then through the poll, which runs
        // because no relay of the working list is "open" (no subscription yet).
        const int kind = 4009;
        const Event e = note("polled", systemClock().nowS(), {}, kind);
        QVERIFY(relayA.load(test::jsonArray({e})));
        HttpTransport http;
        QCOMPARE(await(http.query({u(relayA)}, kindFilter(kind), 2000)).size(), size_t(1));

        RelayHub hub(systemClock(), hubSettings({u(relayA)}));
        std::vector<std::pair<std::string, std::string>> got;
        auto stop = hub.startHttpPoll({kindFilter(kind)}, [&](const Event &ev, const std::string &source) {
            got.emplace_back(ev.id, source);
        });
        QTRY_COMPARE(got.size(), size_t(1));
        // Events found by the poll carry "http" as their source.
        QCOMPARE(got[0], std::make_pair(e.id, std::string("http")));
        stop();
    }

    // A hub that goes while its poll waits for an HTTP answer ends that wait at once: nothing of
    // the poll is left behind.
    void aPollWaitingWhenTheHubGoesEnds()
    {
        RelayFixture hang("hang");
        QVERIFY(hang.start());
        RelayHubSettings settings = hubSettings({u(hang)});
        // A long HTTP limit, so only the hub's destruction can end the waiting request within the
        // test's two seconds.
        settings.httpQueryTimeoutMs = 60000;
        auto hub = std::make_unique<RelayHub>(systemClock(), settings);
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> watch = held;
        hub->startHttpPoll({kindFilter(1)}, [held](const Event &, const std::string &) {});
        // After this reset held lives on only in the poll's callback. watch expiring below shows
        // the callback was destroyed.
        held.reset();
        QTest::qWait(300); // the request is on the wire
        QVERIFY(!watch.expired());
        hub.reset();
        // At the next turn of the event loop, long before the request's own time limit.
        QTRY_VERIFY_WITH_TIMEOUT(watch.expired(), 2000);
    }

    void searchHashtag()
    {
        const Event tagged = note("about tags", systemClock().nowS(), {{"t", "vestreldev"}});
        const Event texty = note("a note that says vestreldev in words", systemClock().nowS());
        QVERIFY(relayB.load(test::jsonArray({tagged, texty})));
        RelayHub hub(systemClock(), hubSettings({u(relayB)}));
        // The spaces, the # and the capitals are dropped: the hub asks for #t vestreldev with a
        // limit of 25.
        const auto found = await(hub.search("  #VestrelDev "));
        std::set<std::string> ids;
        for (const auto &e : found)
            ids.insert(e.id);
        QVERIFY(ids.count(tagged.id));
        // found has no repeated id.
        QCOMPARE(found.size(), ids.size());

        bool tagQuery = false;
        for (const auto &req : test::reqsIn(relayB.log()))
            if (req[2].contains("#t") && req[2]["#t"] == nlohmann::json::array({"vestreldev"}) &&
                req[2]["limit"] == 25)
                tagQuery = true;
        QVERIFY(tagQuery);

        // Two characters: only the tag query runs.
        const size_t before = test::reqsIn(relayB.log()).size();
        await(hub.search("Ab"));
        std::vector<nlohmann::json> added;
        // The lambda is evaluated again on each try, so added is refilled from the latest log.
        QTRY_VERIFY([&] {
            const auto reqs = test::reqsIn(relayB.log());
            added.assign(reqs.begin() + static_cast<long>(before), reqs.end());
            return !added.empty();
        }());
        for (const auto &req : added) {
            QVERIFY(!req[2].contains("search"));
            // Lowercased as well, and sent without any search field.
            QCOMPARE(req[2]["#t"], nlohmann::json::array({"ab"}));
        }
        // One character: nothing at all.
        QVERIFY(await(hub.search("#")).empty());
    }
};

QTEST_GUILESS_MAIN(RelayTest)
#include "test_relay.moc"
