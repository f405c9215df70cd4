// Classification of received rumors, conversation keys, and rumors as other clients send them.
#include "messaging_fixtures.h"

#include "client/messaging/classify.h"
#include "client/messaging/conversation.h"
#include "client/messaging/open_message.h"

#include <QTest>

#include <algorithm>

using namespace vestrel;
using namespace vestrel::messaging;

// Data-driven checks of classifyRumor, conversationKey and readMessage on rumors built by
// rumorFrom. Bob is the author unless a row names another, and Alice is the reader.
class TestClassify : public QObject {
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
    void conversation_data();
    void conversation();
    void otherClients_data();
    void otherClients();
    void malformedDropped_data();
    void malformedDropped();
};

// Each row: a rumor from Bob to Alice (kind, tags, content) and its whole classification.
void TestClassify::classify_data()
{
    // The expected column holds the whole classification as JSON text with tokens; it is compared
    // as a string after re-dumping.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");

    // Converts the literal arguments to QString, since the columns are QString and the rows are
    // written as raw UTF-8 strings.
    const auto row = [](const char *name, int kind, const char *tags, const char *content,
                        const char *expected) {
        QTest::newRow(name) << kind << QString::fromUtf8(tags) << QString::fromUtf8(content)
                            << QString::fromUtf8(expected);
    };
    row("text", 14, R"([["p","@A"]])", "Bonjour",
        R"({"type":"text","display":"bubble","legacy":false,"ttl":0})");
    row("empty text shows nothing", 14, R"([["p","@A"]])", "",
        R"({"type":"text","display":"none","legacy":false,"ttl":0})");
    // Content made only of whitespace, including the no-break space U+00A0 and the ideographic
    // space U+3000, counts as empty and is not shown.
    row("blank text shows nothing", 14, R"([["p","@A"]])", " \n\t\u00a0\u3000",
        R"({"type":"text","display":"none","legacy":false,"ttl":0})");
    row("ttl 60", 14, R"([["p","@A"],["ttl","60"]])", "x",
        R"({"type":"text","display":"bubble","legacy":false,"ttl":60})");
    row("ttl 300", 14, R"([["p","@A"],["ttl","300"]])", "x",
        R"({"type":"text","display":"bubble","legacy":false,"ttl":300})");
    // Going by these rows, only the ttl values 60 and 300 are kept; 120 comes out as 0.
    row("ttl 120 reads as none", 14, R"([["p","@A"],["ttl","120"]])", "x",
        R"({"type":"text","display":"bubble","legacy":false,"ttl":0})");
    // Group tags carry into the class as subject, gid and topic, with the topic taken from the t
    // tag; @G in the expected JSON is expanded before comparing.
    row("group text", 14, R"([["p","@A"],["p","@C"],["gid","@G"],["subject","Les amis"],["t","ciné"]])", "x",
        R"({"type":"text","display":"bubble","legacy":false,"ttl":0,"subject":"Les amis","gid":"@G","topic":"ciné"})");
    row("effect", 14, R"([["p","@A"],["fx","wizz"]])", "⚡ Wizz !",
        R"({"type":"effect","display":"line","legacy":false,"ttl":0,"fx":"wizz"})");
    row("legacy effect", 14, R"([["p","@A"],["fx","ufo"],["berid","fx"]])", "🛸 OVNI !",
        R"({"type":"effect","display":"line","legacy":true,"ttl":0,"fx":"ufo"})");
    row("legacy msg", 14, R"([["p","@A"],["berid","msg"]])", "hé",
        R"({"type":"text","display":"bubble","legacy":true,"ttl":0})");
    // The NOT-AN-ID e tag is left out of targets, so only values that look like event ids are
    // kept, in tag order.
    row("legacy seen", 14, R"([["p","@A"],["e","@E1"],["e","NOT-AN-ID"],["e","@E2"],["berid","seen"]])", "",
        R"({"type":"seen","display":"none","legacy":true,"ttl":0,"targets":["@E1","@E2"]})");
    row("legacy typing", 14, R"([["p","@A"],["berid","type"]])", "",
        R"({"type":"typing","display":"none","legacy":true,"ttl":0})");
    row("legacy delete", 14, R"([["p","@A"],["e","@E1"],["berid","del"]])", "",
        R"({"type":"delete","display":"none","legacy":true,"ttl":0,"targets":["@E1"]})");
    row("legacy reaction", 14, R"([["p","@A"],["berid","react"],["e","@E1"],["emoji","👍🏽"]])", "",
        R"({"type":"reaction","display":"none","legacy":true,"ttl":0,"emoji":"👍🏽","targets":["@E1"]})");
    // The legacy file row carries ttl 60, and the class keeps it, just as the plain text rows do.
    row("legacy inline file", 14, R"([["p","@A"],["fid","@F"],["berid","file"],["ttl","60"]])", "{}",
        R"({"type":"inline-file","display":"none","legacy":true,"ttl":60})");
    row("legacy inline part", 14, R"([["p","@A"],["fid","@F"],["i","0"],["n","1"],["berid","part"]])",
        "QQ==", R"({"type":"inline-part","display":"none","legacy":true,"ttl":0})");
    row("legacy face", 14, R"([["p","@A"],["berid","face"]])", "",
        R"({"type":"profile","display":"none","legacy":true,"ttl":0})");
    // Generates one row per legacy call word, each expected to classify as ignored. newRow is
    // called directly because the tags are built at run time rather than written as literals.
    for (const char *word : {"offer", "answer", "ice", "hang", "call", "talk"}) {
        const std::string tags = std::string(R"([["p","@A"],["berid",")") + word + R"("]])";
        QTest::newRow((std::string("legacy ") + word + " is ignored").c_str())
            << 14 << QString::fromStdString(tags) << "x"
            << R"({"type":"ignored","display":"none","legacy":true,"ttl":0})";
    }
    row("unknown legacy word", 14, R"([["p","@A"],["berid","zap"]])", "x",
        R"({"type":"unknown","display":"none","legacy":true,"ttl":0})");
    row("reaction", 7, R"([["p","@A"],["e","@E1"],["k","14"]])", "👍🏽",
        R"({"type":"reaction","display":"none","legacy":false,"ttl":0,"emoji":"👍🏽","targets":["@E1"]})");
    // Eight code points is still a valid reaction; the malformedDropped rows show that nine is
    // dropped.
    row("reaction of 8 code points", 7, R"([["p","@A"],["e","@E1"]])", "👍👍👍👍👍👍👍👍",
        R"({"type":"reaction","display":"none","legacy":false,"ttl":0,"emoji":"👍👍👍👍👍👍👍👍","targets":["@E1"]})");
    row("delete", 5, R"([["p","@A"],["e","@E1"],["e","@E2"]])", "",
        R"({"type":"delete","display":"none","legacy":false,"ttl":0,"targets":["@E1","@E2"]})");
    row("seen", 21410, R"([["p","@A"],["e","@E1"]])", "",
        R"({"type":"seen","display":"none","legacy":false,"ttl":0,"targets":["@E1"]})");
    row("typing", 21411, R"([["p","@A"]])", "",
        R"({"type":"typing","display":"none","legacy":false,"ttl":0})");
    row("file", 15, R"([["p","@A"],["file-type","image/png"]])", "https://m/x",
        R"({"type":"file","display":"bubble","legacy":false,"ttl":0})");
    // Kind 0 needs no p tag to classify as profile.
    row("profile", 0, R"([])", "{}", R"({"type":"profile","display":"none","legacy":false,"ttl":0})");
    row("inline file", 21415, R"([["p","@A"]])", "",
        R"({"type":"inline-file","display":"none","legacy":false,"ttl":0})");
    row("inline part", 21416, R"([["p","@A"]])", "",
        R"({"type":"inline-part","display":"none","legacy":false,"ttl":0})");
    row("call offer", 21420, R"([["p","@A"],["call-id","@K"]])", "{}",
        R"({"type":"call-offer","display":"none","legacy":false,"ttl":0})");
    row("call answer", 21421, R"([["p","@A"]])", "{}",
        R"({"type":"call-answer","display":"none","legacy":false,"ttl":0})");
    row("call ice", 21422, R"([["p","@A"]])", "[]",
        R"({"type":"call-ice","display":"none","legacy":false,"ttl":0})");
    row("call end", 21423, R"([["p","@A"]])", "hangup",
        R"({"type":"call-end","display":"none","legacy":false,"ttl":0})");
    row("relay offer", 21430, R"([["p","@A"]])", "{}",
        R"({"type":"relay-offer","display":"none","legacy":false,"ttl":0})");
    // The control JSON in content is expanded too, so the expected control object holds the same
    // values the content had.
    row("group control", 21417, R"([["p","@A"],["gid","@G"]])",
        R"({"action":"add-member","gid":"@G","members":["@B","@A"],"name":"Les amis"})",
        R"({"type":"group-control","display":"none","legacy":false,"ttl":0,"gid":"@G",
            "control":{"action":"add-member","gid":"@G","members":["@B","@A"],"name":"Les amis"}})");
    // Kinds not listed in the classifier's table, such as 1 or 21412, classify as unknown rather
    // than failing.
    row("public note kind", 1, R"([["p","@A"]])", "x",
        R"({"type":"unknown","display":"none","legacy":false,"ttl":0})");
    row("kind outside the table", 21412, R"([["p","@A"]])", "x",
        R"({"type":"unknown","display":"none","legacy":false,"ttl":0})");
}

void TestClassify::classify()
{
    QFETCH(int, kind);
    QFETCH(QString, tags);
    QFETCH(QString, content);
    QFETCH(QString, expected);
    // Content is expanded here so that tokens inside control JSON become real keys; the tags are
    // expanded inside rumorFrom.
    const auto rumor = test::rumorFrom(test::bobPub(), kind, tags.toStdString(), test::expand(content));
    const auto got = messageClassToJson(classifyRumor(rumor));
    // The comparison is on dumped text, and ordered_json keeps the row's key order. The expected
    // JSON must therefore list its keys in the same order messageClassToJson writes them.
    QCOMPARE(QString::fromStdString(got.dump()),
             QString::fromStdString(nlohmann::ordered_json::parse(test::expand(expected)).dump()));
}

// Which conversation a rumor lands in, for Alice.
void TestClassify::conversation_data()
{
    // peer is the expected conversation key: a public key for a direct chat, or "g:" followed by a
    // group id or by the sorted participant keys. mine says whether Alice wrote the rumor.
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("mine");

    QTest::newRow("from a peer") << "@B"
                                 << R"([["p","@A"]])"
                                 << "@B" << false;
    QTest::newRow("own message to a peer") << "@A"
                                           << R"([["p","@B"]])"
                                           << "@B" << true;
    QTest::newRow("note to self") << "@A"
                                  << R"([["p","@A"]])"
                                  << "@A" << true;
    QTest::newRow("own message naming nobody") << "@A"
                                               << R"([])"
                                               << "@A" << true;
    QTest::newRow("gid tag wins") << "@B"
                                  << R"([["p","@A"],["p","@C"],["gid","@G"]])"
                                  << "g:@G" << false;
    QTest::newRow("own group message") << "@A"
                                       << R"([["p","@B"],["gid","@G"]])"
                                       << "g:@G" << true;
    // Without a gid, the key lists every participant, author included, sorted and joined by
    // commas. It therefore does not depend on tag order, as the next row shows.
    QTest::newRow("several recipients without gid") << "@B"
                                                    << R"([["p","@A"],["p","@C"]])"
                                                    << "g:@SORTED" << false;
    QTest::newRow("own, several recipients") << "@A"
                                             << R"([["p","@C"],["p","@B"]])"
                                             << "g:@SORTED" << true;
    // Duplicate p tags collapse into one recipient, which makes this a direct conversation with
    // the author.
    QTest::newRow("the same recipient twice is one") << "@B"
                                                     << R"([["p","@A"],["p","@A"]])"
                                                     << "@B" << false;
    QTest::newRow("a recipient that is no key does not count") << "@B"
                                                               << R"([["p","@A"],["p","bob"]])"
                                                               << "@B" << false;
}

void TestClassify::conversation()
{
    QFETCH(QString, author);
    QFETCH(QString, tags);
    QFETCH(QString, peer);
    QFETCH(bool, mine);
    std::vector<std::string> all = {test::alicePub(), test::bobPub(), test::carolPub()};
    // Sorting fixes the order of the three keys, matching the key expected for the two
    // several-recipient rows.
    std::sort(all.begin(), all.end());
    const std::string sorted = all[0] + "," + all[1] + "," + all[2];
    std::string expected = peer.toStdString();
    // @SORTED must be replaced before expand runs, because the token regex would read it as @S
    // followed by ORTED; 7 is the length of "@SORTED".
    if (const auto at = expected.find("@SORTED"); at != std::string::npos)
        expected.replace(at, 7, sorted);
    expected = test::expand(expected);

    const auto rumor = test::rumorFrom(test::expand(author), 14, tags.toStdString(), "salut");
    // conversationKey and readMessage must agree on the peer, with Alice as the reader for both.
    QCOMPARE(conversationKey(rumor, test::alicePub()), expected);
    const auto message = readMessage(rumor, test::alicePub(), "wrap-id");
    QVERIFY(message);
    QCOMPARE(message->peer, expected);
    QCOMPARE(message->mine, mine);
    QCOMPARE(message->wrapId, std::string("wrap-id"));
}

// NIP-17 messages from another client: only `p` tags, no client tag.
void TestClassify::otherClients_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("peer");

    QTest::newRow("chat message") << 14 << R"([["p","@A"]])"
                                  << "hello from elsewhere"
                                  << "text"
                                  << "bubble"
                                  << "@B";
    QTest::newRow("chat message with reply and subject")
        << 14 << R"([["p","@A"],["e","@E1","","reply"],["subject","Weekend"]])"
        << "ok"
        << "text"
        << "bubble"
        << "@B";
    // @E1 and @E2 serve here only as 64-hex values for the key and hash tags; classification does
    // not decrypt anything.
    QTest::newRow("file message")
        << 15
        << R"([["p","@A"],["file-type","image/jpeg"],["encryption-algorithm","aes-gcm"],["decryption-key","@E1"],
              ["decryption-nonce","000102030405060708090a0b"],["x","@E2"],["size","10"]])"
        << "https://files.example/abc"
        << "file"
        << "bubble"
        << "@B";
}

void TestClassify::otherClients()
{
    QFETCH(int, kind);
    QFETCH(QString, tags);
    QFETCH(QString, content);
    QFETCH(QString, type);
    QFETCH(QString, display);
    QFETCH(QString, peer);
    // Content is not expanded in this test, only the tags.
    const auto rumor = test::rumorFrom(test::bobPub(), kind, tags.toStdString(), content.toStdString());
    const auto message = readMessage(rumor, test::alicePub(), "w");
    QVERIFY(message);
    QCOMPARE(QString(messaging::messageTypeText(message->cls.type)), type);
    QCOMPARE(QString::fromStdString(message->cls.display), display);
    // Rumors without this program's tags count as neither legacy nor vestrel.
    QVERIFY(!message->cls.legacy);
    QVERIFY(!message->vestrel);
    QVERIFY(!message->mine);
    QCOMPARE(message->peer, test::expand(peer));
}

// Rumors that are wrong inside a known type are dropped, never shown and never a crash.
void TestClassify::malformedDropped_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("content");

    QTest::newRow("unknown effect") << 14 << R"([["p","@A"],["fx","rain"]])"
                                    << "x";
    QTest::newRow("legacy effect without fx") << 14 << R"([["p","@A"],["berid","fx"]])"
                                              << "x";
    // Nine code points is one too many; the classify rows accept eight.
    QTest::newRow("reaction of 9 code points") << 7 << R"([["p","@A"],["e","@E1"]])"
                                               << "123456789";
    QTest::newRow("empty reaction") << 7 << R"([["p","@A"],["e","@E1"]])"
                                    << "";
    QTest::newRow("legacy reaction without emoji") << 14 << R"([["p","@A"],["berid","react"],["e","@E1"]])"
                                                   << "";
    QTest::newRow("control that is not JSON") << 21417 << R"([["p","@A"],["gid","@G"]])"
                                              << "{add-member";
    QTest::newRow("control that is a list") << 21417 << R"([["p","@A"]])"
                                            << "[1,2]";
    QTest::newRow("control without gid") << 21417 << R"([["p","@A"]])"
                                         << R"({"action":"add-member"})";
    QTest::newRow("control with empty gid") << 21417 << R"([["p","@A"]])"
                                            << R"({"action":"add-member","gid":""})";
    // A control's gid must be a non-empty string; missing, empty and numeric ones are all dropped.
    QTest::newRow("control with numeric gid") << 21417 << R"([["p","@A"]])"
                                              << R"({"action":"set-admin","gid":7})";
    QTest::newRow("control with unknown action") << 21417 << R"([["p","@A"]])"
                                                 << R"({"action":"promote","gid":"g"})";
    QTest::newRow("control with members not a list") << 21417 << R"([["p","@A"]])"
                                                     << R"({"action":"add-member","gid":"g","members":"@B"})";
    QTest::newRow("control with a member that is not text")
        << 21417 << R"([["p","@A"]])"
        << R"({"action":"add-member","gid":"g","members":["@B",{}]})";
    QTest::newRow("control with a numeric name")
        << 21417 << R"([["p","@A"]])"
        << R"({"action":"add-member","gid":"g","members":[],"name":5})";
    // The classify rows show this word as ignored; here classifyRumor must also report dropped,
    // and readMessage must give nothing.
    QTest::newRow("call word") << 14 << R"([["p","@A"],["berid","offer"]])"
                               << "{}";
    QTest::newRow("unknown kind") << 4 << R"([["p","@A"]])"
                                  << "x";
}

void TestClassify::malformedDropped()
{
    QFETCH(int, kind);
    QFETCH(QString, tags);
    QFETCH(QString, content);
    const auto rumor = test::rumorFrom(test::bobPub(), kind, tags.toStdString(), test::expand(content));
    // Both layers must reject the rumor: the class reports dropped, and readMessage returns an
    // empty result.
    QVERIFY(classifyRumor(rumor).dropped());
    QVERIFY(!readMessage(rumor, test::alicePub(), "w"));
}

// No QApplication is created; these tests need only plain classes.
QTEST_APPLESS_MAIN(TestClassify)
#include "test_classify.moc"
