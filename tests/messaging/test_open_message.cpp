// Real gift wraps: what a sender builds opens, for every recipient, to the same class and the
// right conversation; what is not meant for us or not understood yields nothing.
#include "messaging_fixtures.h"

#include "client/messaging/open_message.h"
#include "client/messaging/payload_json.h"
#include "client/messaging/rumor_builder.h"
#include "client/nostr/gift_wrap.h"

#include <QTest>

using namespace vestrel;
using namespace vestrel::messaging;
using nlohmann::ordered_json;

// Builds rumors with the sending API, wraps them with the nostr gift-wrap functions and opens each
// wrap with openMessage under different secret keys.
class TestOpenMessage : public QObject {
    Q_OBJECT

private slots:
    void directRoundTrip_data();
    void directRoundTrip();
    void groupRoundTrip();
    void droppedWraps();
};

void TestOpenMessage::directRoundTrip_data()
{
    QTest::addColumn<QString>("payload");
    // native chooses how directRumor encodes the payload; type is the class expected after
    // opening.
    QTest::addColumn<bool>("native");
    QTest::addColumn<QString>("type");

    QTest::newRow("text") << R"({"type":"text","text":"Salut","ttl":60})" << true << "text";
    QTest::newRow("effect") << R"({"type":"effect","fx":"confetti"})" << false << "effect";
    QTest::newRow("seen native") << R"({"type":"seen","ids":["@E1"]})" << true << "seen";
    QTest::newRow("seen legacy") << R"({"type":"seen","ids":["@E1"]})" << false << "seen";
    QTest::newRow("reaction legacy") << R"({"type":"react","id":"@E1","emoji":"😂"})" << false << "reaction";
    QTest::newRow("delete native") << R"({"type":"delete","ids":["@E1"]})" << true << "delete";
    QTest::newRow("call answer") << R"({"type":"call-answer","callId":"@K","sdp":"v=0"})" << true
                                 << "call-answer";
    QTest::newRow("group control to one")
        << R"({"type":"group-control","control":{"action":"join-request","gid":"@G","secret":"s"}})" << true
        << "group-control";
}

void TestOpenMessage::directRoundTrip()
{
    QFETCH(QString, payload);
    QFETCH(bool, native);
    QFETCH(QString, type);
    const auto rumor = directRumor(test::aliceSec(), test::bobPub(),
                                   payloadFromJson(ordered_json::parse(test::expand(payload))), native);
    const auto wraps = nostr::wrapDirect(rumor, test::aliceSec(), test::bobPub());
    QCOMPARE(wraps.size(), size_t(2)); // the peer's, then Alice's own copy

    const auto atBob = openMessage(wraps[0], test::bobSec());
    QVERIFY(atBob);
    QCOMPARE(QString(messaging::messageTypeText(atBob->cls.type)), type);
    // Only non-native rumors of types other than text, call-answer and group-control come out
    // marked legacy. Those three come out the same way whichever way native is set.
    QCOMPARE(atBob->cls.legacy,
             !native && type != "text" && type != "call-answer" && type != "group-control");
    // A group control belongs to the group's conversation, even when it travels in a direct wrap
    // to one person.
    QCOMPARE(atBob->peer, type == "group-control" ? "g:" + test::fixtureValue("G") : test::alicePub());
    QVERIFY(!atBob->mine);
    QVERIFY(atBob->vestrel);
    QCOMPARE(atBob->wrapId, wraps[0].id);
    // Opening returns the rumor Alice built, with the same id, and reports the id of the wrap it
    // came in.
    QCOMPARE(atBob->rumor.id, rumor.id);

    // The second wrap is Alice's own copy, opened with her key. It must give the same type, mark
    // the message as hers and file it under Bob.
    const auto atAlice = openMessage(wraps[1], test::aliceSec());
    QVERIFY(atAlice);
    QVERIFY(atAlice->cls.type == atBob->cls.type);
    QVERIFY(atAlice->mine);
    QCOMPARE(atAlice->peer, type == "group-control" ? atBob->peer : test::bobPub());

    // Each wrap opens only for its own recipient.
    QVERIFY(!openMessage(wraps[0], test::aliceSec()));
    QVERIFY(!openMessage(wraps[0], test::carolSec()));
}

void TestOpenMessage::groupRoundTrip()
{
    const std::string gid = test::fixtureValue("G");
    const auto rumor = groupRumor(test::aliceSec(), {test::bobPub(), test::carolPub()},
                                  TextPayload{"Coucou les amis", 0}, gid, "Les amis", "ciné");
    const auto wraps = nostr::wrapGroup(rumor, test::aliceSec(), {test::bobPub(), test::carolPub()});
    QCOMPARE(wraps.size(), size_t(3));
    const Bytes32 secs[] = {test::bobSec(), test::carolSec(), test::aliceSec()};
    // The wraps come back in recipient order with Alice's copy last, matching secs, so only the
    // third is hers.
    for (size_t i = 0; i < 3; ++i) {
        const auto m = openMessage(wraps[i], secs[i]);
        QVERIFY(m);
        QVERIFY(m->cls.type == messaging::MessageType::Text);
        QCOMPARE(m->cls.display, std::string("bubble"));
        QCOMPARE(m->peer, "g:" + gid);
        QCOMPARE(m->cls.subject.value_or(""), std::string("Les amis"));
        QCOMPARE(m->cls.topic.value_or(""), std::string("ciné"));
        QCOMPARE(m->mine, i == 2);
    }
}

void TestOpenMessage::droppedWraps()
{
    // Understood by nobody: a legacy call word, a control without a group id.
    const auto ignored = makeRumor(test::aliceSec(), 14, "{}", {{"p", test::bobPub()}, {"berid", "offer"}});
    // Even a correctly wrapped rumor yields nothing when its content is not understood.
    QVERIFY(!openMessage(nostr::wrapFor(ignored, test::aliceSec(), test::bobPub()), test::bobSec()));
    const auto badControl =
        makeRumor(test::aliceSec(), 21417, R"({"action":"add-member"})", {{"p", test::bobPub()}});
    QVERIFY(!openMessage(nostr::wrapFor(badControl, test::aliceSec(), test::bobPub()), test::bobSec()));

    // Delivered to Bob but naming neither Bob nor written by him.
    const auto elsewhere = makeRumor(test::aliceSec(), 14, "x", {{"p", test::carolPub()}});
    // The wrap reaches Bob, but Alice wrote the rumor and its only p tag is Carol, so no
    // conversation fits and nothing is returned.
    QVERIFY(!openMessage(nostr::wrapFor(elsewhere, test::aliceSec(), test::bobPub()), test::bobSec()));

    // Not a gift wrap, or a damaged one.
    const auto text = makeRumor(test::aliceSec(), 14, "x", {{"p", test::bobPub()}});
    auto wrap = nostr::wrapFor(text, test::aliceSec(), test::bobPub());
    // The untouched wrap opens, so each failure below comes from its one change alone.
    QVERIFY(openMessage(wrap, test::bobSec()));
    auto damaged = wrap;
    // Flips the middle character between A and B, so it always differs from what was there.
    damaged.content[damaged.content.size() / 2] =
        damaged.content[damaged.content.size() / 2] == 'A' ? 'B' : 'A';
    QVERIFY(!openMessage(damaged, test::bobSec()));
    auto garbage = wrap;
    garbage.content = "not a payload";
    QVERIFY(!openMessage(garbage, test::bobSec()));
    auto notWrap = wrap;
    // Kind 1 is not a gift wrap, so the wrap is refused even with intact content.
    notWrap.kind = 1;
    QVERIFY(!openMessage(notWrap, test::bobSec()));
}

QTEST_APPLESS_MAIN(TestOpenMessage)
#include "test_open_message.moc"
