/*
 * Tests for the outbox, a queue of signed events kept in the database until a send function
 * reports them taken. Each test builds a fixture with a temporary database, a sealing object, a
 * manual clock and an outbox, enqueues events, and awaits deliver with a scripted send function.
 * An answer above zero removes the row, while zero or a throw keeps it. deliver returns the number
 * of events taken in that run. The tests cover creation-time order, retry counting, duplicates,
 * deferred and sealed rows, expiry, overlapping runs and delivery listeners.
 */
#include "client/common/crypto.h"
#include "client/common/user_error.h"
#include "client/nostr/keys.h"
#include "client/relays/outbox.h"
#include "client/store/database.h"
#include "client/store/sealing.h"
#include "support/await_task.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace vestrel;
using namespace vestrel::nostr;
using namespace vestrel::relays;

namespace {
// Members are built in declaration order: the folder exists before the database opens in it, and
// the database and clock exist before the outbox takes them. The clock starts at 1,700,000,000,000
// ms, so nowS() is exactly 1,700,000,000 and deferred due times are whole seconds.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db = store::Database::openInFolder(dir.path());
    store::Sealing sealing;
    ManualClock clock{1'700'000'000'000};
    Outbox outbox{*db, sealing, clock};
    Bytes32 sec = generateSecretKey();

    Event make(int64_t createdAt, const std::string &content, Tags tags = {})
    {
        return finalizeEvent({1, std::move(tags), content, createdAt}, sec);
    }
    // Reads retry_count straight from the stored outbox_queue row, giving -1 when the row has no
    // such field. The row must exist, because get's result is dereferenced.
    int retries(const std::string &id) { return db->table("outbox_queue").get(id)->value("retry_count", -1); }
};

// A send function that answers from a script and records what it was given.
struct ScriptedSend {
    std::vector<std::string> sent;
    std::function<int(const Event &)> answer = [](const Event &) { return 1; };
    Outbox::SendFunction fn()
    {
        return [this](const Event &e) -> QCoro::Task<int> {
            sent.push_back(e.content);
            co_return answer(e);
        };
    }
};
} // namespace

class TestOutbox : public QObject {
    Q_OBJECT

private slots:
    void deliversInCreationOrderAndRemovesAccepted();
    void refusedEventsStayAndCountAttempts();
    void sameEventTwiceIsOneRecord();
    void deferredEventsWaitForTheirTime();
    void deferredEventsAreSealedAndNeedTheKey();
    void sealedRowWithLockedVaultCountsAnAttempt();
    void expiredEventsAreDropped();
    void overlappingRunsCoalesce();
    void listenersHearWhatWasDelivered();
};

void TestOutbox::deliversInCreationOrderAndRemovesAccepted()
{
    Fixture f;
    // Enqueued in the order 300, 100, 200. The sent list shows deliver goes by created_at rather
    // than insertion order.
    f.outbox.enqueue(f.make(1700000300, "third"));
    f.outbox.enqueue(f.make(1700000100, "first"));
    f.outbox.enqueue(f.make(1700000200, "second"));
    ScriptedSend send;
    QCOMPARE(test::await(f.outbox.deliver(send.fn())), 3);
    QCOMPARE(send.sent, (std::vector<std::string>{"first", "second", "third"}));
    QCOMPARE(f.outbox.size(), 0);
}

void TestOutbox::refusedEventsStayAndCountAttempts()
{
    Fixture f;
    const Event refused = f.make(1700000100, "refused");
    const Event throws = f.make(1700000200, "throws");
    f.outbox.enqueue(refused);
    f.outbox.enqueue(throws);
    ScriptedSend send;
    // A throw is counted like a refusal. Both rows stay and gain one retry per run: 1, 2, then 3
    // after three runs.
    send.answer = [](const Event &e) -> int {
        if (e.content == "throws")
            throw std::runtime_error("socket gone");
        return 0;
    };
    for (int run = 1; run <= 3; ++run) {
        QCOMPARE(test::await(f.outbox.deliver(send.fn())), 0);
        QCOMPARE(f.retries(refused.id), run);
        QCOMPARE(f.retries(throws.id), run);
    }
    // Any answer above zero takes a row. The return value counts events taken, so it is 2 here and
    // not 2 per event.
    send.answer = [](const Event &) { return 2; };
    QCOMPARE(test::await(f.outbox.deliver(send.fn())), 2);
    QCOMPARE(f.outbox.size(), 0);
}

void TestOutbox::sameEventTwiceIsOneRecord()
{
    Fixture f;
    const Event e = f.make(1700000100, "once");
    f.outbox.enqueue(e);
    f.outbox.enqueue(e);
    QCOMPARE(f.outbox.size(), 1);
}

void TestOutbox::deferredEventsWaitForTheirTime()
{
    Fixture f;
    // The key is set because deferred rows are stored sealed, and the next test shows enqueue
    // refuses them without a key.
    f.sealing.setDataKey(randomBytes32());
    const Event alert = f.make(1700000000, "alerte");
    // Due at 1,700,003,600. After 3599 s it is still one second early and is skipped; the last
    // 1000 ms make it due.
    f.outbox.enqueue(alert, f.clock.nowS() + 3600);
    ScriptedSend send;
    QCOMPARE(test::await(f.outbox.deliver(send.fn())), 0);
    f.clock.advanceMs(3599 * 1000);
    QCOMPARE(test::await(f.outbox.deliver(send.fn())), 0);
    QVERIFY(send.sent.empty());
    QCOMPARE(f.retries(alert.id), 0); // skipping is not an attempt
    f.clock.advanceMs(1000);
    QCOMPARE(test::await(f.outbox.deliver(send.fn())), 1);
    QCOMPARE(send.sent, std::vector<std::string>{"alerte"});
}

void TestOutbox::deferredEventsAreSealedAndNeedTheKey()
{
    Fixture f;
    const Event alert = f.make(1700000000, "texte secret du message différé");
    try {
        // Without a data key, enqueue throws UserError carrying the locked-vault text and writes
        // no row, as the size check below confirms.
        f.outbox.enqueue(alert, f.clock.nowS() + 60);
        QFAIL("queued a deferred event without the data key");
    } catch (const UserError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("coffre verrouillé"));
    }
    QCOMPARE(f.outbox.size(), 0);

    f.sealing.setDataKey(randomBytes32());
    f.outbox.enqueue(alert, f.clock.nowS() + 60);
    // The stored row is marked sealed. Content and pubkey are blanked in the stored event, while
    // kind stays readable.
    const auto row = *f.db->table("outbox_queue").get(alert.id);
    QCOMPARE(row["sealed"].get<int>(), 1);
    QCOMPARE(row["event"]["content"].get<std::string>(), std::string());
    QCOMPARE(row["event"]["pubkey"].get<std::string>(), std::string());
    QCOMPARE(row["event"]["kind"].get<int>(), 1);
    // The database file holds no readable copy of the text.
    f.db.reset();
    for (const QString &name : {QStringLiteral("vestrel.sqlite"), QStringLiteral("vestrel.sqlite-wal")}) {
        QFile file(f.dir.path() + "/client/" + name);
        if (file.open(QIODevice::ReadOnly))
            QVERIFY(!file.readAll().contains("texte secret"));
    }
}

void TestOutbox::sealedRowWithLockedVaultCountsAnAttempt()
{
    Fixture f;
    f.sealing.setDataKey(randomBytes32());
    const Event alert = f.make(1700000000, "alerte");
    f.outbox.enqueue(alert, f.clock.nowS() + 1);
    // The key is removed after the row was sealed, so the row cannot be opened once it falls due.
    f.sealing.setDataKey(std::nullopt);
    f.clock.advanceMs(5000);
    ScriptedSend send;
    // Nothing is sent, yet retry_count becomes 1. This differs from a row skipped for not being
    // due, which stays at 0.
    QCOMPARE(test::await(f.outbox.deliver(send.fn())), 0);
    QVERIFY(send.sent.empty());
    QCOMPARE(f.retries(alert.id), 1);
}

void TestOutbox::expiredEventsAreDropped()
{
    Fixture f;
    const int64_t now = f.clock.nowS();
    // The expiration tag lies one second in the past. The run drops this row without sending it,
    // while the alive row is sent, refused and counted once.
    const Event expired = f.make(now - 100, "expired", {{"expiration", std::to_string(now - 1)}});
    const Event alive = f.make(now - 50, "alive", {{"expiration", std::to_string(now + 600)}});
    f.outbox.enqueue(expired);
    f.outbox.enqueue(alive);
    ScriptedSend send;
    send.answer = [](const Event &) { return 0; };
    QCOMPARE(test::await(f.outbox.deliver(send.fn())), 0);
    QCOMPARE(send.sent, std::vector<std::string>{"alive"});
    QVERIFY(!f.outbox.contains(expired.id));
    QCOMPARE(f.retries(alive.id), 1);
}

void TestOutbox::overlappingRunsCoalesce()
{
    Fixture f;
    f.outbox.enqueue(f.make(1700000100, "a"));
    std::vector<std::string> sent;
    // Each send waits 30 ms on a timer, which leaves the first run suspended when the 5 ms timer
    // below fires.
    Outbox::SendFunction slowSend = [&](const Event &e) -> QCoro::Task<int> {
        sent.push_back(e.content);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(30);
        co_await timer;
        co_return 1;
    };
    int second = -1;
    auto run = [&]() -> QCoro::Task<int> {
        auto first = f.outbox.deliver(slowSend);
        // While the first run waits on the network, a new event is queued and a second run asked.
        QTimer::singleShot(5, [&] {
            f.outbox.enqueue(f.make(1700000200, "b"));
            second = test::await(f.outbox.deliver(slowSend));
        });
        co_return co_await std::move(first);
    };
    QCOMPARE(test::await(run()), 2);
    QCOMPARE(second, 0);
    QCOMPARE(sent, (std::vector<std::string>{"a", "b"}));
    QCOMPARE(f.outbox.size(), 0);
}

void TestOutbox::listenersHearWhatWasDelivered()
{
    // Whatever waited on a queued event learns when a later run delivered it (as sent, a renewed
    // event under its new id), and of nothing that stayed.
    Fixture f;
    const Event taken = f.make(1700000100, "taken");
    const Event refused = f.make(1700000200, "refused");
    const Event old = f.make(1700000300, "old");
    const Event renewed = f.make(1700000400, "renewed");
    for (const Event &e : {taken, refused, old})
        f.outbox.enqueue(e);
    // The renewal hook swaps the event with id old for renewed when it is sent, and leaves every
    // other event as it is.
    f.outbox.setRenewal([&](const Event &e) -> std::optional<Event> {
        return e.id == old.id ? std::optional<Event>(renewed) : std::nullopt;
    });
    std::vector<std::string> heard;
    // onDelivered returns a function that stops the listener.
    auto stop = f.outbox.onDelivered([&](const Event &e) { heard.push_back(e.id); });
    ScriptedSend send;
    send.answer = [&](const Event &e) { return e.id == refused.id ? 0 : 1; };
    QCOMPARE(test::await(f.outbox.deliver(send.fn())), 2);
    // The heard list has taken and the renewed id, in send order. It has neither old's own id nor
    // the refused event, which stays queued.
    QCOMPARE(heard, (std::vector<std::string>{taken.id, renewed.id}));
    stop();
    f.outbox.enqueue(f.make(1700000500, "after"));
    QCOMPARE(test::await(f.outbox.deliver(send.fn())), 1);
    // After stop(), the delivery of "after" is counted by deliver but not heard, so heard keeps
    // its two ids.
    QCOMPARE(heard.size(), size_t(2));
    // Stopping after the outbox is gone does nothing.
    std::function<void()> late;
    {
        Fixture g;
        late = g.outbox.onDelivered([](const Event &) {});
    }
    // late outlives g's outbox, and calling it must have no effect on the destroyed outbox.
    late();
}

QTEST_GUILESS_MAIN(TestOutbox)
#include "test_outbox.moc"
