// The inbox's opening of gift wraps off the loop: every wrap for the user comes out once, in
// arrival order, a slice at a time; nothing is opened while locked; and an intake that goes while
// a batch is on the worker or between two slices hands nothing more over and leaves nothing
// behind (the sanitizer run checks the leaks).
#include "client/chat/wrap_intake.h"
#include "client/messaging/payload.h"
#include "client/messaging/rumor_builder.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"

#include <QTest>

#include <memory>

using namespace vestrel;

namespace {

struct Inbox {
    Bytes32 me = nostr::generateSecretKey();
    Bytes32 sender = nostr::generateSecretKey();
    std::optional<Bytes32> key = me;
    std::vector<std::string> delivered;
    int slices = 0;

    std::unique_ptr<chat::WrapIntake> intake()
    {
        return std::make_unique<chat::WrapIntake>(
            [this] { return key; },
            [this](const messaging::UnwrappedMessage &m) { delivered.push_back(m.rumor.content); },
            [this](const std::function<void()> &slice) {
                ++slices;
                slice();
            });
    }

    // `n` wraps for the user; every fifth one is for somebody else and does not open.
    std::vector<nostr::Event> wraps(int n, std::vector<std::string> &expected)
    {
        const Bytes32 stranger = nostr::generateSecretKey();
        std::vector<nostr::Event> out;
        for (int i = 0; i < n; ++i) {
            const std::string text = "message " + std::to_string(i);
            const bool mine = i % 5 != 4;
            const std::string to = nostr::getPublicKey(mine ? me : stranger);
            const auto rumor = messaging::directRumor(sender, to, messaging::TextPayload{text, 0}, true);
            out.push_back(nostr::wrapFor(rumor, sender, to));
            if (mine)
                expected.push_back(text);
        }
        return out;
    }
};

} // namespace

class TestWrapIntake : public QObject {
    Q_OBJECT

private slots:
    void everyWrapOnceInArrivalOrder()
    {
        Inbox inbox;
        auto intake = inbox.intake();
        std::vector<std::string> expected;
        const auto wraps = inbox.wraps(150, expected);
        for (const auto &wrap : wraps)
            intake->add(wrap);
        QVERIFY(QTest::qWaitFor([&] { return intake->idle(); }, 30000));
        QCOMPARE(inbox.delivered, expected);
        // Handed over a slice at a time, never more than a slice between two turns of the loop.
        QVERIFY(inbox.slices >= int(wraps.size() / chat::WrapIntake::kSlice));
        // A subscription made again brings the same wraps again: none is handed over twice.
        intake->add(wraps[0]);
        intake->add(wraps[0]);
        intake->add(wraps[1]);
        QVERIFY(QTest::qWaitFor([&] { return intake->idle(); }, 30000));
        QCOMPARE(inbox.delivered, expected);
    }

    // Wraps dropped while locked are opened when they come again after the unlock.
    void lockedOpensNothingUntilUnlocked()
    {
        Inbox inbox;
        inbox.key.reset();
        auto intake = inbox.intake();
        std::vector<std::string> expected;
        const auto wraps = inbox.wraps(4, expected);
        for (const auto &wrap : wraps)
            intake->add(wrap);
        QVERIFY(QTest::qWaitFor([&] { return intake->idle(); }, 5000));
        QVERIFY(inbox.delivered.empty());
        inbox.key = inbox.me;
        for (const auto &wrap : wraps)
            intake->add(wrap);
        QVERIFY(QTest::qWaitFor([&] { return intake->idle(); }, 30000));
        QCOMPARE(inbox.delivered, expected);
    }

    void goneMidwayHandsNothingMoreOver_data()
    {
        QTest::addColumn<bool>("afterFirstSlice");
        QTest::newRow("while the worker opens") << false;
        QTest::newRow("between two slices") << true;
    }

    void goneMidwayHandsNothingMoreOver()
    {
        QFETCH(bool, afterFirstSlice);
        Inbox inbox;
        auto intake = inbox.intake();
        std::vector<std::string> expected;
        for (const auto &wrap : inbox.wraps(200, expected))
            intake->add(wrap);
        if (afterFirstSlice)
            QVERIFY(QTest::qWaitFor([&] { return !inbox.delivered.empty(); }, 30000));
        const size_t handed = inbox.delivered.size();
        intake.reset();
        // The batch on the worker ends and its answer finds nobody.
        QTest::qWait(500);
        QCOMPARE(inbox.delivered.size(), handed);
        QVERIFY(handed < expected.size());
    }
};

QTEST_GUILESS_MAIN(TestWrapIntake)
#include "test_wrap_intake.moc"
