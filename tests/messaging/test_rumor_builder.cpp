// Golden rumors: every payload in both encodings, to a peer and to a group, with the exact tag
// order and the exact content text.
#include "messaging_fixtures.h"

#include "client/common/clock.h"
#include "client/messaging/effects.h"
#include "client/messaging/payload_json.h"
#include "client/messaging/rumor_builder.h"
#include "client/nostr/event.h"

#include <QTest>

using namespace vestrel;
using namespace vestrel::messaging;
using nlohmann::ordered_json;

namespace {

// Golden checks for the rumor builder. payloadFromJson turns JSON into an OutgoingPayload, and
// directRumor, groupRumor, makeRumor or groupControlRumor turn it into an unsigned event from
// Alice. checkRumor then compares kind, content, exact tag order, author, time and id. A
// ManualClock fixed at kNowMs makes created_at repeatable. Further tests pin list limits, the
// splitting of receipts by seenPayloads, the effect captions and the payloads that must be refused
// with std::invalid_argument. The clock counts milliseconds while created_at is in seconds:
// 1'700'000'000'500 / 1000 truncates to 1'700'000'000.
constexpr int64_t kNowMs = 1'700'000'000'500;

// Expected tags go through test::expand, just as payloads do, so the @-names in expected and
// actual values resolve the same way.
nostr::Tags tagsOf(const QString &json)
{
    return nlohmann::json::parse(test::expand(json)).get<nostr::Tags>();
}

// Parsing with ordered_json keeps the payload's keys in the order written. Invalid payloads throw
// std::invalid_argument here, before any rumor is built.
OutgoingPayload payloadOf(const QString &json)
{
    return payloadFromJson(ordered_json::parse(test::expand(json)));
}

// Tags are compared as dumped ordered_json text, so a change in order or in any value fails. The
// id must equal a fresh hash of the event, which catches any field changed after hashing, and sig
// must be empty because a rumor is never signed.
void checkRumor(const nostr::Event &r, int kind, const QString &content, const QString &tags)
{
    QCOMPARE(r.kind, kind);
    QCOMPARE(QString::fromStdString(r.content), QString::fromStdString(test::expand(content)));
    QCOMPARE(ordered_json(r.tags).dump(), ordered_json(tagsOf(tags)).dump());
    QCOMPARE(r.pubkey, test::alicePub());
    QCOMPARE(r.created_at, kNowMs / 1000);
    QCOMPARE(r.id, nostr::getEventHash(r));
    QVERIFY(r.sig.empty());
}

} // namespace

class TestRumorBuilder : public QObject {
    Q_OBJECT

private slots:
    void directRumor_data();
    void directRumor();
    void groupRumor_data();
    void groupRumor();
    void makeRumorEndsWithClientTag();
    void limits_data();
    void limits();
    void seenForManyMessagesIsSplit();
    void effectCaptions_data();
    void effectCaptions();
    void badPayloadsRefused_data();
    void badPayloadsRefused();
};

void TestRumorBuilder::directRumor_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("native");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("tags");

    // Each row name gets a "/native" or "/legacy" suffix, which keeps the two encodings of one
    // case apart in the output.
    const auto row = [](const char *name, bool native, const char *payload, int kind, const char *content,
                        const char *tags) {
        QTest::newRow(QByteArray(name).append(native ? "/native" : "/legacy").constData())
            << QString::fromUtf8(payload) << native << kind << QString::fromUtf8(content)
            << QString::fromUtf8(tags);
    };
    // Used for payloads whose rumor comes out the same in both encodings.
    const auto both = [&row](const char *name, const char *payload, int kind, const char *content,
                             const char *tags) {
        row(name, true, payload, kind, content, tags);
        row(name, false, payload, kind, content, tags);
    };

    // Every expected tag list starts with the recipient's p tag and ends with client "vestrel".
    both("text", R"({"type":"text","text":"Salut !"})", 14, "Salut !",
         R"([["p","@B"],["client","vestrel"]])");
    both("text ttl", R"({"type":"text","text":"éphémère","ttl":300})", 14, "éphémère",
         R"([["p","@B"],["ttl","300"],["client","vestrel"]])");
    // The effect's content is the caption for its fx name (see effectCaptions), with a berid "fx"
    // marker tag.
    both("effect", R"({"type":"effect","fx":"wizz"})", 14, "⚡ Wizz !",
         R"([["p","@B"],["fx","wizz"],["berid","fx"],["client","vestrel"]])");

    // Seen, typing, reaction and delete are where the encodings differ. Native gives each its own
    // kind; legacy sends kind 14 with a berid tag naming what it is.
    row("seen", true, R"({"type":"seen","ids":["@E1","@E2"]})", 21410, "",
        R"([["p","@B"],["e","@E1"],["e","@E2"],["client","vestrel"]])");
    row("seen", false, R"({"type":"seen","ids":["@E1","@E2"]})", 14, "",
        R"([["p","@B"],["e","@E1"],["e","@E2"],["berid","seen"],["client","vestrel"]])");
    row("typing", true, R"({"type":"typing"})", 21411, "", R"([["p","@B"],["client","vestrel"]])");
    row("typing", false, R"({"type":"typing"})", 14, "",
        R"([["p","@B"],["berid","type"],["client","vestrel"]])");
    // A native reaction puts the emoji in the content and adds k "14". A legacy reaction leaves
    // the content empty and carries the emoji in an emoji tag after berid.
    row("react", true, R"({"type":"react","id":"@E1","emoji":"👍🏽"})", 7, "👍🏽",
        R"([["p","@B"],["e","@E1"],["k","14"],["client","vestrel"]])");
    row("react", false, R"({"type":"react","id":"@E1","emoji":"👍🏽"})", 14, "",
        R"([["p","@B"],["berid","react"],["e","@E1"],["emoji","👍🏽"],["client","vestrel"]])");
    row("delete", true, R"({"type":"delete","ids":["@E1","@E2"]})", 5, "",
        R"([["p","@B"],["e","@E1"],["e","@E2"],["client","vestrel"]])");
    row("delete", false, R"({"type":"delete","ids":["@E1"]})", 14, "",
        R"([["p","@B"],["e","@E1"],["berid","del"],["client","vestrel"]])");

    // Content objects keep their own key order whatever order the fields came in.
    both("inline-file",
         R"({"type":"inline-file","fid":"@F","ttl":60,
             "meta":{"seconds":7,"parts":2,"bytes":20000,"name":"voix.webm","mime":"audio/webm"}})",
         14, R"({"mime":"audio/webm","name":"voix.webm","bytes":20000,"parts":2,"seconds":7})",
         R"([["p","@B"],["fid","@F"],["berid","file"],["ttl","60"],["client","vestrel"]])");
    // A missing "seconds" still appears in the content, as 0, in its fixed last place.
    both(
        "inline-file without seconds",
        R"({"type":"inline-file","fid":"@F","meta":{"mime":"image/png","name":"a.png","bytes":3,"parts":1}})",
        14, R"({"mime":"image/png","name":"a.png","bytes":3,"parts":1,"seconds":0})",
        R"([["p","@B"],["fid","@F"],["berid","file"],["client","vestrel"]])");
    // The part's data becomes the content unchanged, and i and n become string tags. As in the
    // inline-file rows, ttl comes after the berid tag.
    both(
        "inline-part", R"({"type":"inline-part","fid":"@F","i":1,"n":2,"data":"QUJD","ttl":60})", 14, "QUJD",
        R"([["p","@B"],["fid","@F"],["i","1"],["n","2"],["berid","part"],["ttl","60"],["client","vestrel"]])");
    // A file goes out as kind 15 with its URL as the content. encryption-algorithm "aes-gcm" is
    // always added even though the payload has no such field, and the tags follow a fixed order.
    both(
        "file",
        R"({"type":"file","ttl":300,"file":{"url":"https://media.example/x","mime":"image/jpeg",
             "key":"@E1","nonce":"000102030405060708090a0b","x":"@E2","ox":"@F","size":1234,
             "name":"photo.jpg","dim":"640x480"}})",
        15, "https://media.example/x",
        R"([["p","@B"],["file-type","image/jpeg"],["encryption-algorithm","aes-gcm"],["decryption-key","@E1"],
             ["decryption-nonce","000102030405060708090a0b"],["x","@E2"],["ox","@F"],["size","1234"],
             ["name","photo.jpg"],["dim","640x480"],["ttl","300"],["client","vestrel"]])");
    // A missing "ox" still gives an ox tag with an empty value, while a missing "dim" gives no dim
    // tag at all.
    both(
        "file without ox and dim",
        R"({"type":"file","file":{"url":"https://m/y","mime":"application/pdf","key":"@E1",
             "nonce":"000102030405060708090a0b","x":"@E2","size":9,"name":"doc.pdf"}})",
        15, "https://m/y",
        R"([["p","@B"],["file-type","application/pdf"],["encryption-algorithm","aes-gcm"],["decryption-key","@E1"],
             ["decryption-nonce","000102030405060708090a0b"],["x","@E2"],["ox",""],["size","9"],["name","doc.pdf"],
             ["client","vestrel"]])");
    // The SDP goes into a content object with type "offer" (or "answer" below), and "media"
    // becomes a tag.
    both("call-offer", R"({"type":"call-offer","callId":"@K","sdp":"v=0\r\n","media":"video"})", 21420,
         R"({"type":"offer","sdp":"v=0\r\n"})",
         R"([["p","@B"],["call-id","@K"],["media","video"],["client","vestrel"]])");
    both("call-answer", R"({"type":"call-answer","callId":"@K","sdp":"v=0"})", 21421,
         R"({"type":"answer","sdp":"v=0"})", R"([["p","@B"],["call-id","@K"],["client","vestrel"]])");
    // The candidates array becomes the content as given; only the call id goes into a tag.
    both(
        "call-ice",
        R"({"type":"call-ice","callId":"@K","candidates":[
             {"candidate":"candidate:1 1 udp 1 10.0.0.1 5000 typ host","sdpMid":"0","sdpMLineIndex":0,"usernameFragment":"uf"}]})",
        21422,
        R"([{"candidate":"candidate:1 1 udp 1 10.0.0.1 5000 typ host","sdpMid":"0","sdpMLineIndex":0,"usernameFragment":"uf"}])",
        R"([["p","@B"],["call-id","@K"],["client","vestrel"]])");
    both("call-end", R"({"type":"call-end","callId":"@K","reason":"busy"})", 21423, "busy",
         R"([["p","@B"],["call-id","@K"],["client","vestrel"]])");
    // The content keys come out as urls, username, credential, until, whatever their order in the
    // payload.
    both(
        "relay-offer",
        R"({"type":"relay-offer","until":1700600000,"credential":"cred","username":"1700600000:x",
             "urls":["turn:203.0.113.5:3478?transport=udp"]})",
        21430,
        R"({"urls":["turn:203.0.113.5:3478?transport=udp"],"username":"1700600000:x","credential":"cred","until":1700600000})",
        R"([["p","@B"],["client","vestrel"]])");
    // The control object is the content, and its gid is copied into a gid tag.
    both("group-control",
         R"({"type":"group-control","control":{"action":"join-request","gid":"@G","secret":"s1"}})", 21417,
         R"({"action":"join-request","gid":"@G","secret":"s1"})",
         R"([["p","@B"],["gid","@G"],["client","vestrel"]])");
}

// Both encodings go through the same directRumor call; only the "native" flag differs.
void TestRumorBuilder::directRumor()
{
    QFETCH(QString, payload);
    QFETCH(bool, native);
    QFETCH(int, kind);
    QFETCH(QString, content);
    QFETCH(QString, tags);
    const ManualClock clock(kNowMs);
    const auto rumor =
        messaging::directRumor(test::aliceSec(), test::bobPub(), payloadOf(payload), native, clock);
    checkRumor(rumor, kind, content, tags);
    // The record's own field order, without a signature.
    QCOMPARE(QString::fromStdString(nostr::eventToJson(rumor).dump()).left(7), QStringLiteral("{\"id\":\""));
    // eventToJson of a rumor has no "sig" key at all, not merely an empty one.
    QVERIFY(!nostr::eventToJson(rumor).contains("sig"));
}

// In a group, tags run: one p per recipient, then the payload's own tags, then gid, subject and t,
// then client.
void TestRumorBuilder::groupRumor_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("tags");

    QTest::newRow("text with name and topic")
        << R"({"type":"text","text":"Coucou"})"
        << "Les amis"
        << "cinéma" << 14 << "Coucou"
        << R"([["p","@B"],["p","@C"],["gid","@G"],["subject","Les amis"],["t","cinéma"],["client","vestrel"]])";
    // An empty topic gives no t tag, and the payload's ttl comes before the group tags.
    QTest::newRow("text with ttl, no topic")
        << R"({"type":"text","text":"Coucou","ttl":60})"
        << "Les amis"
        << "" << 14 << "Coucou"
        << R"([["p","@B"],["p","@C"],["ttl","60"],["gid","@G"],["subject","Les amis"],["client","vestrel"]])";
    // Only the text rows carry subject and t; seen, typing, reaction, effect and control carry gid
    // alone, whatever name and topic are passed.
    QTest::newRow("seen carries only gid")
        << R"({"type":"seen","ids":["@E1"]})"
        << "Les amis"
        << "cinéma" << 21410 << ""
        << R"([["p","@B"],["p","@C"],["e","@E1"],["gid","@G"],["client","vestrel"]])";
    // groupRumor takes no "native" flag, and typing and reactions come out with their native
    // kinds, 21411 and 7.
    QTest::newRow("typing is native") << R"({"type":"typing"})"
                                      << "Les amis"
                                      << "" << 21411 << ""
                                      << R"([["p","@B"],["p","@C"],["gid","@G"],["client","vestrel"]])";
    QTest::newRow("reaction is native")
        << R"({"type":"react","id":"@E1","emoji":"❤️"})"
        << "Les amis"
        << "" << 7 << "❤️"
        << R"([["p","@B"],["p","@C"],["e","@E1"],["k","14"],["gid","@G"],["client","vestrel"]])";
    QTest::newRow("effect")
        << R"({"type":"effect","fx":"dance"})"
        << "Les amis"
        << "x" << 14 << "On danse !"
        << R"([["p","@B"],["p","@C"],["fx","dance"],["berid","fx"],["gid","@G"],["client","vestrel"]])";
    QTest::newRow("control has no group tags but its gid")
        << R"({"type":"group-control","control":{"action":"add-member","gid":"@G","members":["@A","@B","@C"],"name":"Les amis"}})"
        << "Les amis"
        << "x" << 21417
        << R"({"action":"add-member","gid":"@G","members":["@A","@B","@C"],"name":"Les amis"})"
        << R"([["p","@B"],["p","@C"],["gid","@G"],["client","vestrel"]])";
}

// Bob is passed twice and an empty key once; the expected tags hold one p each for Bob and Carol,
// in the order first given.
void TestRumorBuilder::groupRumor()
{
    QFETCH(QString, payload);
    QFETCH(QString, name);
    QFETCH(QString, topic);
    QFETCH(int, kind);
    QFETCH(QString, content);
    QFETCH(QString, tags);
    const ManualClock clock(kNowMs);
    // A repeated or blank recipient gets no second tag.
    const std::vector<std::string> recipients = {test::bobPub(), test::carolPub(), test::bobPub(), ""};
    const auto rumor =
        messaging::groupRumor(test::aliceSec(), recipients, payloadOf(payload), test::fixtureValue("G"),
                              name.toStdString(), topic.toStdString(), clock);
    checkRumor(rumor, kind, content, tags);
}

// The caller's two tags, including its own client tag "other", are kept, and client "vestrel" is
// added as the last tag: two tags in, three out.
void TestRumorBuilder::makeRumorEndsWithClientTag()
{
    const ManualClock clock(kNowMs);
    const auto rumor =
        makeRumor(test::aliceSec(), 14, "x", {{"p", test::bobPub()}, {"client", "other"}}, clock);
    QCOMPARE(rumor.tags.size(), size_t(3));
    QCOMPARE(rumor.tags.back(), (nostr::Tag{"client", "vestrel"}));
    QCOMPARE(rumor.id, nostr::getEventHash(rumor));

    // A control rumor also ends with the client tag, and a control object with no gid is refused
    // with std::invalid_argument.
    const auto control =
        groupControlRumor(test::aliceSec(), {test::bobPub()},
                          ordered_json::parse(R"({"action":"set-admin","gid":"g1","pubkey":"k"})"), clock);
    QCOMPARE(control.kind, 21417);
    QCOMPARE(control.tags.back(), (nostr::Tag{"client", "vestrel"}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             groupControlRumor(test::aliceSec(), {test::bobPub()},
                                               ordered_json::parse(R"({"action":"set-admin"})"), clock));
}

// "tagCount" is how many tags must be named "tag". "listSize" is the length of the list in the
// content, or -1 to skip that check.
void TestRumorBuilder::limits_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("tagCount");
    QTest::addColumn<int>("listSize");

    // Builds n quoted 64-character hex ids joined by commas, zero-padded as in the CLI test.
    const auto ids = [](int n) {
        QStringList list;
        for (int i = 0; i < n; ++i)
            list << QStringLiteral("\"%1\"").arg(QString::number(i, 16).rightJustified(64, '0'));
        return list.join(',');
    };
    QString candidates;
    for (int i = 0; i < 45; ++i)
        candidates += QStringLiteral("%1{\"candidate\":\"c%2\",\"sdpMid\":\"0\"}").arg(i ? "," : "").arg(i);

    // Seen keeps only the first 40 of 50 ids as e tags, while delete keeps all 50.
    QTest::newRow("seen keeps the first 40 ids")
        << QStringLiteral(R"({"type":"seen","ids":[%1]})").arg(ids(50)) << "e" << 40 << -1;
    QTest::newRow("delete keeps every id")
        << QStringLiteral(R"({"type":"delete","ids":[%1]})").arg(ids(50)) << "e" << 50 << -1;
    // Of 45 candidates the content keeps 40; the rumor has exactly one call-id tag.
    QTest::newRow("ice keeps 40 candidates")
        << QStringLiteral(R"({"type":"call-ice","callId":"@K","candidates":[%1]})").arg(candidates)
        << "call-id" << 1 << 40;
    // Of six URLs the content keeps four. No tag is named "urls", so the expected tag count is 0.
    QTest::newRow("relay offer keeps 4 urls")
        << R"({"type":"relay-offer","urls":["turn:a.example","turn:b.example","turn:c.example","turn:d.example","turn:e.example","turn:f.example"],"username":"u","credential":"c","until":1})"
        << "urls" << 0 << 4;
}

void TestRumorBuilder::limits()
{
    QFETCH(QString, payload);
    QFETCH(QString, tag);
    QFETCH(int, tagCount);
    QFETCH(int, listSize);
    // No clock is passed here, because the checks do not depend on created_at.
    const auto rumor = messaging::directRumor(test::aliceSec(), test::bobPub(), payloadOf(payload), true);
    int count = 0;
    for (const auto &t : rumor.tags)
        count += t[0] == tag.toStdString();
    QCOMPARE(count, tagCount);
    if (listSize >= 0) {
        const auto content = nlohmann::json::parse(rumor.content);
        // For ICE the content is the candidate array itself; for a relay offer the list is its
        // "urls" field.
        const auto &list = content.is_array() ? content : content.at("urls");
        QCOMPARE(int(list.size()), listSize);
    }
}

// A receipt for 95 messages becomes receipts of 40, 40 and 15 ids that together name every
// message once, in order; each is still a receipt that any peer reads unchanged.
void TestRumorBuilder::seenForManyMessagesIsSplit()
{
    std::vector<std::string> ids;
    for (int i = 0; i < 95; ++i)
        ids.push_back(QString::number(i, 16).rightJustified(64, '0').toStdString());
    // 95 ids are split into parts of at most 40, so the expected sizes are 40, 40 and 15.
    const auto parts = seenPayloads(ids);
    QCOMPARE(parts.size(), size_t(3));
    QCOMPARE(parts[0].ids.size(), size_t(40));
    QCOMPARE(parts[1].ids.size(), size_t(40));
    QCOMPARE(parts[2].ids.size(), size_t(15));
    std::vector<std::string> carried;
    for (const auto &p : parts) {
        // Each part, in both encodings, must keep all its ids as e tags, so no part is cut by the
        // 40-id cap on a seen rumor.
        for (bool native : {true, false}) {
            const auto rumor = messaging::directRumor(test::aliceSec(), test::bobPub(), p, native);
            int e = 0;
            for (const auto &t : rumor.tags)
                e += t[0] == "e";
            QCOMPARE(size_t(e), p.ids.size());
        }
        carried.insert(carried.end(), p.ids.begin(), p.ids.end());
    }
    QCOMPARE(carried, ids);
    // No ids give no parts at all. Exactly 40 ids, even all the same, still make one part.
    QVERIFY(seenPayloads({}).empty());
    QCOMPARE(seenPayloads(std::vector<std::string>(40, ids[0])).size(), size_t(1));
}

// One row per effect, with the exact caption text; the "dance" caption is the only one without an
// emoji.
void TestRumorBuilder::effectCaptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("wizz") << "wizz"
                          << "⚡ Wizz !";
    QTest::newRow("confetti") << "confetti"
                              << "🎉 Confettis !";
    QTest::newRow("hearts") << "hearts"
                            << "💕 Des cœurs !";
    QTest::newRow("disco") << "disco"
                           << "🪩 Disco !";
    QTest::newRow("boom") << "boom"
                          << "💥 Boum !";
    QTest::newRow("knock") << "knock"
                           << "✊ Toc toc !";
    QTest::newRow("kiss") << "kiss"
                          << "😘 Bisou !";
    QTest::newRow("laugh") << "laugh"
                           << "😂 Mort de rire !";
    QTest::newRow("smash") << "smash"
                           << "🔨 Bam !";
    QTest::newRow("idea") << "idea"
                          << "💡 Idée !";
    QTest::newRow("peek") << "peek"
                          << "👀 Coucou !";
    QTest::newRow("ufo") << "ufo"
                         << "🛸 OVNI !";
    QTest::newRow("splash") << "splash"
                            << "💦 Splash !";
    QTest::newRow("bow") << "bow"
                         << "🙇 Révérence !";
    QTest::newRow("dance") << "dance"
                           << "On danse !";
}

void TestRumorBuilder::effectCaptions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    // Fixes the effect list at 15 entries, the number of rows, so an effect added without a row
    // here fails the test.
    QCOMPARE(effects().size(), size_t(15));
    const auto rumor =
        messaging::directRumor(test::aliceSec(), test::bobPub(), EffectPayload{name.toStdString()}, false);
    QCOMPARE(QString::fromStdString(rumor.content), caption);
}

void TestRumorBuilder::badPayloadsRefused_data()
{
    QTest::addColumn<QString>("payload");
    QTest::newRow("no type") << R"({"text":"x"})";
    QTest::newRow("unknown type") << R"({"type":"poke"})";
    QTest::newRow("text not a string") << R"({"type":"text","text":5})";
    // A ttl of 60 or 300 passes elsewhere in these tests, while 120 is refused.
    QTest::newRow("ttl 120") << R"({"type":"text","text":"x","ttl":120})";
    QTest::newRow("unknown effect") << R"({"type":"effect","fx":"rain"})";
    QTest::newRow("seen id not hex") << R"({"type":"seen","ids":["nothex"]})";
    QTest::newRow("seen without ids") << R"({"type":"seen","ids":[]})";
    // Nine code points is too many for an emoji, and an empty emoji is refused too.
    QTest::newRow("emoji of 9 code points") << R"({"type":"react","id":"@E1","emoji":"123456789"})";
    QTest::newRow("empty emoji") << R"({"type":"react","id":"@E1","emoji":""})";
    // The index must be below the count: i = 2 with n = 2 fails, while i = 1 with n = 2 passes
    // above.
    QTest::newRow("part index out of range") << R"({"type":"inline-part","fid":"@F","i":2,"n":2,"data":"x"})";
    // A one-byte nonce is refused, while the 12-byte (24 hex digits) nonce used above passes.
    QTest::newRow("file nonce short")
        << R"({"type":"file","file":{"url":"u","mime":"m","key":"@E1","nonce":"00","x":"@E2","size":1,"name":"n"}})";
    // Call ids must be hex ids; "abc" is refused.
    QTest::newRow("call id not hex") << R"({"type":"call-end","callId":"abc","reason":"busy"})";
    QTest::newRow("unknown end reason") << R"({"type":"call-end","callId":"@K","reason":"bored"})";
    QTest::newRow("media neither audio nor video")
        << R"({"type":"call-offer","callId":"@K","sdp":"v","media":"fax"})";
    QTest::newRow("candidate not an object") << R"({"type":"call-ice","callId":"@K","candidates":["c"]})";
    QTest::newRow("control without gid") << R"({"type":"group-control","control":{"action":"add-member"}})";
}

void TestRumorBuilder::badPayloadsRefused()
{
    QFETCH(QString, payload);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, payloadOf(payload));
}

QTEST_APPLESS_MAIN(TestRumorBuilder)
#include "test_rumor_builder.moc"
