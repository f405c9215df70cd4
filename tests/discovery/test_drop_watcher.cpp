// The status watcher: a check 12 s after every relay went down, recovery at most every 5 minutes.
#include "client/discovery/drop_watcher.h"

#include <QtTest>

using namespace vestrel;
using namespace vestrel::discovery;

namespace {
using Statuses = DropWatcher::Statuses;
using nostr::RelayStatus;
// Closed and Connecting both count as down, so kDown has no Open relay. kUp differs only in b
// being Open.
const Statuses kDown = {{"wss://a.org", RelayStatus::Closed}, {"wss://b.org", RelayStatus::Connecting}};
const Statuses kUp = {{"wss://a.org", RelayStatus::Closed}, {"wss://b.org", RelayStatus::Open}};

// Members are built in declaration order, so clock, now and last exist before watcher's callbacks
// can reach them. The recovery callback records the time in last, and the last callback hands it
// back. The five-minute spacing is measured from that time.
struct Harness {
    ManualClock clock;
    Statuses now = kDown;
    int recoveries = 0;
    std::optional<int64_t> last;
    DropWatcher watcher{clock, [this] { return now; },
                        [this] {
                            ++recoveries;
                            last = clock.nowMs();
                        },
                        [this] { return last; }};
};
} // namespace

class TestDropWatcher : public QObject {
    Q_OBJECT
private slots:
    void checkAfter12sWhenAllDown();
    void openRelayOrEmptyListCancels();
    void oneCheckAtATime();
    void atMostEveryFiveMinutes();
    void stillDownIsRequiredWhenItFires();
    void realTimerFires();
};

// fireCheck runs the pending check directly, so the test does not wait on a real timer.
void TestDropWatcher::checkAfter12sWhenAllDown()
{
    Harness h;
    QVERIFY(!h.watcher.checkPending());
    h.watcher.statusesChanged(kDown);
    QVERIFY(h.watcher.checkPending());
    QCOMPARE(h.watcher.checkDelayMs(), 12000);
    h.clock.advanceMs(12000);
    h.watcher.fireCheck();
    QCOMPARE(h.recoveries, 1);
    QVERIFY(!h.watcher.checkPending());
}

// One Open relay cancels a pending check. An empty status list also cancels, because no relays
// does not count as all down.
void TestDropWatcher::openRelayOrEmptyListCancels()
{
    Harness h;
    h.watcher.statusesChanged(kDown);
    h.watcher.statusesChanged(kUp);
    QVERIFY(!h.watcher.checkPending());
    h.watcher.statusesChanged(kDown);
    h.watcher.statusesChanged({});
    QVERIFY(!h.watcher.checkPending());
    QCOMPARE(h.recoveries, 0);
}

// The second down notice arrives at 5 s. Only one check stays pending, and firing it recovers
// once.
void TestDropWatcher::oneCheckAtATime()
{
    Harness h;
    h.watcher.statusesChanged(kDown);
    h.clock.advanceMs(5000);
    // More changes while still down do not restart or add a check.
    h.watcher.statusesChanged(
        {{"wss://a.org", RelayStatus::Connecting}, {"wss://b.org", RelayStatus::Closed}});
    QVERIFY(h.watcher.checkPending());
    h.watcher.fireCheck();
    QCOMPARE(h.recoveries, 1);
    QVERIFY(!h.watcher.checkPending());
}

// The first recovery happens at t=0. At 299999 ms a fired check is refused. At exactly 300000 ms a
// new down notice schedules a check again, and it recovers.
void TestDropWatcher::atMostEveryFiveMinutes()
{
    Harness h;
    h.watcher.statusesChanged(kDown);
    h.watcher.fireCheck();
    QCOMPARE(h.recoveries, 1);
    h.clock.advanceMs(299999);
    h.watcher.statusesChanged(kUp);
    h.watcher.statusesChanged(kDown);
    h.watcher.fireCheck();
    QCOMPARE(h.recoveries, 1); // too soon
    h.clock.advanceMs(1);
    h.watcher.statusesChanged(kDown);
    QVERIFY(h.watcher.checkPending());
    h.watcher.fireCheck();
    QCOMPARE(h.recoveries, 2);
}

// fireCheck reads the statuses again through the callback. kUp there means no recovery, even
// though the last notice said all down.
void TestDropWatcher::stillDownIsRequiredWhenItFires()
{
    Harness h;
    h.watcher.statusesChanged(kDown);
    h.now = kUp; // a relay opened without a status notice reaching us yet
    h.watcher.fireCheck();
    QCOMPARE(h.recoveries, 0);
}

// The settings shorten the wait to 50 ms, so the real timer fires within QTRY_COMPARE's polling
// time. nullopt tells the watcher there is no earlier recovery to space from.
void TestDropWatcher::realTimerFires()
{
    ManualClock clock;
    int recoveries = 0;
    DropWatcher watcher(
        clock, [] { return kDown; }, [&] { ++recoveries; }, [] { return std::nullopt; },
        DropWatcherSettings{50, 300000});
    watcher.statusesChanged(kDown);
    QTRY_COMPARE(recoveries, 1);
}

QTEST_GUILESS_MAIN(TestDropWatcher)
#include "test_drop_watcher.moc"
