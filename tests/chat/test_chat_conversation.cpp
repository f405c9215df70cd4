// Two users talk through the fixture relay on 127.0.0.1, each with a real ProfileCore, its own
// data folder and a clock the test moves: every line, receipt, signal and removal crosses the
// real wraps, outbox, relay and inbox subscription. After each step the page's mirror, rebuilt
// from the pushed patches alone, must equal the store's state.
#include "chat_profile.h"

#include "client/messaging/payload.h"
#include "client/nostr/event.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"
#include "client/relays/relay_hub.h"
#include "client/store/sealed_data.h"
#include "support/relay_fixture.h"

using namespace vestrel;
using messaging::MessageType;
using store::MessageStatus;
using vestrel::test::await;
using vestrel::test::ChatProfile;
using vestrel::test::eventually;

class TestChatConversation : public QObject {
    Q_OBJECT

    test::RelayFixture m_relay;
    test::ChatPair m_pair;
    std::unique_ptr<ChatProfile> &a = m_pair.a;
    std::unique_ptr<ChatProfile> &b = m_pair.b;

    std::string sendText(ChatProfile &from, ChatProfile &to, const std::string &text)
    {
        return await(from.chat().sendText(to.pubkey, text));
    }

    void verifyMirrors()
    {
        QVERIFY(a->mirrorMatches());
        QVERIFY(b->mirrorMatches());
    }

    // Both clocks at the later of the two, past the sender's effect limiter, so that "now" means
    // the same on each side.
    void alignClocks()
    {
        const int64_t ms = std::max(a->clock.nowMs(), b->clock.nowMs()) + 2600;
        a->clock.setMs(ms);
        b->clock.setMs(ms);
    }

    static size_t effectsPlayed(const ChatProfile &p, const std::string &name)
    {
        return size_t(std::count_if(p.events.begin(), p.events.end(), [&](const auto &e) {
            return e.first == "effect" && e.second["name"] == name;
        }));
    }

    // Alice sends an effect and Bob gets its line; its id, or nothing when either fails.
    std::string sendEffectToB(const std::string &name)
    {
        if (!await(a->chat().sendEffect(b->pubkey, name)))
            return {};
        const std::string id = a->chat().thread(b->pubkey)->back().id;
        return eventually([&] { return b->line(a->pubkey, id) != nullptr; }) ? id : std::string();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_relay.start());
        m_pair.create(m_relay.url().toStdString());
    }

    void cleanupTestCase() { m_pair.close(); }

    void legacyEncodingUntilThePeerIsKnown()
    {
        // Nothing from Bob yet: Alice's signals use the legacy encoding.
        const std::string first = sendText(*a, *b, "bonjour Bob");
        QVERIFY(eventually([&] { return b->line(a->pubkey, first); }));
        a->chat().react(b->pubkey, first, "👀");
        QVERIFY(eventually([&] { return b->countReceived(MessageType::Reaction) == 1; }));
        QCOMPARE(b->countReceived(MessageType::Reaction, true), size_t(1));
        QVERIFY(b->chat().state()["vestrel"].contains(a->pubkey));

        // One line from Bob with the client tag: from now on the native kinds.
        const std::string reply = sendText(*b, *a, "salut Alice");
        QVERIFY(eventually([&] { return a->line(b->pubkey, reply); }));
        QVERIFY(a->chat().state()["vestrel"].contains(b->pubkey));
        a->chat().react(b->pubkey, first, "🔥");
        QVERIFY(eventually([&] { return b->countReceived(MessageType::Reaction) == 2; }));
        QCOMPARE(b->countReceived(MessageType::Reaction, false), size_t(1));
        verifyMirrors();
    }

    void textBothWaysGoesFromSentToSeen()
    {
        const std::string id = sendText(*a, *b, "tu lis ?");
        QCOMPARE(a->line(b->pubkey, id)->status, MessageStatus::Sent);
        QVERIFY(eventually([&] { return b->line(a->pubkey, id); }));
        const auto *received = b->line(a->pubkey, id);
        QVERIFY(!received->mine);
        QVERIFY(!received->viewed);
        QCOMPARE(received->text, std::string("tu lis ?"));
        // The arrival is signalled while the conversation is not on screen.
        QVERIFY(eventually([&] {
            return std::any_of(b->events.begin(), b->events.end(), [](const auto &e) {
                return e.first == "sound" && e.second["name"] == "ping" && e.second["vibrate"] == 12;
            });
        }));
        QVERIFY(std::any_of(a->events.begin(), a->events.end(),
                            [](const auto &e) { return e.first == "sound" && e.second["name"] == "send"; }));

        b->chat().setActive(a->pubkey);
        QVERIFY(b->line(a->pubkey, id)->viewed);
        QVERIFY(eventually([&] { return a->line(b->pubkey, id)->status == MessageStatus::Seen; }));

        // The other way round, with the conversation already on screen: viewed at once.
        const std::string back = sendText(*b, *a, "oui");
        QVERIFY(eventually([&] { return a->line(b->pubkey, back); }));
        a->chat().setActive(b->pubkey);
        QVERIFY(eventually([&] { return b->line(a->pubkey, back)->status == MessageStatus::Seen; }));
        a->chat().setActive(std::nullopt);
        b->chat().setActive(std::nullopt);
        verifyMirrors();
    }

    void reactionsFromBoth()
    {
        const std::string id = sendText(*a, *b, "réagis");
        QVERIFY(eventually([&] { return b->line(a->pubkey, id); }));
        b->chat().react(a->pubkey, id, "🫶");
        a->chat().react(b->pubkey, id, "😭");
        const std::map<std::string, std::string> both = {{a->pubkey, "😭"}, {b->pubkey, "🫶"}};
        QVERIFY(eventually([&] { return a->line(b->pubkey, id)->reacts == both; }));
        QVERIFY(eventually([&] { return b->line(a->pubkey, id)->reacts == both; }));
        verifyMirrors();
    }

    void typingIsThrottled()
    {
        const size_t before = b->countReceived(MessageType::Typing);
        a->chat().typingPulse(b->pubkey);
        a->clock.advanceMs(1000);
        a->chat().typingPulse(b->pubkey);
        QVERIFY(eventually([&] { return b->countReceived(MessageType::Typing) == before + 1; }));
        QVERIFY(b->chat().state()["typing"].contains(a->pubkey));
        QTest::qWait(1500); // room for a second signal that must not come
        QCOMPARE(b->countReceived(MessageType::Typing), before + 1);
        // The indicator goes after six seconds.
        b->clock.advanceMs(6000);
        b->chat().sweep();
        QVERIFY(!b->chat().state()["typing"].contains(a->pubkey));
        a->clock.advanceMs(2000);
        verifyMirrors();
    }

    void onlyTheAuthorDeletesForEveryone()
    {
        const std::string id = sendText(*a, *b, "à supprimer");
        QVERIFY(eventually([&] { return b->line(a->pubkey, id); }));
        // Bob cannot delete Alice's line for everyone, neither here nor by a forged delete.
        QVERIFY(!b->chat().remove(a->pubkey, id));
        const size_t deletes = a->countReceived(MessageType::Delete);
        await(b->chat().sendPayload(a->pubkey, messaging::DeletePayload{{id}}));
        QVERIFY(eventually([&] { return a->countReceived(MessageType::Delete) == deletes + 1; }));
        QVERIFY(a->line(b->pubkey, id));
        QVERIFY(b->line(a->pubkey, id));
        // Alice can.
        QVERIFY(a->chat().remove(b->pubkey, id));
        QVERIFY(!a->line(b->pubkey, id));
        QVERIFY(eventually([&] { return !b->line(a->pubkey, id); }));
        QVERIFY(b->chat().isHidden(id));
        verifyMirrors();
    }

    void clearedConversationIgnoresOlderLines()
    {
        sendText(*a, *b, "avant");
        QVERIFY(eventually([&] { return b->lines(a->pubkey) > 0; }));
        b->chat().clearConversation(a->pubkey);
        QCOMPARE(b->lines(a->pubkey), size_t(0));
        QVERIFY(!b->chat().state()["threads"].contains(a->pubkey));
        // A line dated before the clearing (a relay sending it again) is ignored…
        const int64_t now = a->clock.nowMs();
        a->clock.setMs(now - 120'000);
        const std::string old = sendText(*a, *b, "ancien");
        a->clock.setMs(now + 10'000);
        // …a newer one starts a new conversation.
        const std::string fresh = sendText(*a, *b, "nouveau");
        QVERIFY(eventually([&] { return b->line(a->pubkey, fresh); }));
        QVERIFY(!b->line(a->pubkey, old));
        QCOMPARE(b->lines(a->pubkey), size_t(1));
        verifyMirrors();
    }

    void blockHidesLinesTypingAndEffects()
    {
        b->chat().block(a->pubkey);
        QVERIFY(b->chat().state()["blocked"].contains(a->pubkey));
        const size_t texts = b->countReceived(MessageType::Text);
        const size_t effects = b->countReceived(MessageType::Effect);
        a->clock.advanceMs(3000);
        sendText(*a, *b, "tu m'entends ?");
        a->chat().typingPulse(b->pubkey);
        QVERIFY(await(a->chat().sendEffect(b->pubkey, "wizz")));
        QVERIFY(eventually([&] {
            return b->countReceived(MessageType::Text) > texts &&
                   b->countReceived(MessageType::Effect) > effects;
        }));
        QTest::qWait(300);
        QCOMPARE(b->lines(a->pubkey), size_t(0));
        QVERIFY(!b->chat().state()["typing"].contains(a->pubkey));
        QVERIFY(std::none_of(b->events.begin(), b->events.end(),
                             [](const auto &e) { return e.first == "effect"; }));
        b->chat().unblock(a->pubkey);
        QVERIFY(!b->chat().state()["blocked"].contains(a->pubkey));
        verifyMirrors();
    }

    void vanishingAfterSixtySecondsOnBothSides()
    {
        QVERIFY(a->chat().setVanish(b->pubkey, 60));
        a->clock.advanceMs(3000);
        const std::string id = sendText(*a, *b, "éphémère");
        QCOMPARE(a->line(b->pubkey, id)->ttl, int64_t(60));
        QVERIFY(eventually([&] { return b->line(a->pubkey, id); }));
        QCOMPARE(b->line(a->pubkey, id)->ttl, int64_t(60));

        // Bob reads it at T: it goes from his screen at T + 60 s, with the animation when shown.
        b->chat().setVanishAnimator(true);
        b->chat().setActive(a->pubkey);
        const int64_t readAt = b->clock.nowMs();
        QCOMPARE(*b->line(a->pubkey, id)->expiresAt, readAt + 60'000);
        QVERIFY(eventually([&] { return a->line(b->pubkey, id)->status == MessageStatus::Seen; }));
        const int64_t seenAt = a->clock.nowMs();
        QCOMPARE(*a->line(b->pubkey, id)->expiresAt, seenAt + 60'000);

        b->clock.advanceMs(59'000);
        b->chat().sweep();
        QVERIFY(b->line(a->pubkey, id));
        b->clock.advanceMs(1000);
        b->chat().sweep();
        QVERIFY(std::any_of(b->events.begin(), b->events.end(), [&](const auto &e) {
            return e.first == "chat.vanish" && e.second["ids"] == nlohmann::ordered_json::array({id});
        }));
        QVERIFY(b->mirror["threads"][a->pubkey].back().value("vanishing", false));
        b->chat().vanishDone(a->pubkey, {id});
        QVERIFY(!b->line(a->pubkey, id));
        QVERIFY(b->chat().isHidden(id));

        // Alice's copy goes 60 s after the receipt reached her, at once (nobody animates).
        a->clock.advanceMs(59'000);
        a->chat().sweep();
        QVERIFY(a->line(b->pubkey, id));
        a->clock.advanceMs(1000);
        a->chat().sweep();
        QVERIFY(!a->line(b->pubkey, id));
        QVERIFY(a->chat().setVanish(b->pubkey, 0));
        b->chat().setActive(std::nullopt);
        b->chat().setVanishAnimator(false);
        verifyMirrors();
    }

    void removedLinesStayGoneAfterARestart()
    {
        // A hidden line, and a vanishing line that comes due while the program is closed: the
        // restart loads the stored lines and fetches the last 50 hours of wraps again.
        const std::string hidden = sendText(*a, *b, "à cacher");
        QVERIFY(a->chat().setVanish(b->pubkey, 60));
        const std::string vanishing = sendText(*a, *b, "disparaîtra fermé");
        QVERIFY(a->chat().setVanish(b->pubkey, 0));
        const std::string kept = sendText(*a, *b, "reste");
        QVERIFY(eventually([&] { return b->line(a->pubkey, kept) && b->line(a->pubkey, vanishing); }));
        QVERIFY(b->chat().hideMessage(a->pubkey, hidden));
        b->chat().setActive(a->pubkey);
        b->chat().setActive(std::nullopt);
        QVERIFY(b->line(a->pubkey, vanishing)->expiresAt.has_value());

        b->close();
        b->clock.advanceMs(61'000);
        b->restart();
        // Give the inbox subscription time to bring every wrap again.
        const auto refetched = [&](const std::string &id) {
            return std::any_of(b->received.begin(), b->received.end(),
                               [&](const auto &m) { return m.rumor.id == id; });
        };
        QVERIFY(eventually([&] { return refetched(kept) && refetched(hidden) && refetched(vanishing); }));
        QVERIFY(b->line(a->pubkey, kept));
        QVERIFY(!b->line(a->pubkey, hidden));
        QVERIFY(!b->line(a->pubkey, vanishing));
        QVERIFY(b->chat().isHidden(vanishing));
        QVERIFY(eventually([&] { return b->mirrorMatches(); }));
    }

    void callsFromStrangersLeaveOneLine()
    {
        const std::string callId(64, 'c');
        const messaging::OutgoingPayload offer = messaging::CallOfferPayload{callId, "v=0", "audio"};
        // Carol never got a word from Alice: her call shows as one line, however often it comes.
        ChatProfile carol(m_relay.url().toStdString());
        carol.create();
        const size_t offers = a->countReceived(MessageType::CallOffer);
        QVERIFY(await(carol.chat().sendCallSignal(a->pubkey, offer)) > 0);
        QVERIFY(eventually([&] { return a->lines(carol.pubkey) == 1; }));
        const auto &line = a->chat().thread(carol.pubkey)->front();
        QCOMPARE(line.type, std::string("call"));
        QCOMPARE(
            line.text,
            std::string("📞 Appel d'un inconnu, ignoré (suis cette personne pour qu'elle puisse t'appeler)"));
        // What happened, for the page to word in its own language.
        QCOMPARE(line.fx, std::string("stranger"));
        QVERIFY(line.viewed);
        // Bob, to whom Alice wrote, calls: no line (calls themselves are not handled yet).
        QVERIFY(await(b->chat().sendCallSignal(a->pubkey, offer)) > 0);
        QVERIFY(eventually([&] { return a->countReceived(MessageType::CallOffer) == offers + 2; }));
        QCOMPARE(a->lines(carol.pubkey), size_t(1));
        QVERIFY(std::none_of(a->chat().thread(b->pubkey)->begin(), a->chat().thread(b->pubkey)->end(),
                             [](const auto &l) { return l.type == "call"; }));
        // Tidying removes the call line.
        QCOMPARE(a->chat().tidyConversation(carol.pubkey), 1);
        QCOMPARE(a->lines(carol.pubkey), size_t(0));
        carol.close();
        verifyMirrors();
    }

    void restartWhileSendingShowsFailed()
    {
        store::DirectMessageRecord line;
        line.id = std::string(64, 'a');
        line.peer = b->pubkey;
        line.from = a->pubkey;
        line.to = b->pubkey;
        line.mine = true;
        line.created_at = a->clock.nowS();
        line.type = "text";
        line.text = "en route";
        line.status = MessageStatus::Sending;
        a->core->account().sealedData().putMessage(line);
        a->restart();
        QVERIFY(a->line(b->pubkey, line.id));
        QCOMPARE(a->line(b->pubkey, line.id)->status, MessageStatus::Failed);
        QVERIFY(a->chat().state()["threads"][b->pubkey].back()["status"] == "failed");
    }

    void aFreshEffectPlaysOnBothSides()
    {
        alignClocks();
        const size_t playedA = effectsPlayed(*a, "confetti");
        const size_t playedB = effectsPlayed(*b, "confetti");
        const std::string id = sendEffectToB("confetti");
        QVERIFY(!id.empty());
        QCOMPARE(effectsPlayed(*a, "confetti"), playedA + 1);
        QCOMPARE(effectsPlayed(*b, "confetti"), playedB + 1);
        const auto played = std::find_if(b->events.rbegin(), b->events.rend(),
                                         [](const auto &e) { return e.first == "effect"; });
        QCOMPARE(played->second["key"].get<std::string>(), a->pubkey);
        QCOMPARE(played->second["from"].get<std::string>(), a->pubkey);
        const auto *line = b->line(a->pubkey, id);
        QCOMPARE(line->type, std::string("effect"));
        QCOMPARE(line->fx, std::string("confetti"));
        QCOMPARE(line->text, std::string("🎉 Confettis !"));
        QCOMPARE(a->line(b->pubkey, id)->status, MessageStatus::Sent);
        verifyMirrors();
    }

    void anEffectNinetyOneSecondsOldOnlyAddsItsLine()
    {
        alignClocks();
        // Bob's clock runs 91 s ahead: what Alice sends now is 91 s old when it reaches him.
        b->clock.advanceMs(91'000);
        const size_t played = effectsPlayed(*b, "boom");
        const std::string id = sendEffectToB("boom");
        QVERIFY(!id.empty());
        QCOMPARE(b->line(a->pubkey, id)->fx, std::string("boom"));
        QTest::qWait(200);
        QCOMPARE(effectsPlayed(*b, "boom"), played);
        alignClocks();
        verifyMirrors();
    }

    void anEffectSentBeforeTheSubscriptionsStartedOnlyAddsItsLine()
    {
        alignClocks();
        b->close();
        QVERIFY(await(a->chat().sendEffect(b->pubkey, "kiss")));
        const std::string id = a->chat().thread(b->pubkey)->back().id;
        // Bob comes back later: his inbox subscription starts after the effect.
        b->clock.advanceMs(10'000);
        b->restart();
        QVERIFY(eventually([&] { return b->line(a->pubkey, id); }));
        QCOMPARE(b->line(a->pubkey, id)->fx, std::string("kiss"));
        QTest::qWait(200);
        QCOMPARE(effectsPlayed(*b, "kiss"), size_t(0));
        alignClocks();
        verifyMirrors();
    }

    void anEffectOutsideTheCatalogueAddsNoLine()
    {
        alignClocks();
        // A stranger's client names an effect this one does not know, then a known one.
        const Bytes32 stranger = nostr::generateSecretKey();
        const std::string strangerKey = nostr::getPublicKey(stranger);
        auto wrapEffect = [&](const std::string &fx, const std::string &text) {
            nostr::EventTemplate t;
            t.kind = 14;
            t.created_at = b->clock.nowS();
            t.tags = {{"p", b->pubkey}, {"fx", fx}};
            t.content = text;
            nostr::Event rumor = nostr::finalizeEvent(t, stranger);
            rumor.sig.clear();
            return nostr::wrapFor(rumor, stranger, b->pubkey);
        };
        QVERIFY(await(a->core->account().hub().publish(wrapEffect("rain", "🌧️ Pluie !"))) > 0);
        QVERIFY(await(a->core->account().hub().publish(wrapEffect("hearts", "💕 Des cœurs !"))) > 0);
        QVERIFY(eventually([&] { return b->lines(strangerKey) > 0; }));
        QTest::qWait(200);
        QCOMPARE(b->lines(strangerKey), size_t(1));
        QCOMPARE(b->chat().thread(strangerKey)->front().fx, std::string("hearts"));
        QCOMPARE(effectsPlayed(*b, "rain"), size_t(0));
        verifyMirrors();
    }
};

QTEST_GUILESS_MAIN(TestChatConversation)
#include "test_chat_conversation.moc"
