// The chat store alone over a real database file, with a clock the test moves and a sender that
// records what would leave: the rules that need no second user.
#include "client/chat/chat_sender.h"
#include "client/chat/chat_store.h"
#include "client/common/crypto.h"
#include "client/common/user_error.h"
#include "client/messaging/open_message.h"
#include "client/messaging/rumor_builder.h"
#include "client/messaging/wrap_limit.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"
#include "client/nostr/nip44.h"
#include "client/store/database.h"
#include "client/store/sealed_data.h"
#include "client/store/sealing.h"
#include "support/await_task.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vestrel;
using test::await;
using Json = nlohmann::ordered_json;

namespace {

// Opens what leaves with the peer's key, as the peer would read it.
class RecordingSender final : public chat::ChatSender {
public:
    // Examines only wraps.front(). It records the opened rumor in sent when the peer's key opens
    // it, and records the wrap itself in peerWraps in every case. Returning 1 reports each send as
    // taken.
    explicit RecordingSender(Bytes32 peerSecret) : m_peerSecret(peerSecret) {}
    QCoro::Task<int> send(std::vector<nostr::Event> wraps, std::string, bool) override
    {
        if (auto rumor = nostr::openWrap(wraps.front(), m_peerSecret))
            sent.push_back(*rumor);
        peerWraps.push_back(wraps.front());
        co_return 1;
    }
    std::vector<nostr::Event> sent;
    std::vector<nostr::Event> peerWraps;

private:
    Bytes32 m_peerSecret;
};

// One user talking to one peer over a real database. The clock starts at 1,760,000,000,000 ms, and
// declaration order guarantees the folder, keys and sender exist before open() uses them.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db = store::Database::openInFolder(dir.path());
    store::Sealing sealing;
    store::SealedData data{*db, sealing};
    ManualClock clock{1'760'000'000'000};
    Bytes32 secret = nostr::generateSecretKey();
    std::string me = nostr::getPublicKey(secret);
    Bytes32 peerSecret = nostr::generateSecretKey();
    std::string peer = nostr::getPublicKey(peerSecret);
    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>(peerSecret);
    std::unique_ptr<chat::ChatStore> chat;
    Json mirror;
    std::vector<std::pair<std::string, Json>> events;

    Fixture()
    {
        sealing.setDataKey(randomBytes32());
        open();
    }

    // Can be called again after chat.reset() to model a restart over the same database file.
    // mirror is copied from state() before the patch handler is installed, so each later JSON
    // Patch applies to the base it was computed against.
    void open()
    {
        chat = std::make_unique<chat::ChatStore>(
            chat::ChatDeps{data, sender, [this] { return std::optional<Bytes32>(secret); }, clock});
        mirror = chat->state();
        // nlohmann's patch() applies a JSON Patch list of operations, so the mirror only matches
        // if every patch the store emits is correct and complete.
        chat->setOnPatch([this](const Json &patch) { mirror = mirror.patch(patch); });
        chat->setOnEvent(
            [this](const std::string &name, const Json &fields) { events.emplace_back(name, fields); });
        await(chat->hydrate());
    }

    // A message from the peer (or from `from`) as the inbox hands it over.
    messaging::UnwrappedMessage incoming(const messaging::OutgoingPayload &payload, int64_t atMs,
                                         std::optional<Bytes32> from = std::nullopt)
    {
        // A throwaway clock dates the rumor at atMs in milliseconds. Two calls with the same
        // payload, time and sender therefore build the same rumor id. Every incoming message
        // claims the same wrap id of 64 'w'.
        ManualClock at(atMs);
        const auto rumor = messaging::directRumor(from.value_or(peerSecret), me, payload, true, at);
        return *messaging::readMessage(rumor, me, std::string(64, 'w'));
    }

    // ordered_json compares keys in their order, so both sides are reparsed into plain json to
    // compare contents only.
    bool mirrorMatches() const
    {
        return nlohmann::json::parse(mirror.dump()) == nlohmann::json::parse(chat->state().dump());
    }
    // Looks only in the peer's conversation; a line from anyone else returns null here.
    const chat::Message *line(const std::string &id) const { return chat->find(peer, id); }
};

} // namespace

class TestChatStore : public QObject {
    Q_OBJECT

private slots:
    // Arrival order is now, −30 s, +10 s, −60 s, +5 s. The thread must come out sorted as −60,
    // −30, 0, +5, +10.
    void linesKeepTheirOrderWhateverTheArrival()
    {
        Fixture f;
        const int64_t now = f.clock.nowMs();
        std::vector<std::string> ids;
        for (int64_t offsetS : {0, -30, 10, -60, 5}) {
            const auto m =
                f.incoming(messaging::TextPayload{"t" + std::to_string(offsetS), 0}, now + offsetS * 1000);
            f.chat->absorbDm(m);
            ids.push_back(m.rumor.id);
        }
        const auto *thread = f.chat->thread(f.peer);
        QCOMPARE(thread->size(), size_t(5));
        for (size_t i = 1; i < thread->size(); ++i)
            QVERIFY((*thread)[i - 1].created_at <= (*thread)[i].created_at);
        QVERIFY(f.mirrorMatches());
        // The same rumor again changes nothing.
        f.chat->absorbDm(f.incoming(messaging::TextPayload{"t0", 0}, now));
        QCOMPARE(f.chat->thread(f.peer)->size(), size_t(5));
    }

    // Opens a store without hydrating it. An absorbed message is not visible yet, but appears once
    // hydrate() finishes, so nothing that arrives before the load is lost.
    void messagesBeforeTheLoadWait()
    {
        Fixture f;
        f.chat = std::make_unique<chat::ChatStore>(
            chat::ChatDeps{f.data, f.sender, [&f] { return std::optional<Bytes32>(f.secret); }, f.clock});
        const auto m = f.incoming(messaging::TextPayload{"tôt", 0}, f.clock.nowMs());
        f.chat->absorbDm(m);
        QVERIFY(!f.chat->find(f.peer, m.rumor.id));
        await(f.chat->hydrate());
        QVERIFY(f.chat->find(f.peer, m.rumor.id));
    }

    // The cutoff for a typing signal lies between 29 and 31 seconds of age.
    void staleTypingIsIgnored_data()
    {
        QTest::addColumn<int64_t>("ageS");
        QTest::addColumn<bool>("shown");
        QTest::newRow("now") << int64_t(0) << true;
        QTest::newRow("29 s old") << int64_t(29) << true;
        QTest::newRow("31 s old") << int64_t(31) << false;
    }
    void staleTypingIsIgnored()
    {
        QFETCH(int64_t, ageS);
        QFETCH(bool, shown);
        Fixture f;
        f.chat->absorbDm(f.incoming(messaging::TypingPayload{}, f.clock.nowMs() - ageS * 1000));
        QCOMPARE(f.chat->state()["typing"].contains(f.peer), shown);
    }

    // The second effect, 2 s after the first, is refused with the toast "chat.wizz.slow". At 2.6 s
    // it passes, so the limit lies between 2 and 2.6 seconds. Only the two accepted effects reach
    // the sender.
    void effectsAreThrottled()
    {
        Fixture f;
        QVERIFY(await(f.chat->sendEffect(f.peer, "wizz")));
        f.clock.advanceMs(2000);
        QVERIFY(!await(f.chat->sendEffect(f.peer, "hearts")));
        QVERIFY(std::any_of(f.events.begin(), f.events.end(), [](const auto &e) {
            return e.first == "toast" && e.second["key"] == "chat.wizz.slow";
        }));
        f.clock.advanceMs(600);
        QVERIFY(await(f.chat->sendEffect(f.peer, "hearts")));
        QCOMPARE(f.sender->sent.size(), size_t(2));
        QCOMPARE(f.chat->thread(f.peer)->back().text, std::string("💕 Des cœurs !"));
    }

    // A 60 s line in the open conversation, with the animator on, is first marked "vanishing"
    // rather than removed. It is still present 3.9 s later and gone at 4.0 s without any signal
    // from the page.
    void theVanishAnimationEndsAfterFourSeconds()
    {
        Fixture f;
        const auto m = f.incoming(messaging::TextPayload{"vite", 60}, f.clock.nowMs());
        f.chat->absorbDm(m);
        f.chat->setVanishAnimator(true);
        f.chat->setActive(f.peer);
        f.clock.advanceMs(60'000);
        f.chat->sweep();
        QVERIFY(f.line(m.rumor.id));
        QVERIFY(f.mirror["threads"][f.peer][0].value("vanishing", false));
        f.clock.advanceMs(3900);
        f.chat->sweep();
        QVERIFY(f.line(m.rumor.id));
        f.clock.advanceMs(100);
        f.chat->sweep(); // the page never said it was done
        QVERIFY(!f.line(m.rumor.id));
        QVERIFY(f.mirrorMatches());
    }

    // A viewed 60 s line whose time ran out while the store was closed is dropped on reopening,
    // from memory and from storage. Its id stays hidden across a further restart, so a refetched
    // wrap cannot restore it.
    void linesDueWhileClosedVanishForGood()
    {
        Fixture f;
        const auto m = f.incoming(messaging::TextPayload{"lu", 60}, f.clock.nowMs());
        f.chat->absorbDm(m);
        f.chat->markViewed(f.peer);
        f.chat.reset();
        f.clock.advanceMs(61'000);
        f.open();
        QVERIFY(!f.line(m.rumor.id));
        QVERIFY(!f.data.message(m.rumor.id).has_value());
        // The relay's copy of the wrap, fetched again, does not bring it back.
        f.chat->absorbDm(m);
        QVERIFY(!f.line(m.rumor.id));
        f.chat.reset();
        f.open();
        QVERIFY(f.chat->isHidden(m.rumor.id));
    }

    void longHistoriesLoadWholeBehindTheFirstLines()
    {
        // A conversation far longer than the first lines, with an old line hidden and an old one
        // due to vanish, beside a short one.
        Fixture f;
        const int64_t start = f.clock.nowMs() - 3'600'000;
        // Three times the first batch, so most of the history loads after the store already
        // reports hydrated.
        const size_t total = chat::ChatStore::kFirstLines * 3;
        std::vector<std::string> ids;
        for (size_t i = 0; i < total; ++i) {
            const int ttl = i == 5 ? 60 : 0;
            const auto m =
                f.incoming(messaging::TextPayload{"n" + std::to_string(i), ttl}, start + int64_t(i) * 1000);
            f.chat->absorbDm(m);
            ids.push_back(m.rumor.id);
        }
        f.chat->markViewed(f.peer);
        QVERIFY(f.chat->hideMessage(f.peer, ids[3]));
        const std::string other(64, 'e');
        f.chat->addCallLine(other, "📞 Appel manqué", false, f.clock.nowS());
        f.chat.reset();
        f.clock.advanceMs(61'000);

        f.chat = std::make_unique<chat::ChatStore>(
            chat::ChatDeps{f.data, f.sender, [&f] { return std::optional<Bytes32>(f.secret); }, f.clock});
        f.mirror = f.chat->state();
        f.chat->setOnPatch([&f](const Json &patch) { f.mirror = f.mirror.patch(patch); });
        // Not awaited yet: hydrated() becomes true with the newest lines while the rest is still
        // loading.
        auto loading = f.chat->hydrate();
        QVERIFY(QTest::qWaitFor([&] { return f.chat->hydrated(); }, 10000));
        // Usable at once with the newest lines; an old line a relay sends again is not new.
        QVERIFY(f.line(ids.back()));
        f.chat->absorbDm(f.incoming(messaging::TextPayload{"n10", 0}, start + 10'000));
        await(std::move(loading));

        const auto *thread = f.chat->thread(f.peer);
        QCOMPARE(thread->size(), total - 2);
        QCOMPARE(thread->front().id, ids[0]);
        QVERIFY(!f.line(ids[3]));
        QVERIFY(!f.line(ids[5]));
        QVERIFY(f.chat->isHidden(ids[5]));
        QVERIFY(!f.data.message(ids[5]).has_value());
        for (size_t i = 1; i < thread->size(); ++i)
            QVERIFY((*thread)[i - 1].created_at <= (*thread)[i].created_at);
        QCOMPARE(f.chat->thread(other)->size(), size_t(1));
        QVERIFY(f.mirrorMatches());
    }

    // A line sent while the history is loading must survive the load: three earlier lines plus the
    // sent one give 4, with the sent line last.
    void aLineSentWhileLoadingStays()
    {
        Fixture f;
        for (int i = 0; i < 3; ++i)
            f.chat->absorbDm(
                f.incoming(messaging::TextPayload{"avant " + std::to_string(i), 0}, f.clock.nowMs()));
        f.chat = std::make_unique<chat::ChatStore>(
            chat::ChatDeps{f.data, f.sender, [&f] { return std::optional<Bytes32>(f.secret); }, f.clock});
        auto loading = f.chat->hydrate();
        const std::string id = await(f.chat->sendText(f.peer, "pendant le chargement"));
        await(std::move(loading));
        const auto *thread = f.chat->thread(f.peer);
        QCOMPARE(thread->size(), size_t(4));
        QCOMPARE(thread->back().id, id);
    }

    // The 5100 spam writes run inside one database transaction before the spammer is blocked.
    void aHiddenLineOutlivesAFloodOfOtherHiddenLines()
    {
        // A line hidden, then a spammer's five thousand lines blocked: after a restart the relay's
        // copy of the hidden line's wrap still finds it hidden, as long as such a wrap can come.
        Fixture f;
        const auto m = f.incoming(messaging::TextPayload{"à oublier", 0}, f.clock.nowMs());
        f.chat->absorbDm(m);
        QVERIFY(f.chat->hideMessage(f.peer, m.rumor.id));
        const Bytes32 spammer = nostr::generateSecretKey();
        f.db->transaction([&] {
            for (int i = 0; i < 5100; ++i)
                f.chat->absorbDm(f.incoming(messaging::TextPayload{"spam " + std::to_string(i), 0},
                                            f.clock.nowMs() - i, spammer));
        });
        f.chat->block(nostr::getPublicKey(spammer));
        f.chat.reset();
        // One minute short of HiddenIds::kKeepS after hiding, the id must still be remembered. The
        // later +120 s step puts it 60 s past that limit.
        f.clock.advanceMs((chat::HiddenIds::kKeepS - 60) * 1000);
        f.open();
        f.chat->absorbDm(m);
        QVERIFY(!f.line(m.rumor.id));
        QVERIFY(f.chat->isHidden(m.rumor.id));
        // Once no wrap of it can come any more, it is forgotten.
        f.chat.reset();
        f.clock.advanceMs(120'000);
        f.open();
        QVERIFY(!f.chat->isHidden(m.rumor.id));
    }

    void aMessageFromTheFutureDoesNotSilenceTheConversation()
    {
        // A message dated a century ahead is taken as dated on arrival; clearing the conversation
        // then leaves the peer's next message through.
        Fixture f;
        // 100 × 365 × 86,400 × 1000 ms, roughly 3.15 × 10¹² ms ahead of the clock.
        const int64_t century = int64_t(100) * 365 * 86400 * 1000;
        const auto ahead = f.incoming(messaging::TextPayload{"de l'avenir", 0}, f.clock.nowMs() + century);
        f.chat->absorbDm(ahead);
        QVERIFY(f.line(ahead.rumor.id));
        QVERIFY(f.line(ahead.rumor.id)->created_at <= f.clock.nowS() + chat::ChatStore::kFutureSlackS);
        f.chat->clearConversation(f.peer);
        QVERIFY(f.chat->state()["cleared"][f.peer].get<int64_t>() <=
                f.clock.nowS() + chat::ChatStore::kFutureSlackS);
        f.clock.advanceMs(3'600'000);
        const auto next = f.incoming(messaging::TextPayload{"et maintenant ?", 0}, f.clock.nowMs());
        f.chat->absorbDm(next);
        QVERIFY(f.line(next.rumor.id));

        // A mark stored ahead of its time by an older version is brought back when loading.
        f.chat.reset();
        // Writes a cleared mark a century ahead straight into meta. A message one second after
        // reopening still shows, so loading pulls the mark back.
        f.data.setMeta("chat.cleared", {{f.peer, f.clock.nowS() + century / 1000}});
        f.open();
        f.clock.advanceMs(1000);
        const auto after = f.incoming(messaging::TextPayload{"encore", 0}, f.clock.nowMs());
        f.chat->absorbDm(after);
        QVERIFY(f.line(after.rumor.id));
        QVERIFY(f.mirrorMatches());
    }

    // Finds by bisection the longest text whose rumor still fits. It then checks that this text
    // sends as one wrap whose decrypted seal stays within kMaxPayloadPlaintext, while one more
    // byte or 2.5 MB throws "message trop long" and leaves the thread and sender untouched.
    void aTextTooLongForOtherClientsIsRefused()
    {
        // The longest text whose wrap other clients still read leaves; one byte more, or a text of
        // megabytes, is refused before anything is shown or sent.
        Fixture f;
        auto rumorOf = [&](size_t length) {
            return messaging::directRumor(
                f.secret, f.peer, messaging::TextPayload{std::string(length, 'a'), 0}, false, f.clock);
        };
        size_t fits = 1, fails = 70000;
        // Invariant: fitsInWraps holds at fits and fails at fails. The first step tests 35,000,
        // and the loop ends with fails = fits + 1.
        while (fails - fits > 1) {
            const size_t middle = (fits + fails) / 2;
            (messaging::fitsInWraps(rumorOf(middle)) ? fits : fails) = middle;
        }
        const std::string id = await(f.chat->sendText(f.peer, std::string(fits, 'a')));
        QVERIFY(f.line(id));
        QCOMPARE(f.sender->peerWraps.size(), size_t(1));
        const nostr::Event &wrap = f.sender->peerWraps.front();
        const Wiped<Bytes32> key(nostr::nip44::getConversationKey(f.peerSecret, wrap.pubkey));
        const std::string seal = nostr::nip44::decrypt(wrap.content, *key);
        QVERIFY(seal.size() <= messaging::kMaxPayloadPlaintext);

        for (const size_t length : {fails, size_t(2'500'000)}) {
            bool refused = false;
            try {
                await(f.chat->sendText(f.peer, std::string(length, 'a')));
            } catch (const UserError &e) {
                refused = std::string(e.what()) == "message trop long";
            }
            QVERIFY2(refused, std::to_string(length).c_str());
        }
        QCOMPARE(f.chat->thread(f.peer)->size(), size_t(1));
        QCOMPARE(f.sender->peerWraps.size(), size_t(1));
    }

    // Fifty unread lines are viewed at once. The Seen receipts that leave must each stay within
    // SEEN_MAX_IDS and together name all 50 ids in exactly two receipts.
    void seenReceiptsCarryAtMostFortyIdsEach()
    {
        Fixture f;
        for (int i = 0; i < 50; ++i)
            f.chat->absorbDm(
                f.incoming(messaging::TextPayload{"n" + std::to_string(i), 0}, f.clock.nowMs() + i));
        f.chat->markViewed(f.peer);
        // markViewed() is not awaited; the short wait lets the event loop run the receipt sends
        // before they are counted.
        QTest::qWait(50);
        size_t receipts = 0, ids = 0;
        for (const auto &rumor : f.sender->sent) {
            const auto cls = messaging::classifyRumor(rumor);
            if (cls.type != messaging::MessageType::Seen)
                continue;
            ++receipts;
            ids += cls.targets.size();
            QVERIFY(cls.targets.size() <= messaging::SEEN_MAX_IDS);
        }
        QCOMPARE(receipts, size_t(2));
        QCOMPARE(ids, size_t(50));
    }
};

QTEST_GUILESS_MAIN(TestChatStore)
#include "test_chat_store.moc"
