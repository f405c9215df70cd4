// Proof of work: the zero-bit count, the nonce tag, the worker's order and its deadline.
#include "client/common/user_error.h"
#include "client/nostr/keys.h"
#include "client/nostr/pow.h"
#include "client/nostr/pow_miner.h"
#include "support/await_task.h"

#include <QtTest>

#include <QCoro/QCoroTask>

#include <chrono>
#include <thread>

using namespace vestrel;
using namespace vestrel::nostr;

namespace {

struct Outcome {
    // Holds the mined event on success. On failure, event stays empty and error holds the
    // exception text.
    std::optional<Event> event;
    std::string error;
};

// Exceptions are caught inside the coroutine: waitFor would never return from an escaping one.
QCoro::Task<Outcome> tryMine(EventTemplate t, Bytes32 sec, int bits, PowMiner *miner)
{
    Outcome out;
    try {
        // bits is passed as given, with no clamping, and every call in one test shares the same
        // miner.
        out.event = co_await mineAndSign(std::move(t), getPublicKey(sec), sec, bits, miner);
    } catch (const std::exception &e) {
        out.error = e.what();
    }
    co_return out;
}

EventTemplate note(Tags tags = {{"t", "vestrel"}})
{
    EventTemplate t;
    t.kind = 1;
    t.tags = std::move(tags);
    // Quotes and a newline in the content make the event hash depend on correct JSON escaping.
    t.content = "bonjour \"le\" monde\n";
    // A fixed created_at keeps the serialised event the same from run to run.
    t.created_at = 1'700'000'000;
    return t;
}

int nonceTags(const Event &e)
{
    int n = 0;
    for (const auto &t : e.tags)
        n += !t.empty() && t[0] == "nonce";
    return n;
}

} // namespace

class TestPow : public QObject {
    Q_OBJECT

private slots:
    void leadingZeros_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("bits");
        // Sixty 'f' digits follow a four-digit prefix, making a full 64-digit id.
        const QString tail = QString(60, 'f');
        // Four zero digits give 16 bits. 8 is 1000 in binary, so nothing more is added, while 7 is
        // 0111 and adds one more, giving 17.
        QTest::newRow("0000 then 8") << "00008" + QString(59, 'f') << 16;
        QTest::newRow("0000 then 7") << "00007" + QString(59, 'f') << 17;
        // After three zero digits (12 bits), 1, 2 or 3, 4 and f add 3, 2, 1 and 0 bits: 0001 gives
        // 15, 0002 and 0003 give 14, 0004 gives 13 and 000f gives 12.
        QTest::newRow("0001") << "0001" + tail << 15;
        QTest::newRow("0002") << "0002" + tail << 14;
        QTest::newRow("0003") << "0003" + tail << 14;
        QTest::newRow("0004") << "0004" + tail << 13;
        QTest::newRow("000f") << "000f" + tail << 12;
        QTest::newRow("f") << "f" + QString(63, '0') << 0;
        QTest::newRow("all zero") << QString(64, '0') << 256;
    }

    void leadingZeros()
    {
        QFETCH(QString, id);
        QFETCH(int, bits);
        QCOMPARE(leadingZeroBits(id.toStdString()), bits);
        // The byte count used while mining agrees with the digit count.
        Bytes32 raw{};
        // Each pair of hex digits becomes one byte, so the byte overload must count bits the same
        // way as the hex one.
        for (int i = 0; i < 32; ++i)
            raw[size_t(i)] = uint8_t(id.mid(2 * i, 2).toUInt(nullptr, 16));
        QCOMPARE(leadingZeroBits(raw), bits);
    }

    void bitsAreClamped_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("used");
        // Negative requests become 0, and anything above 256 becomes 256, the bit length of a
        // 32-byte id.
        QTest::newRow("negative") << -5 << 0;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("sixteen") << 16 << 16;
        QTest::newRow("all") << 256 << 256;
        QTest::newRow("more than an id has") << 100000 << 256;
    }

    void bitsAreClamped()
    {
        QFETCH(int, asked);
        QFETCH(int, used);
        QCOMPARE(clampPowBits(asked), used);
    }

    void solvedIdIsTheEventHash_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("four stripes") << 4;
    }

    void solvedIdIsTheEventHash()
    {
        QFETCH(int, threads);
        const Bytes32 sec = generateSecretKey();
        PowJob job;
        job.pubkey = getPublicKey(sec);
        job.created_at = 1'700'000'000;
        job.kind = 1;
        // The job already carries a stale nonce tag between two others. The answer must drop it
        // and append a new one, so the count stays at 3.
        job.tags = {{"t", "vestrel"}, {"nonce", "9", "3"}, {"e", "x", "", "root"}};
        // A tab, a backslash and non-ASCII text check that the solver serialises the event the
        // same way getEventHash does.
        job.content = "ligne\tavec \\ échappements";
        job.bits = 10;
        // A flag that is never raised, so only finding the target ends the search.
        const std::atomic<bool> never{false};
        const auto answer = solvePowJob(job, never, threads);
        QVERIFY(answer);
        QVERIFY(leadingZeroBits(answer->idHex) >= 10);
        Event e;
        e.pubkey = job.pubkey;
        e.created_at = job.created_at;
        e.kind = job.kind;
        // Rebuilds the event from the job and the returned nonce. Its hash must equal the id the
        // solver reported.
        e.tags = withNonceTag(job.tags, answer->nonce, 10);
        e.content = job.content;
        QCOMPARE(getEventHash(e), answer->idHex);
        QCOMPARE(e.tags.back(), (Tag{"nonce", std::to_string(answer->nonce), "10"}));
        QCOMPARE(e.tags.size(), size_t(3));

        // A cancel flag already raised before the call makes solvePowJob return no answer.
        const std::atomic<bool> raised{true};
        QVERIFY(!solvePowJob(job, raised, threads));
    }

    // Every stripe stops when the job is cancelled while they search for an unreachable target.
    void cancellingStopsEveryStripe()
    {
        PowJob job;
        job.pubkey = getPublicKey(generateSecretKey());
        job.kind = 1;
        // 200 zero bits is out of reach in practice, so only cancellation can end the search.
        job.bits = 200;
        std::atomic<bool> cancelled{false};
        // Raises the flag after 50 ms from another thread. The jthread joins at the end of the
        // scope, after solvePowJob has returned.
        std::jthread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            cancelled.store(true);
        });
        // Returning at all shows that all four threads saw the flag. Otherwise the test would
        // hang.
        QVERIFY(!solvePowJob(job, cancelled, 4));
    }

    // The one-shot miner of the command line: a reachable target is signed with its nonce, an
    // unreachable one gives up at its budget with the same error as the event loop's miner.
    void blockingMinerSignsOrGivesUp()
    {
        const Bytes32 sec = generateSecretKey();
        EventTemplate t;
        t.kind = 1;
        t.content = "bonjour";
        // Twelve bits is reachable, so the call must return a signed event that verifies, with its
        // nonce tag last.
        const Event mined = mineAndSignBlocking(t, sec, 12);
        QVERIFY(verifyEvent(mined));
        QVERIFY(leadingZeroBits(mined.id) >= 12);
        QCOMPARE(mined.tags.back()[0], std::string("nonce"));
        try {
            // Asking for 200 bits with a budget of 100 must throw UserError carrying
            // kPowTooLongError.
            mineAndSignBlocking(t, sec, 200, 100);
            QFAIL("an unreachable target must fail");
        } catch (const UserError &e) {
            QCOMPARE(std::string(e.what()), std::string(kPowTooLongError));
        }
    }

    void mineAndSignEndsWithOneNonceTag()
    {
        PowMiner miner;
        const Bytes32 sec = generateSecretKey();
        const auto out = test::await(
            tryMine(note({{"nonce", "1", "4"}, {"t", "vestrel"}, {"nonce", "2", "4"}}), sec, 12, &miner));
        QVERIFY2(out.event, out.error.c_str());
        const Event &e = *out.event;
        QCOMPARE(nonceTags(e), 1);
        QCOMPARE(e.tags.front(), (Tag{"t", "vestrel"}));
        QCOMPARE(e.tags.back()[0], std::string("nonce"));
        QCOMPARE(e.tags.back()[2], std::string("12"));
        QVERIFY(leadingZeroBits(e.id) >= 12);
        Event copy = e;
        // Clears the copy's verified field, so verifyEvent checks the copy itself rather than any
        // result stored in it.
        copy.verified.reset();
        QVERIFY(verifyEvent(copy));
    }

    void zeroBitsNeedNoWorker()
    {
        PowMiner miner;
        const Bytes32 sec = generateSecretKey();
        for (int bits : {0, -3}) {
            // Zero and negative targets sign the template unchanged, even keeping a stale nonce
            // tag.
            const auto out = test::await(tryMine(note({{"nonce", "7", "1"}}), sec, bits, &miner));
            QVERIFY(out.event);
            QCOMPARE(out.event->tags, (Tags{{"nonce", "7", "1"}})); // left exactly as given
        }
        // Neither call may have started the miner's worker.
        QVERIFY(!miner.workerStarted());
    }

    void jobsAreAnsweredInOrder()
    {
        PowMiner miner;
        const Bytes32 sec = generateSecretKey();
        std::vector<int> finished;
        std::vector<QCoro::Task<>> running;
        for (int i = 0; i < 4; ++i) {
            EventTemplate t = note();
            t.content = "post " + std::to_string(i);
            // A job's index is recorded only if its result carries its own content. So results
            // given to the wrong job also fail the order check.
            running.push_back(tryMine(t, sec, 8, &miner).then([&finished, i](const Outcome &o) {
                if (o.event && o.event->content == "post " + std::to_string(i))
                    finished.push_back(i);
            }));
        }
        // Keeps processing events for up to 20000 ms until all four jobs have finished. The order
        // must then match the order of submission.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), size_t(4), 20000);
        QCOMPARE(finished, (std::vector<int>{0, 1, 2, 3}));
        QVERIFY(miner.workerStarted());
    }

    // A job that outlives its budget fails with the user's text and is abandoned by the worker, so
    // the next job is not stuck behind it for ever.
    void timeoutCancelsTheJob()
    {
        // A miner constructed with a budget of 2000.
        PowMiner miner(2000);
        const Bytes32 sec = generateSecretKey();
        // A target of 100000 bits cannot be met within the budget, so the job must fail with the
        // user-facing text.
        const auto hopeless = test::await(tryMine(note(), sec, 100000, &miner));
        QVERIFY(!hopeless.event);
        QCOMPARE(hopeless.error, std::string(kPowTooLongError));

        // The same miner must still serve an easy job afterwards, which shows that the worker gave
        // up the hopeless one.
        const auto easy = test::await(tryMine(note(), sec, 4, &miner));
        QVERIFY2(easy.event, easy.error.c_str());
        QVERIFY(leadingZeroBits(easy.event->id) >= 4);
    }
};

QTEST_GUILESS_MAIN(TestPow)
#include "test_pow.moc"
