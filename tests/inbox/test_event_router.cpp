// The router of the live subscriptions: each event reaches the routes of its kind, and a route
// ends with its owner, even while an event is being handed over.
#include "client/inbox/event_router.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace vestrel;

namespace {

// Builds a minimal event: only the kind and a 64-character id are filled in, and every other field
// keeps its default.
nostr::Event ofKind(int kind)
{
    nostr::Event event;
    event.kind = kind;
    event.id = std::string(64, 'a');
    return event;
}

} // namespace

class TestEventRouter : public QObject {
    Q_OBJECT

private slots:
    // The vector's three slots count calls to the wraps, feed and media handlers, in that order.
    // Kind 24242 is in both the feed and media routes, so one event reaches two handlers. Kind
    // 30023 is in none, so deliver returns false.
    void eachKindReachesItsRoutes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<std::vector<int>>("reached"); // which of the three routes took it
        QTest::addColumn<bool>("taken");
        QTest::newRow("gift wrap: the intake only") << 1059 << std::vector<int>{1, 0, 0} << true;
        QTest::newRow("note: the feed only") << 1 << std::vector<int>{0, 1, 0} << true;
        QTest::newRow("media fragment: the feed and a later store")
            << 24242 << std::vector<int>{0, 1, 1} << true;
        QTest::newRow("nobody's kind is dropped") << 30023 << std::vector<int>{0, 0, 0} << false;
    }
    void eachKindReachesItsRoutes()
    {
        QFETCH(int, kind);
        QFETCH(std::vector<int>, reached);
        QFETCH(bool, taken);
        inbox::EventRouter router;
        std::vector<int> counts(3, 0);
        const auto wraps = router.route({1059}, [&](const nostr::Event &) { ++counts[0]; });
        const auto feed = router.route({0, 1, 24242}, [&](const nostr::Event &) { ++counts[1]; });
        const auto media = router.route({24242}, [&](const nostr::Event &) { ++counts[2]; });
        // deliver's result says whether any route took the event.
        QCOMPARE(router.deliver(ofKind(kind)), taken);
        QCOMPARE(counts, reached);
    }

    // The Route is a member of a local struct. Leaving the block destroys it, which must end the
    // route: afterwards nothing takes kind 1059 and routes(1059) reports none.
    void aRouteEndsWithItsOwner()
    {
        inbox::EventRouter router;
        int reached = 0;
        {
            struct Owner {
                int &reached;
                inbox::Route route;
            } owner{reached, {}};
            // The handler captures the owner by reference, so it must never run after the owner is
            // gone.
            owner.route = router.route({1059}, [&owner](const nostr::Event &) { ++owner.reached; });
            router.deliver(ofKind(1059));
            QCOMPARE(reached, 1);
        }
        QVERIFY(!router.deliver(ofKind(1059)));
        QCOMPARE(reached, 1);
        QVERIFY(!router.routes(1059));
    }

    // The first route is added before the second. An expected count of zero holds only if the
    // router calls routes in the order they were added, and skips a route whose Route was
    // destroyed during the same delivery.
    void anOwnerGoneDuringADeliveryIsNotCalled()
    {
        // The first route's handler destroys the owner of the second one.
        inbox::EventRouter router;
        auto second = std::make_unique<inbox::Route>();
        int firstCalls = 0;
        int secondCalls = 0;
        const auto first = router.route({1}, [&](const nostr::Event &) {
            ++firstCalls;
            second.reset();
        });
        *second = router.route({1}, [&](const nostr::Event &) { ++secondCalls; });
        router.deliver(ofKind(1));
        QCOMPARE(firstCalls, 1);
        QCOMPARE(secondCalls, 0);
    }

    // Destroying the router deactivates routes still held elsewhere. Ending such a route
    // afterwards must do nothing.
    void aRouteMayOutliveTheRouter()
    {
        inbox::Route route;
        {
            inbox::EventRouter router;
            route = router.route({1}, [](const nostr::Event &) {});
            QVERIFY(route.active());
        }
        QVERIFY(!route.active());
        route.end(); // nothing left to end
    }
};

QTEST_GUILESS_MAIN(TestEventRouter)
#include "test_event_router.moc"
