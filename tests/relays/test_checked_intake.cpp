// The ordered intake of a relay connection: signatures checked off the loop, frames handed on in
// the order they arrived, nothing delivered once it is cleared or gone.
#include "client/nostr/keys.h"
#include "client/relays/checked_intake.h"

#include <QtTest>

#include <memory>
#include <string>
#include <vector>

using namespace vestrel;
using namespace vestrel::nostr;
using namespace vestrel::relays;

namespace {

std::vector<Event> signedNotes(int count)
{
    const Bytes32 key = generateSecretKey();
    std::vector<Event> out;
    for (int i = 0; i < count; ++i) {
        EventTemplate t;
        t.kind = 1;
        t.content = "note " + std::to_string(i);
        t.created_at = 1'700'000'000 + i;
        out.push_back(finalizeEvent(t, key));
        out.back().verified.reset(); // as if just received
    }
    return out;
}

} // namespace

class TestCheckedIntake : public QObject {
    Q_OBJECT

private slots:
    // Events (some forged) and other frames interleaved: everything comes out in arrival order,
    // each event with its own answer, across batches large enough to go to the workers.
    void handsOnInArrivalOrder_data()
    {
        QTest::addColumn<int>("events");
        QTest::newRow("checked on the loop") << 3;
        QTest::newRow("checked on the workers") << 300;
    }
    void handsOnInArrivalOrder()
    {
        QFETCH(int, events);
        auto notes = signedNotes(events);
        for (size_t i = 2; i < notes.size(); i += 3)
            notes[i].content += " (altered)";
        CheckedIntake intake;
        std::vector<std::string> seen;
        std::vector<std::string> expected;
        for (size_t i = 0; i < notes.size(); ++i) {
            const bool forged = i % 3 == 2;
            intake.checkEvent(notes[i], [&seen](const Event &e, bool valid) {
                seen.push_back(e.content + (valid ? " ok" : " refused"));
            });
            expected.push_back(notes[i].content + (forged ? " refused" : " ok"));
            if (i % 50 == 1) {
                intake.after([&seen, i] { seen.push_back("frame " + std::to_string(i)); });
                expected.push_back("frame " + std::to_string(i));
            }
        }
        intake.after([&seen] { seen.push_back("end"); });
        expected.push_back("end");
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), expected.size(), 20000);
        QCOMPARE(seen, expected);
    }

    // A frame with nothing before it is handed on at once.
    void aFrameAloneGoesAtOnce()
    {
        CheckedIntake intake;
        bool ran = false;
        intake.after([&ran] { ran = true; });
        QVERIFY(ran);
    }

    // Cleared (the connection closed) or destroyed: what was waiting is never handed on, even
    // when its batch comes back from the workers afterwards.
    void nothingAfterClearOrDestruction()
    {
        const auto notes = signedNotes(100);
        int delivered = 0;
        {
            CheckedIntake intake;
            for (const auto &note : notes)
                intake.checkEvent(note, [&delivered](const Event &, bool) { ++delivered; });
            QTest::qWait(0); // the batch leaves for the workers
            intake.clear();
            QTest::qWait(300);
            QCOMPARE(delivered, 0);
            QCOMPARE(intake.pending(), size_t(0));
        }
        auto intake = std::make_unique<CheckedIntake>();
        for (const auto &note : notes)
            intake->checkEvent(note, [&delivered](const Event &, bool) { ++delivered; });
        QTest::qWait(0);
        intake.reset();
        QTest::qWait(300);
        QCOMPARE(delivered, 0);
    }
};

QTEST_GUILESS_MAIN(TestCheckedIntake)
#include "test_checked_intake.moc"
