// Sealing and gift wrapping: who gets a wrap, how long it lives, and every reason a wrap is refused.
#include "client/common/clock.h"
#include "client/common/hex.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"
#include "client/nostr/nip44.h"

#include <QtTest>

#include <set>

using namespace vestrel;
using namespace vestrel::nostr;

namespace {

// Each Party draws a fresh secret key and derives its pubkey on construction, so every Party in a
// test is a distinct identity.
struct Party {
    Bytes32 sec = generateSecretKey();
    std::string pub = getPublicKey(sec);
};

// Builds an unsigned rumor at a fixed created_at; the id is hashed from the other fields and no
// sig is set.
Event makeRumor(const Party &author, int kind, Tags tags = {}, std::string content = "salut")
{
    Event r;
    r.pubkey = author.pub;
    r.created_at = 1'700'000'000;
    r.kind = kind;
    r.tags = std::move(tags);
    r.content = std::move(content);
    r.id = getEventHash(r);
    return r;
}

// The seal inside a wrap, opened by hand.
Event sealOf(const Event &wrap, const Party &recipient)
{
    // The conversation key comes from the recipient's secret and the wrap's one-time pubkey; the
    // decrypted text is parsed as the seal and dereferenced unchecked, so it is used only on wraps
    // known to open.
    const Bytes32 key = nip44::getConversationKey(recipient.sec, wrap.pubkey);
    return *eventFromJsonText(nip44::decrypt(wrap.content, key));
}

// A wrap around whatever seal a test builds, addressed to `recipient`.
Event wrapSeal(const Event &seal, const Party &recipient)
{
    // A fresh one-time key signs each wrap, which carries only a p tag and no expiration.
    const Party oneTime;
    EventTemplate t;
    t.kind = nostr::Kind::GIFT_WRAP;
    t.tags = {{"p", recipient.pub}};
    t.content = nip44::encrypt(eventToJsonText(seal), nip44::getConversationKey(oneTime.sec, recipient.pub));
    return finalizeEvent(t, oneTime.sec);
}

// Seals any rumor text, valid or not, encrypted from sealer to recipient; kind defaults to SEAL
// but can be changed to test refusals.
Event sealRumorText(const std::string &rumorJson, const Party &sealer, const Party &recipient,
                    int kind = nostr::Kind::SEAL)
{
    EventTemplate t;
    t.kind = kind;
    t.content = nip44::encrypt(rumorJson, nip44::getConversationKey(sealer.sec, recipient.pub));
    return finalizeEvent(t, sealer.sec);
}

// Returns unwrap's exception message, or "<opened>" when it succeeds, so tests can compare the
// exact refusal reason.
std::string unwrapError(const Event &wrap, const Party &recipient)
{
    try {
        unwrap(wrap, recipient.sec);
    } catch (const std::exception &e) {
        return e.what();
    }
    return "<opened>";
}

std::vector<std::string> recipientsOf(const std::vector<Event> &wraps)
{
    std::vector<std::string> out;
    for (const auto &w : wraps)
        out.push_back(w.tagValue("p").value_or(""));
    return out;
}

} // namespace

class TestGiftWrap : public QObject {
    Q_OBJECT

private slots:
    void directMessageRoundTrip()
    {
        const Party alice, bob;
        const Event rumor = makeRumor(alice, 14, {{"p", bob.pub}});
        // ManualClock takes milliseconds; wraps carry whole seconds, so 1'750'000'000'500 gives
        // created_at 1'750'000'000 with the 500 ms dropped.
        const ManualClock clock(1'750'000'000'500);
        const auto wraps = wrapDirect(rumor, alice.sec, bob.pub, clock);
        // The first wrap goes to the recipient, the second is the author's own copy.
        QCOMPARE(recipientsOf(wraps), (std::vector<std::string>{bob.pub, alice.pub}));

        for (size_t i = 0; i < wraps.size(); ++i) {
            const Party &reader = i == 0 ? bob : alice;
            const Event &w = wraps[i];
            QCOMPARE(w.kind, nostr::Kind::GIFT_WRAP);
            // The copy lets a const wrap be passed to verifyEvent, which may write the verified
            // flag.
            QVERIFY(verifyEvent(Event(w)));
            QCOMPARE(w.created_at, int64_t(1'750'000'000));
            QCOMPARE(w.tags.size(), size_t(1)); // a text lives for ever: no expiration tag
            QVERIFY(w.pubkey != alice.pub && w.pubkey != bob.pub);
            const Event seal = sealOf(w, reader);
            QCOMPARE(seal.kind, nostr::Kind::SEAL);
            QCOMPARE(seal.pubkey, alice.pub);
            QCOMPARE(seal.created_at, w.created_at); // one wrapping time, never back-dated
            QVERIFY(seal.tags.empty());
            const auto opened = openWrap(w, reader.sec);
            QVERIFY(opened);
            // Equal JSON text shows the opened rumor matches the original field by field, id
            // included.
            QCOMPARE(eventToJsonText(*opened), eventToJsonText(rumor));
        }
        QVERIFY(wraps[0].pubkey != wraps[1].pubkey); // one one-time key per wrap
        // A fresh stranger's key cannot open the wrap.
        QVERIFY(!openWrap(wraps[0], Party().sec));
    }

    void lifetimes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("berid");
        // The berid column, when not empty, adds a berid tag to the rumor; for kind 14 it changes
        // the lifetime, as the rows show.
        QTest::addColumn<qlonglong>("lifetime"); // -1: no expiration tag
        // By the table, call offer lives 75 s, call end 110 s, answer, candidates and typing 120
        // s, receipts, deletes, reactions, parts and relay offers 604800 s (7 × 86400), and texts,
        // files, effects and group control have no expiration.
        QTest::newRow("call offer") << 21420 << "" << 75LL;
        QTest::newRow("call end") << 21423 << "" << 110LL;
        QTest::newRow("call answer") << 21421 << "" << 120LL;
        QTest::newRow("call candidates") << 21422 << "" << 120LL;
        QTest::newRow("typing") << 21411 << "" << 120LL;
        QTest::newRow("legacy typing") << 14 << "type" << 120LL;
        QTest::newRow("seen") << 21410 << "" << 604800LL;
        QTest::newRow("delete") << 5 << "" << 604800LL;
        QTest::newRow("reaction") << 7 << "" << 604800LL;
        QTest::newRow("inline part") << 21416 << "" << 604800LL;
        QTest::newRow("relay offer") << 21430 << "" << 604800LL;
        QTest::newRow("legacy seen") << 14 << "seen" << 604800LL;
        QTest::newRow("legacy delete") << 14 << "del" << 604800LL;
        QTest::newRow("legacy reaction") << 14 << "react" << 604800LL;
        QTest::newRow("legacy part") << 14 << "part" << 604800LL;
        QTest::newRow("text") << 14 << "" << -1LL;
        QTest::newRow("effect") << 14 << "fx" << -1LL;
        QTest::newRow("inline file header") << 14 << "file" << -1LL;
        QTest::newRow("file") << 15 << "" << -1LL;
        QTest::newRow("native inline file") << 21415 << "" << -1LL;
        QTest::newRow("group control") << 21417 << "" << -1LL;
    }

    void lifetimes()
    {
        QFETCH(int, kind);
        QFETCH(QString, berid);
        QFETCH(qlonglong, lifetime);
        const Party alice, bob, carol;
        Tags tags{{"p", bob.pub}};
        if (!berid.isEmpty())
            tags.push_back({"berid", berid.toStdString()});
        const Event rumor = makeRumor(alice, kind, tags);
        const ManualClock clock(1'760'000'000'999);
        // A group call so that every wrap of one call can be compared.
        const auto wraps = wrapGroup(rumor, alice.sec, {bob.pub, carol.pub}, clock);
        QVERIFY(wraps.size() >= 2);
        for (const auto &w : wraps) {
            // 1'760'000'000'999 ms truncates to 1'760'000'000 rather than rounding up.
            QCOMPARE(w.created_at, int64_t(1'760'000'000));
            // The first tag is compared with itself to check only that its name is p.
            QCOMPARE(w.tags.front(), (Tag{"p", w.tags.front()[1]}));
            if (lifetime < 0) {
                QCOMPARE(w.tags.size(), size_t(1));
            } else {
                QCOMPARE(w.tags.size(), size_t(2));
                // For a call offer this is 1'760'000'000 + 75, written as the string "1760000075".
                QCOMPARE(w.tags[1], (Tag{"expiration", std::to_string(1'760'000'000 + lifetime)}));
            }
        }
    }

    void directRecipientsFollowTheRumor_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("berid");
        QTest::addColumn<bool>("toSelf");
        QTest::addColumn<int>("wraps");
        // Typing, call offer, candidates and relay offer go only to the peer; text and call answer
        // add a copy for the author; a note to self gives one wrap because the peer is the author.
        QTest::newRow("text") << 14 << "" << false << 2;
        QTest::newRow("typing") << 21411 << "" << false << 1;
        QTest::newRow("legacy typing") << 14 << "type" << false << 1;
        QTest::newRow("call offer") << 21420 << "" << false << 1;
        QTest::newRow("call candidates") << 21422 << "" << false << 1;
        QTest::newRow("relay offer") << 21430 << "" << false << 1;
        QTest::newRow("call answer") << 21421 << "" << false << 2;
        QTest::newRow("note to self") << 14 << "" << true << 1;
    }

    void directRecipientsFollowTheRumor()
    {
        QFETCH(int, kind);
        QFETCH(QString, berid);
        QFETCH(bool, toSelf);
        QFETCH(int, wraps);
        const Party alice, bob;
        const std::string peer = toSelf ? alice.pub : bob.pub;
        Tags tags{{"p", peer}};
        if (!berid.isEmpty())
            tags.push_back({"berid", berid.toStdString()});
        const auto out = wrapDirect(makeRumor(alice, kind, tags), alice.sec, peer);
        QCOMPARE(int(out.size()), wraps);
        // The first wrap is addressed to the peer in every row.
        QCOMPARE(out[0].tagValue("p").value(), peer);
        if (wraps == 2)
            QCOMPARE(out[1].tagValue("p").value(), alice.pub);
    }

    void groupRecipients()
    {
        const Party alice, bob, carol, dave;
        // The member list holds a duplicate bob, an empty string and the author; typing goes once
        // each to bob, carol and dave in first-seen order, skipping the empty entry and alice.
        const std::vector<std::string> members{bob.pub, "", alice.pub, carol.pub, bob.pub, dave.pub};
        const auto typing = wrapGroup(makeRumor(alice, 21411), alice.sec, members);
        QCOMPARE(recipientsOf(typing), (std::vector<std::string>{bob.pub, carol.pub, dave.pub}));
        const auto text = wrapGroup(makeRumor(alice, 14, {{"p", bob.pub}, {"p", carol.pub}, {"p", dave.pub}}),
                                    alice.sec, members);
        // For a text, the author's own copy is appended after the members.
        QCOMPARE(recipientsOf(text), (std::vector<std::string>{bob.pub, carol.pub, dave.pub, alice.pub}));
        std::set<std::string> oneTimeKeys;
        for (const auto &w : text)
            oneTimeKeys.insert(w.pubkey);
        // As many distinct pubkeys as wraps means each wrap has its own one-time key.
        QCOMPARE(oneTimeKeys.size(), text.size());
        // By the order checked above, text[1] is carol's wrap.
        QVERIFY(openWrap(text[1], carol.sec));
    }

    void explicitExpiry()
    {
        const Party alice, bob;
        // The last two arguments are the expiration and created_at; the given created_at is used
        // for both the wrap and, as checked below, the seal.
        const Event w = wrapFor(makeRumor(alice, 14), alice.sec, bob.pub, 1'800'000'000, 1'700'000'123);
        QCOMPARE(w.created_at, int64_t(1'700'000'123));
        QCOMPARE(w.tags, (Tags{{"p", bob.pub}, {"expiration", "1800000000"}}));
        QCOMPARE(sealOf(w, bob).created_at, int64_t(1'700'000'123));
    }

    void unwrapRefusals()
    {
        const Party alice, bob, mallory;
        const Event rumor = makeRumor(alice, 14, {{"p", bob.pub}});

        Event notAWrap = wrapFor(rumor, alice.sec, bob.pub);
        // Changing the kind after signing still yields a kind error rather than a signature error,
        // so the wrap kind is checked first.
        notAWrap.kind = 1;
        QCOMPARE(unwrapError(notAWrap, bob), std::string("unexpected wrap kind 1, expected 1059"));
        QVERIFY(!openWrap(notAWrap, bob.sec));

        const Event kind14Seal = sealRumorText(eventToJsonText(rumor), alice, bob, 14);
        QCOMPARE(unwrapError(wrapSeal(kind14Seal, bob), bob),
                 std::string("unexpected seal kind 14, expected 13"));

        // Signed by mallory, but claiming to come from alice.
        Event forged = sealRumorText(eventToJsonText(rumor), mallory, bob);
        // The id is recomputed for alice's pubkey, so id and pubkey agree but the sig is mallory's
        // over another id.
        forged.pubkey = alice.pub;
        forged.id = getEventHash(forged);
        forged.verified.reset();
        QCOMPARE(unwrapError(wrapSeal(forged, bob), bob), std::string("seal signature is invalid"));

        // Mallory seals words put in alice's mouth.
        const Event sealOfOthersWords = sealRumorText(eventToJsonText(rumor), mallory, bob);
        QCOMPARE(unwrapError(wrapSeal(sealOfOthersWords, bob), bob),
                 "rumor pubkey " + alice.pub + " does not match seal pubkey " + mallory.pub);
        QVERIFY(!openWrap(wrapSeal(sealOfOthersWords, bob), bob.sec));

        // A rumor must carry its own id: none, or one that names other content, is refused.
        Event noId = rumor;
        noId.id.clear();
        QCOMPARE(unwrapError(wrapSeal(sealRumorText(eventToJsonText(noId), alice, bob), bob), bob),
                 std::string("rumor has no id"));
        Event wrongId = rumor;
        wrongId.content = "changé après coup";
        QCOMPARE(unwrapError(wrapSeal(sealRumorText(eventToJsonText(wrongId), alice, bob), bob), bob),
                 "rumor id " + rumor.id + " does not match its content");

        Event garbled = wrapFor(rumor, alice.sec, bob.pub);
        // The ternary makes sure the character at 70 changes; the altered payload fails at the MAC
        // check.
        garbled.content[70] = garbled.content[70] == 'A' ? 'B' : 'A';
        QCOMPARE(unwrapError(garbled, bob), std::string("invalid MAC"));
        QVERIFY(!openWrap(garbled, bob.sec));
    }

    void openWrapChecksTheRumor()
    {
        const Party alice, bob, carol;
        // Names nobody we are: neither from bob nor tagging bob.
        const Event aboutCarol = makeRumor(alice, 14, {{"p", carol.pub}});
        // unwrap still returns this rumor, but openWrap also refuses one that neither comes from
        // nor tags the reader.
        QVERIFY(!openWrap(wrapFor(aboutCarol, alice.sec, bob.pub), bob.sec));
        QCOMPARE(unwrap(wrapFor(aboutCarol, alice.sec, bob.pub), bob.sec).id, aboutCarol.id);

        Event wrongId = makeRumor(alice, 14, {{"p", bob.pub}});
        wrongId.content = "changé après coup";
        // openWrap refuses a rumor whose id does not match its content.
        QVERIFY(!openWrap(wrapFor(wrongId, alice.sec, bob.pub), bob.sec));

        // Our own copy of something we sent to carol opens: we wrote it.
        const Event mine = makeRumor(bob, 14, {{"p", carol.pub}});
        // bob's wrap to himself of a message to carol opens because bob is its author.
        QVERIFY(openWrap(wrapFor(mine, bob.sec, bob.pub), bob.sec));
    }
};

QTEST_GUILESS_MAIN(TestGiftWrap)
#include "test_gift_wrap.moc"
