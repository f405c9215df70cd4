// The feed's pure rules: the score, the placing of notes dated in the future, reply links, likes,
// the politics filter, search, the reply graph, the fetch budget and the subscription filters.
#include "client/nostr/event.h"
#include "client/nostr/keys.h"
#include "client/social/feed/feed_indexes.h"
#include "client/social/feed/feed_intake.h"
#include "client/social/feed/feed_rules.h"
#include "client/social/feed/feed_store.h"
#include "client/social/feed/search_index.h"
#include "client/social/feed/zap_receipt.h"

#include <QTest>

#include <cmath>

using namespace vestrel;
using namespace vestrel::social;

namespace {

// Builds an event from only an id, kind, tags and content, with every author set to 64 'a'
// characters. created_at and the signature are not set, so it serves only rules that read tags and
// text, or tests that set the time themselves.
nostr::Event fake(const std::string &id, nostr::Tags tags, int kind = 1, const std::string &content = "")
{
    nostr::Event e;
    e.id = id;
    e.pubkey = std::string(64, 'a');
    e.kind = kind;
    e.tags = std::move(tags);
    e.content = content;
    return e;
}

// Gives an id of 64 copies of one character, so each distinct character gives a distinct id of hex
// length.
std::string hexId(char c)
{
    return std::string(64, c);
}

} // namespace

class TestFeedRules : public QObject {
    Q_OBJECT

private slots:
    void score_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("replies");
        QTest::addColumn<int>("zaps");
        QTest::addColumn<bool>("media");
        QTest::addColumn<int>("ageS");
        QTest::addColumn<QString>("weights");
        QTest::addColumn<double>("expected");
        // In every row the expected score is a number divided by a term raised to 1.4. The terms
        // fit the age in hours divided by recentBoost, plus 1.5. For example, 7 hours with
        // recentBoost 2 gives 3.5 + 1.5 = 5.0, and 3 hours with recentBoost 0.4 gives 7.5 + 1.5 =
        // 9.0.
        const int64_t hour = 3600;
        QTest::newRow("followed, one hour, default")
            << 1 << 0 << 0 << false << int(hour) << "{}" << 42 / std::pow(2.5, 1.4);
        QTest::newRow("followed, half an hour")
            << 1 << 0 << 0 << false << int(hour / 2) << "{}" << 58 / std::pow(2.0, 1.4);
        QTest::newRow("oneself, new, media boosted")
            << 0 << 0 << 0 << true << 0 << R"({"mediaBoost":2})" << 98 / std::pow(1.5, 1.4);
        QTest::newRow("stranger, debate damped, old, recent boosted")
            << 3 << 2 << 0 << false << int(7 * hour) << R"({"debateDamp":0.5,"recentBoost":2})"
            << 12 / std::pow(5.0, 1.4);
        // Receipts cannot be checked against the payment server: zaps never lift a note.
        QTest::newRow("zaps add nothing")
            << 3 << 2 << 200 << false << int(7 * hour) << R"({"debateDamp":0.5,"recentBoost":2})"
            << 12 / std::pow(5.0, 1.4);
        QTest::newRow("friend of friends, slow news")
            << 2 << 0 << 0 << false << int(3 * hour) << R"({"recentBoost":0.4})" << 27 / std::pow(9.0, 1.4);
        QTest::newRow("a day old, many replies")
            << 1 << 10 << 0 << false << int(24 * hour) << "{}" << 64 / std::pow(25.5, 1.4);
        // A note dated two hours ahead gets the term 1.5, the same as age zero, and the same 58
        // numerator as the half-hour row, so a negative age is not rewarded beyond a new note.
        QTest::newRow("dated ahead counts as new")
            << 1 << 0 << 0 << false << int(-2 * hour) << "{}" << 58 / std::pow(1.5, 1.4);
    }
    void score()
    {
        QFETCH(int, distance);
        QFETCH(int, replies);
        QFETCH(int, zaps);
        QFETCH(bool, media);
        QFETCH(int, ageS);
        QFETCH(QString, weights);
        QFETCH(double, expected);
        // Ages are subtracted from a fixed now, so the test does not depend on the clock.
        const int64_t now = 1'800'000'000;
        ScoreInput input{distance, replies, zaps, media, now - ageS, now};
        // Each row's weights start from the defaults ({}), so only the keys in the row's JSON
        // change the score.
        const Weights w = mergeWeights({}, nlohmann::json::parse(weights.toStdString()));
        QVERIFY2(std::abs(feedScore(input, w) - expected) < 1e-9,
                 qPrintable(QString::number(feedScore(input, w)) + " != " + QString::number(expected)));
    }

    void weightsAreKeptInRange()
    {
        // Out-of-range values are pulled into range. recentBoost 9 falls to 2.0 and debateDamp
        // 0.01 rises to 0.3. mediaBoost 1.26 comes back as 1.3, and the unknown "other" key has no
        // field to land in.
        const Weights w = mergeWeights({}, {{"recentBoost", 9},
                                            {"debateDamp", 0.01},
                                            {"mediaBoost", 1.26},
                                            {"hidePolitics", true},
                                            {"other", 3}});
        QCOMPARE(w.recentBoost, 2.0);
        QCOMPARE(w.debateDamp, 0.3);
        QCOMPARE(w.mediaBoost, 1.3);
        QVERIFY(w.hidePolitics);
        // A value of the wrong type leaves the earlier weight in place. The text "fast" keeps
        // recentBoost at 2.0, and the integer 1 for hidePolitics leaves it true as before.
        const Weights kept = mergeWeights(w, {{"recentBoost", "fast"}, {"hidePolitics", 1}});
        QCOMPARE(kept.recentBoost, 2.0);
        QVERIFY(kept.hidePolitics);
    }

    void futureNotesArePlacedWhenTheyArrive()
    {
        // The arrival time is in milliseconds and placedAt returns seconds, so seen is the arrival
        // time divided by 1000.
        const int64_t seenMs = 1'800'000'000'000;
        const int64_t seen = seenMs / 1000;
        // A note dated 11 minutes ahead is moved back to its arrival time. One dated 9 minutes
        // ahead, or one in the past, keeps its own date, so the cut-off lies between 9 and 11
        // minutes.
        QCOMPARE(placedAt(seen + 11 * 60, seenMs), seen);
        QCOMPARE(placedAt(seen + 9 * 60, seenMs), seen + 9 * 60);
        QCOMPARE(placedAt(seen - 3600, seenMs), seen - 3600);
    }

    void media_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("media");
        // Media needs an http or https address ending in a picture or video extension, matched
        // without regard to case. A page address and a bare file name do not count.
        QTest::newRow("picture") << "vu ici https://x.example/a/b.JPG !" << true;
        QTest::newRow("video") << "http://x.example/v.webm" << true;
        QTest::newRow("page") << "https://x.example/page.html" << false;
        QTest::newRow("no address") << "photo.png" << false;
    }
    void media()
    {
        QFETCH(QString, content);
        QFETCH(bool, media);
        QCOMPARE(hasMedia(fake(hexId('1'), {}, 1, content.toStdString())), media);
        // Media can also come from tags alone, with empty content: a "ghost" tag holding a data
        // URI, or a five-part "poc" tag.
        QVERIFY(hasMedia(fake(hexId('1'), {{"ghost", "data:image/webp;base64,AA"}})));
        QVERIFY(hasMedia(fake(hexId('1'), {{"poc", "h", "1", "tip", "sig"}})));
    }

    void replyLinks()
    {
        const std::string a = hexId('a'), b = hexId('b'), c = hexId('c');
        // When root and reply markers are present, they decide the links, whatever the order of
        // the tags.
        const nostr::Event marked = fake(hexId('1'), {{"e", a, "", "root"}, {"e", b, "", "reply"}});
        QCOMPARE(parentOf(marked).value(), b);
        QCOMPARE(rootOf(marked).value(), a);
        // Without markers, the first e tag is the root and the last is the parent, so with three
        // tags the middle one is neither.
        const nostr::Event positional = fake(hexId('2'), {{"e", a}, {"e", b}, {"e", c}});
        QCOMPARE(parentOf(positional).value(), c);
        QCOMPARE(rootOf(positional).value(), a);
        // With only a root marker, the root is also the parent, and the note counts as a reply.
        const nostr::Event rootOnly = fake(hexId('3'), {{"e", a, "", "root"}});
        QCOMPARE(parentOf(rootOnly).value(), a);
        QVERIFY(isReply(rootOnly));
        QVERIFY(!isReply(fake(hexId('4'), {{"p", a}})));
        // An e tag on a kind other than 1 (here 6) does not make a reply.
        QVERIFY(!isReply(fake(hexId('5'), {{"e", a}}, 6)));
    }

    void likes()
    {
        // Surrounding spaces are ignored, so " + " is a like. Empty or blank text, "-" and other
        // emoji are not.
        for (const char *content : {"+", "❤️", "🤙", " + "})
            QVERIFY2(isLike(content), content);
        for (const char *content : {"", " ", "-", "👎", " - "})
            QVERIFY2(!isLike(content), content);
    }

    void politics_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("dropped");
        // Matching ignores case, even for accented capitals, and needs whole words. "brn" and
        // "clfi" contain the abbreviations but do not match.
        QTest::newRow("capitals") << "ÉLECTION demain" << true;
        QTest::newRow("assembly") << "L'Assemblée nationale vote" << true;
        QTest::newRow("abbreviation") << "le RN et LFI" << true;
        QTest::newRow("inside a word") << "brn et clfi" << false;
        QTest::newRow("plain") << "bonne journée" << false;
    }
    void politics()
    {
        QFETCH(QString, content);
        QFETCH(bool, dropped);
        QCOMPARE(matchesPolitics(content.toStdString()), dropped);
    }

    void tokens()
    {
        // Tokens are lower-cased and stripped of accents. They are split on anything that is not a
        // letter or digit, so the hyphen and comma split words, the "!" is dropped, and digits
        // stay inside a token.
        QCOMPARE(searchTokens("Élan, CAFÉ-crème 42ème!"),
                 (std::vector<std::string>{"elan", "cafe", "creme", "42eme"}));
        QCOMPARE(searchTokens("  "), std::vector<std::string>{});
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("accents and case ignored") << "ELEPHANT" << QStringList{"n1"};
        QTest::newRow("accented query") << "éléphant" << QStringList{"n1"};
        QTest::newRow("prefix") << "boula" << QStringList{"n2"};
        QTest::newRow("one typo") << "boulangeirs" << QStringList{"n2"};
        // "chta" differs from "chat" by two letters swapped, yet it matches with a one-typo
        // budget, so an adjacent swap counts as one typo.
        QTest::newRow("one typo in a short word") << "chta" << QStringList{"n3"};
        QTest::newRow("two typos in a short word") << "chto" << QStringList{};
        // An exact word match ranks above a prefix match. With query "chat", n3 ("chat") comes
        // before the newer n4 ("chatons").
        QTest::newRow("exact before prefix") << "chat" << QStringList{"n3", "n4"};
        // A two-letter query gets no typo budget and matches only by prefix, with results ordered
        // newest first.
        QTest::newRow("two letters, prefix only, newest first") << "ch" << QStringList{"n4", "n3"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        // The index is rebuilt for each row, so rows do not affect each other. The third argument
        // orders results, as the newest-first row shows.
        SearchIndex index;
        index.add("n1", "Un Éléphant rose", 1);
        index.add("n2", "Les boulangers du coin", 2);
        index.add("n3", "Mon chat dort", 3);
        index.add("n4", "Les chatons jouent", 4);
        // "gone" is added and then removed, so the "éléphant" rows must find only n1, showing that
        // removal clears the entry from every token it was filed under.
        index.add("gone", "éléphant", 5);
        index.remove("gone");
        QStringList hits;
        for (const SearchIndex::Hit &hit : index.search(query.toStdString(), 12))
            hits << QString::fromStdString(hit.id);
        QCOMPARE(hits, found);
    }

    void typoBudget()
    {
        // The budget depends on query length: 0 typos up to 2 letters, 1 typo from 3 to 7 letters,
        // and 2 typos from 8 letters on.
        QCOMPARE(SearchIndex::typosAllowed(2), 0);
        QCOMPARE(SearchIndex::typosAllowed(3), 1);
        QCOMPARE(SearchIndex::typosAllowed(7), 1);
        QCOMPARE(SearchIndex::typosAllowed(8), 2);
        QCOMPARE(SearchIndex::typosAllowed(40), 2);
    }

    // A reply graph that loops (two notes naming each other) is walked once.
    void threadWalkEndsOnCycles()
    {
        FeedIndexes indexes;
        const std::string a = hexId('a'), b = hexId('b'), c = hexId('c');
        // a names b and b names a through positional e tags. c marks b as root and a as parent, so
        // a walk from a meets a loop.
        indexes.addNote(fake(a, {{"e", b}}));
        indexes.addNote(fake(b, {{"e", a}}));
        indexes.addNote(fake(c, {{"e", b, "", "root"}, {"e", a, "", "reply"}}));
        // The walk from a returns b and c but not a itself, two ids in all, so each note is
        // visited once despite the loop.
        const std::vector<std::string> walked = indexes.thread(a);
        QCOMPARE(walked.size(), size_t(2));
        QVERIFY(std::find(walked.begin(), walked.end(), b) != walked.end());
        QVERIFY(std::find(walked.begin(), walked.end(), c) != walked.end());
        // b is counted as replied to by a (as parent) and by c (as root), giving two. Removing c
        // takes c away from both b and a.
        QCOMPARE(indexes.replies(b), 2);
        indexes.removeNote(c);
        QCOMPARE(indexes.replies(b), 1);
        QCOMPARE(indexes.replies(a), 1);
    }

    // Every deleter is kept: a stranger's request neither hides nor un-hides the author's.
    void deletionsKeepEveryDeleter()
    {
        FeedIndexes indexes;
        const std::string note = hexId('1'), author = hexId('a'), stranger = hexId('b');
        // A deletion by someone other than the author does not hide the note from the author-aware
        // check.
        indexes.addDeletion(note, stranger);
        QVERIFY(!indexes.isDeleted(note, author));
        // Adding the stranger again after the author must not undo the author's request, since
        // every deleter is stored.
        indexes.addDeletion(note, author);
        indexes.addDeletion(note, stranger);
        QVERIFY(indexes.isDeleted(note, author));
        QVERIFY(indexes.isDeleted(note));
    }

    void reactionsKeepTheLatestPerPerson()
    {
        FeedIndexes indexes;
        const std::string note = hexId('1');
        auto reaction = [&](char who, int64_t at, const char *content) {
            // Each person's reaction id ends in their letter, so the ids differ. The pubkey is set
            // to match, because reactions are grouped by pubkey.
            nostr::Event e = fake(std::string(63, '0') + who, {{"e", note}}, 7, content);
            e.pubkey = std::string(64, who);
            e.created_at = at;
            return e;
        };
        QVERIFY(indexes.addReaction(reaction('a', 10, "+")));
        QVERIFY(indexes.addReaction(reaction('b', 10, "👎")));
        QCOMPARE(indexes.likes(note), 1);
        // A reaction older than the one already kept for the same person is refused (false) and
        // changes nothing.
        QVERIFY(!indexes.addReaction(reaction('a', 5, "-")));
        QCOMPARE(indexes.likes(note), 1);
        // A newer "-" replaces a's earlier "+", so the like count falls to 0 and a no longer
        // counts as liking the note.
        QVERIFY(indexes.addReaction(reaction('a', 20, "-")));
        QCOMPARE(indexes.likes(note), 0);
        QVERIFY(!indexes.liked(note, std::string(64, 'a')));
    }

    void zapReceiptsCountOnce()
    {
        FeedIndexes indexes;
        QVERIFY(indexes.addZap(hexId('1'), hexId('9')));
        // The same receipt id for the same note is counted only once, and the second add returns
        // false.
        QVERIFY(!indexes.addZap(hexId('1'), hexId('9')));
        QVERIFY(indexes.addZap(hexId('1'), hexId('8')));
        QCOMPARE(indexes.zaps(hexId('1')), 2);
        // Adding ten more receipts than the limit leaves the count at kMaxZapsPerNote, so extra
        // receipts are dropped rather than counted.
        for (int i = 0; i < FeedIndexes::kMaxZapsPerNote + 10; ++i)
            indexes.addZap(hexId('2'), std::to_string(i));
        QCOMPARE(indexes.zaps(hexId('2')), FeedIndexes::kMaxZapsPerNote);
    }

    void invoiceAmounts_data()
    {
        QTest::addColumn<QString>("bolt11");
        QTest::addColumn<qint64>("millisats"); // -1: none
        // BOLT11 multipliers applied to millisatoshis: 210n gives 210 × 100 = 21000, 2500u gives
        // 2500 × 100000, and 20m gives 20 × 100000000.
        QTest::newRow("nano") << "lnbc210n1pjexample" << qint64(21000);
        QTest::newRow("micro") << "lnbc2500u1pvjluez" << qint64(250'000'000);
        QTest::newRow("milli") << "lnbc20m1pvjluez" << qint64(2'000'000'000);
        // One pico-bitcoin is a tenth of a millisatoshi, so 10p gives 1. 15p would give 1.5 and is
        // refused.
        QTest::newRow("pico") << "lnbc10p1pvjluez" << qint64(1);
        QTest::newRow("pico not a whole millisat") << "lnbc15p1pvjluez" << qint64(-1);
        // The literal is split so the amount "2" is seen apart from the "1" that separates it from
        // the rest. With no multiplier, 2 whole bitcoins come to 200,000,000,000 millisatoshis.
        QTest::newRow("whole bitcoins, test network") << "lntb2"
                                                         "1pvjluez"
                                                      << qint64(200'000'000'000);
        QTest::newRow("upper case") << "LNBC210N1PJEXAMPLE" << qint64(21000);
        QTest::newRow("no amount") << "lnbc1pvjluez" << qint64(-1);
        QTest::newRow("unknown multiplier") << "lnbc21x1pvjluez" << qint64(-1);
        QTest::newRow("unknown currency") << "lnxy21n1pvjluez" << qint64(-1);
        QTest::newRow("not an invoice") << "bonjour" << qint64(-1);
        // An amount too large for the result type gives no value instead of a wrapped number.
        QTest::newRow("overflow") << "lnbc99999999999999999991pvjluez" << qint64(-1);
    }

    void invoiceAmounts()
    {
        QFETCH(QString, bolt11);
        QFETCH(qint64, millisats);
        const auto got = invoiceMillisats(bolt11.toStdString());
        QCOMPARE(got ? qint64(*got) : qint64(-1), millisats);
    }

    void zapReceiptsMustHoldTheirRequest_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("valid");
        QTest::newRow("as made") << "" << true;
        QTest::newRow("request for another person") << "request p" << false;
        QTest::newRow("request for another note") << "request e" << false;
        QTest::newRow("request of another kind") << "request kind" << false;
        QTest::newRow("request with a broken signature") << "request sig" << false;
        QTest::newRow("invoice for another amount") << "bolt11" << false;
        QTest::newRow("no invoice") << "no bolt11" << false;
        QTest::newRow("no description") << "no description" << false;
        QTest::newRow("receipt changed after signing") << "receipt sig" << false;
    }

    void zapReceiptsMustHoldTheirRequest()
    {
        QFETCH(QString, change);
        QFETCH(bool, valid);
        const Bytes32 zapper = nostr::generateSecretKey();
        const Bytes32 server = nostr::generateSecretKey();
        const std::string recipient = hexId('b');
        const std::string note = hexId('c');
        // Each row changes one detail of an otherwise correct request and receipt, so a failing
        // row pins the rejection to that one difference.
        nostr::EventTemplate request{9734,
                                     {{"p", change == "request p" ? hexId('d') : recipient},
                                      {"e", change == "request e" ? hexId('e') : note},
                                      {"amount", "21000"}},
                                     "",
                                     1'800'000'000};
        if (change == "request kind")
            request.kind = 1;
        nostr::Event signedRequest = nostr::finalizeEvent(request, zapper);
        // The content is changed after finalizeEvent, so the id and signature no longer cover the
        // request.
        if (change == "request sig")
            signedRequest.content = "changed";
        nostr::Tags tags = {{"p", recipient}, {"e", note}};
        if (change != "no bolt11")
            tags.push_back({"bolt11", change == "bolt11" ? "lnbc2100n1pjexample" : "lnbc210n1pjexample"});
        if (change != "no description")
            tags.push_back({"description", nostr::eventToJsonText(signedRequest)});
        nostr::Event receipt = nostr::finalizeEvent({9735, tags, "", 1'800'000'001}, server);
        if (change == "receipt sig")
            receipt.content = "changed"; // no longer what was signed
        // As it arrives: read from its text, checked afresh.
        receipt = *nostr::eventFromJsonText(nostr::eventToJsonText(receipt));
        const auto found = zapRequestOf(receipt);
        QCOMPARE(bool(found), valid);
        if (valid)
            QCOMPARE(found->id, signedRequest.id);
    }

    void fetchBudget()
    {
        // Budget of 4 fetches per key and 30 in all. The first loop stops at 4 for one key even
        // after 10 tries.
        FetchBudget budget(4, 30);
        const int64_t t0 = 1'000'000;
        int taken = 0;
        for (int i = 0; i < 10; ++i)
            taken += budget.take("stranger", t0) ? 1 : 0;
        QCOMPARE(taken, 4);
        // Twenty authors try 4 fetches each, but only 26 more fit under the overall 30, counting
        // the stranger's 4 taken before.
        for (int author = 0; author < 20; ++author)
            for (int i = 0; i < 4; ++i)
                taken += budget.take("a" + std::to_string(author), t0 + 1000) ? 1 : 0;
        QCOMPARE(taken, 30);
        // 59,000 after the start the budget is still spent. At 60,000 it is renewed, so the same
        // key can fetch again.
        QVERIFY(!budget.take("fresh", t0 + 59'000));
        QVERIFY(budget.take("stranger", t0 + 60'000));
    }

    void sixteenFilters()
    {
        FeedAudience audience;
        audience.self = hexId('a');
        audience.authors = {hexId('a'), hexId('b')};
        audience.moderators = {hexId('c'), hexId('b')};
        audience.now = 1'800'000'000;
        const std::vector<nostr::Filter> filters = feedFilters(audience);
        QCOMPARE(filters.size(), size_t(16));
        // Most filters reach back 48 hours from now. Filter 10 reaches two hours further back.
        const int64_t since = audience.now - 48 * 3600;
        QCOMPARE(*filters[1].kinds, (std::vector<int>{1, 3, 5, 6, 7}));
        QCOMPARE(*filters[1].since, since);
        QCOMPARE(*filters[1].limit, 400);
        QCOMPARE(filters[2].tags.at("d"), std::vector<std::string>{"vestrel-follows"});
        QCOMPARE(*filters[2].authors, std::vector<std::string>{hexId('a')});
        QCOMPARE(filters[5].tags.at("t"), networkTopics());
        QCOMPARE(*filters[5].kinds, (std::vector<int>{1, 5, 6, 42}));
        // Authors {a, b} and moderators {c, b} give three distinct keys, so the repeated b is
        // listed once.
        QCOMPARE(filters[9].authors->size(), size_t(3));
        QCOMPARE(*filters[10].kinds, std::vector<int>{1059});
        QCOMPARE(*filters[10].since, since - 2 * 3600);
        QCOMPARE(filters[10].tags.at("p"), std::vector<std::string>{hexId('a')});
        // Filter 14 looks back only 120 seconds from now.
        QCOMPARE(*filters[14].since, audience.now - 120);
        QCOMPARE(*filters[15].kinds, std::vector<int>{9735});
    }
};

QTEST_GUILESS_MAIN(TestFeedRules)
#include "test_feed_rules.moc"
