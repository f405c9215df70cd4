// The liveness guard: a coroutine suspended while its owner dies, or while the owner forgets an
// account, finds its guard ended on resume and touches nothing.
#include "client/common/async.h"

#include <QCoro/QCoroTimer>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace vestrel;

namespace {

// An owner with one guarded coroutine that counts what it did after its wait.
struct Owner {
    int resumedWork = 0;
    Lifetime life;

    QCoro::Task<> waitThenWork(Settled &gate, bool &returned)
    {
        const LifeGuard alive = life.guard();
        co_await waitSettled(gate, std::chrono::seconds(5));
        returned = true;
        if (!alive)
            co_return;
        ++resumedWork;
    }
};

} // namespace

class TestAsync : public QObject {
    Q_OBJECT

private slots:
    void guardsFollowTheirLifetime()
    {
        QVERIFY(!LifeGuard());
        auto life = std::make_unique<Lifetime>();
        const LifeGuard first = life->guard();
        QVERIFY(first);
        life->renew();
        QVERIFY(!first);
        const LifeGuard second = life->guard();
        QVERIFY(second);
        life->end();
        QVERIFY(!second);
        QVERIFY(!life->guard());

        auto other = std::make_unique<Lifetime>();
        const LifeGuard third = other->guard();
        other.reset();
        QVERIFY(!third);
    }

    void aCoroutineResumedAfterItsOwnerSeesTheGuardEnded_data()
    {
        QTest::addColumn<int>("ending"); // 0: owner lives, 1: owner destroyed, 2: owner renewed
        QTest::addColumn<int>("work");
        QTest::newRow("owner alive") << 0 << 1;
        QTest::newRow("owner destroyed") << 1 << 0;
        QTest::newRow("owner renewed") << 2 << 0;
    }

    void aCoroutineResumedAfterItsOwnerSeesTheGuardEnded()
    {
        QFETCH(int, ending);
        QFETCH(int, work);
        Settled gate;
        bool returned = false;
        auto owner = std::make_unique<Owner>();
        int *count = &owner->resumedWork;
        TaskSet tasks;
        tasks.start(owner->waitThenWork(gate, returned));
        if (ending == 1) {
            owner.reset();
            count = nullptr;
        } else if (ending == 2) {
            owner->life.renew();
        }
        gate.settle();
        QTRY_VERIFY(returned);
        QCOMPARE(count ? *count : 0, work);
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "test_async.moc"
