// The conversation scan: cover texts pasted whole or in pieces, with stray messages between the
// pieces, found once each and ordered by their last message.
#include "discreet_test_util.h"

#include "client/discreet/discreet_mode.h"
#include "client/discreet/hide.h"
#include "client/discreet/reveal.h"
#include "support/await_task.h"

#include <QtTest>

using namespace vestrel;
using namespace vestrel::discreet;
using namespace vestrel::discreet::test;

namespace {

// A roman cover cut at its paragraphs: pieces a user pasting it in several messages would send.
std::vector<std::string> piecesOf(const std::string &cover)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at; (at = cover.find("\n\n", start)) != std::string::npos; start = at + 2)
        pieces.push_back(cover.substr(start, at - start));
    pieces.push_back(cover.substr(start));
    return pieces;
}

// A chat cover cut in two at a sentence boundary: both halves parse.
std::vector<std::string> chatHalves(const std::string &cover)
{
    for (size_t at = cover.size() / 2; at < cover.size(); ++at)
        if (cover[at] == ' ' && looksHidden(cover.substr(0, at)) && looksHidden(cover.substr(at + 1)))
            return {cover.substr(0, at), cover.substr(at + 1)};
    return {};
}

// A cover of at least `count` paragraphs.
std::string romanCover(const std::string &secret, const DerivedKeys &keys, size_t count)
{
    for (;;) {
        std::string cover = hideSecret(secret, keys, Language::French, Style::Roman);
        if (piecesOf(cover).size() >= count)
            return cover;
    }
}

struct Conversation {
    std::vector<ScanMessage> messages;
    void add(const std::string &author, const std::string &text)
    {
        messages.push_back(
            ScanMessage{"m" + std::to_string(messages.size()), author, text, int64_t(messages.size())});
    }
};

} // namespace

class TestDiscreetScan : public QObject {
    Q_OBJECT

private slots:
    void wholeCoversInOrder()
    {
        const DerivedKeys keys = keysFor(10);
        Conversation c;
        c.add("bob", "salut, ça va ?");
        c.add("alice", hideSecret("premier secret", keys, Language::French, Style::Chat));
        c.add("bob", hideSecret("second secret", keys, Language::English, Style::Chat));
        c.add("alice", "ok à plus");
        const auto finds = scanConversation(c.messages, keys);
        QCOMPARE(finds.size(), size_t(2));
        QCOMPARE(finds[0].secret, std::string("premier secret"));
        QCOMPARE(finds[0].ids, std::vector<std::string>{"m1"});
        QCOMPARE(finds[0].author, std::string("alice"));
        QCOMPARE(finds[1].secret, std::string("second secret"));
        QCOMPARE(finds[1].lastPosition, size_t(2));
        QVERIFY(scanConversation(c.messages, keysFor(11)).empty());
    }

    // Pieces with an unrelated message of the same author between two of them, and messages of
    // the other side around: found once, shown in place of the last piece.
    void piecesWithAStrayMessage()
    {
        const DerivedKeys keys = keysFor(12);
        const std::string secret = "le code du portail est 4512, la clé est sous le pot de fleurs";
        const auto pieces = piecesOf(romanCover(secret, keys, 3));
        Conversation c;
        c.add("alice", pieces[0]);
        c.add("bob", "tu envoies quoi là ?");
        c.add("alice", "oups, attends");
        for (size_t i = 1; i < pieces.size(); ++i)
            c.add("alice", pieces[i]);
        const auto finds = scanConversation(c.messages, keys);
        QCOMPARE(finds.size(), size_t(1));
        QCOMPARE(finds[0].secret, secret);
        QCOMPARE(finds[0].ids.front(), std::string("m0"));
        QCOMPARE(finds[0].ids.back(), c.messages.back().id);
        QCOMPARE(finds[0].ids.size(), pieces.size());
        QCOMPARE(finds[0].lastPosition, c.messages.size() - 1);
    }

    void chatHalvesAroundAStray()
    {
        const DerivedKeys keys = keysFor(15);
        const std::string secret = "prends le train de 18h42, voiture 7";
        const auto halves = chatHalves(hideSecret(secret, keys, Language::English, Style::Chat));
        QCOMPARE(halves.size(), size_t(2));
        Conversation c;
        c.add("bob", halves[0]);
        c.add("bob", "sorry wrong chat");
        c.add("alice", "??");
        c.add("bob", halves[1]);
        const auto finds = scanConversation(c.messages, keys);
        QCOMPARE(finds.size(), size_t(1));
        QCOMPARE(finds[0].secret, secret);
        QCOMPARE(finds[0].ids, (std::vector<std::string>{"m0", "m3"}));
    }

    // The stray message looks hidden itself (a cover under another key): it is left out.
    void strayMessageThatLooksHidden()
    {
        const DerivedKeys keys = keysFor(13);
        const std::string secret = "rdv 18h gare de Lyon";
        const auto pieces = piecesOf(romanCover(secret, keys, 2));
        const std::string stray = hideSecret("autre chose", keysFor(14), Language::French, Style::Chat);
        QVERIFY(looksHidden(stray));
        Conversation c;
        c.add("alice", pieces[0]);
        c.add("alice", stray);
        for (size_t i = 1; i < pieces.size(); ++i)
            c.add("alice", pieces[i]);
        const auto finds = scanConversation(c.messages, keys);
        QCOMPARE(finds.size(), size_t(1));
        QCOMPARE(finds[0].secret, secret);
        QVERIFY(std::find(finds[0].ids.begin(), finds[0].ids.end(), "m1") == finds[0].ids.end());
        QCOMPARE(finds[0].ids.size(), pieces.size());
    }

    // The same through the core's service, off the event loop, with a conversation key.
    void serviceScans()
    {
        const Bytes conversationKey(32, 0x42);
        const DerivedKeys keys = Key::fromBinary(conversationKey)->derive();
        DiscreetMode mode;
        Conversation c;
        c.add("bob", hideSecret("on se voit ce soir", keys, Language::French, Style::Chat));
        const auto finds = vestrel::test::await(mode.scan(c.messages, conversationKey));
        QCOMPARE(finds.size(), size_t(1));
        QCOMPARE(finds[0].secret, std::string("on se voit ce soir"));
        QVERIFY(vestrel::test::await(mode.scan(c.messages, Bytes(8, 1))).empty());
    }
};

QTEST_GUILESS_MAIN(TestDiscreetScan)
#include "test_discreet_scan.moc"
