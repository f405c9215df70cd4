// The feed's intake on a real database in a temporary folder: every step in order, with a
// fixture event each (hand-overs, deletions, reactions, zap receipts, reposts, the gate).
#include "client/common/clock.h"
#include "client/social/contact_graph.h"
#include "client/social/feed/feed_indexes.h"
#include "client/social/feed/feed_intake.h"
#include "client/social/feed/feed_rules.h"
#include "client/social/feed/search_index.h"
#include "client/store/database.h"
#include "feed_test_keys.h"

#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <optional>

using namespace vestrel;
using namespace vestrel::social;
using test::Keys;

namespace {

// A feed intake on its own database in a temporary folder. The contact graph is rooted at `self`,
// who follows friendA and friendB; both of them follow fof, and anyone else is a stranger. The
// hooks only count the kinds handed over and record the note ids the intake asks to fetch.
struct Bench {
    QTemporaryDir dir;
    // A fixed time in milliseconds: the hourly and per-minute budgets move only when a test
    // advances this clock.
    ManualClock clock{1'800'000'000'000};
    // Declared after `dir` so that the folder exists before the database is opened in it.
    std::unique_ptr<store::Database> db = store::Database::openInFolder(dir.path());
    ContactGraph graph;
    FeedIndexes indexes;
    SearchIndex notes;
    Weights weights;
    // Holds references to the members above, so it must stay declared after them to be built from
    // objects that are already constructed.
    FeedIntake intake{*db, graph, indexes, notes, weights, clock};
    std::map<int, int> handed; // kind → times handed over
    std::vector<std::string> fetched;
    Keys self, friendA, friendB, fof, stranger;

    Bench()
    {
        IntakeHooks hooks;
        // One counter for six hook slots: any kind handed over through any of them is counted
        // under its kind number.
        auto count = [this](const nostr::Event &e) { ++handed[e.kind]; };
        hooks.people = hooks.relayLists = hooks.labels = hooks.reports = hooks.media = hooks.wraps = count;
        // Records the request instead of fetching, so the tests can check which ids were asked for
        // and how many times.
        hooks.fetchNote = [this](const std::string &id) { fetched.push_back(id); };
        intake.setHooks(hooks);
        intake.setSelf(self.pubkey);
        graph.setRoot(self.pubkey);
        graph.accept(self.pubkey, {friendA.pubkey, friendB.pubkey}, 1);
        graph.accept(friendA.pubkey, {fof.pubkey}, 1);
        // Only this last call recomputes distances, after every list has been accepted, which puts
        // fof at distance 2 through both friends.
        graph.acceptAndRecompute(friendB.pubkey, {fof.pubkey}, 1);
    }
    int64_t now() const { return clock.nowS(); }
    bool stored(const std::string &id) { return intake.isStored(id); }
};

// A receipt signed by `server` for a zap request of `zapper` to `recipient` for `note` (a new
// receipt for the request of `again` when given).
nostr::Event zapReceipt(const Keys &server, const Keys &zapper, const nostr::Event &note,
                        const std::string &recipient, int64_t at,
                        const std::optional<nostr::Event> &again = std::nullopt)
{
    // With `again` the new receipt carries the same request text as the earlier receipt, so two
    // receipts point to one zap request; otherwise a new kind 9734 request signed by the zapper is
    // built.
    const std::string request =
        again ? *again->tagValue("description")
              : nostr::eventToJsonText(zapper.sign(
                    9734,
                    {{"p", recipient}, {"e", note.id}, {"amount", "21000"}, {"relays", "ws://127.0.0.1:1"}},
                    "", at));
    // The receipt is dated one second after the request it carries.
    return server.sign(
        9735, {{"p", recipient}, {"e", note.id}, {"bolt11", "lnbc210n1pjexample"}, {"description", request}},
        "", at + 1);
}

struct Step {
    const char *name;
    nostr::Event event;
    IntakeOutcome outcome;
    bool storedAfter; // whether the event itself is in the table afterwards
};

const char *outcomeName(IntakeOutcome outcome)
{
    switch (outcome) {
    case IntakeOutcome::Dropped:
        return "dropped";
    case IntakeOutcome::HandedOver:
        return "handed over";
    case IntakeOutcome::Counted:
        return "counted";
    case IntakeOutcome::Stored:
        return "stored";
    case IntakeOutcome::Known:
        return "known";
    }
    return "?";
}

// Steps run in order and later steps depend on earlier ones, for example a second copy of an event
// expecting Known. A wrong outcome is reported with the step's name, the outcome received and the
// one expected.
void run(Bench &bench, const std::vector<Step> &steps)
{
    for (const Step &step : steps) {
        const IntakeOutcome got = bench.intake.ingest(step.event);
        QVERIFY2(
            got == step.outcome,
            qPrintable(
                QString("%1: %2, expected %3").arg(step.name, outcomeName(got), outcomeName(step.outcome))));
        // Storage is checked apart from the outcome because a Counted zap receipt or a HandedOver
        // event leaves no row of its own.
        QVERIFY2(bench.stored(step.event.id) == step.storedAfter, step.name);
    }
}

} // namespace

class TestFeedIntake : public QObject {
    Q_OBJECT

private slots:
    void handOverAndMute()
    {
        Bench b;
        const int64_t t = b.now();
        const Keys muted;
        const nostr::Event mutedNote = b.friendA.post(1, {}, "muted by id", t);
        // The mute list mixes an author's public key and a single note id; both kinds of entry
        // must drop events.
        b.indexes.setMutes({muted.pubkey, mutedNote.id});
        // Events handed over to the hooks are never stored by the intake itself; a long-form
        // article from a followed person is simply dropped.
        run(b, {
                   {"muted author", muted.post(1, {}, "hello", t), IntakeOutcome::Dropped, false},
                   {"muted note", mutedNote, IntakeOutcome::Dropped, false},
                   {"profile", b.friendA.sign(0, {}, R"({"name":"A"})", t), IntakeOutcome::HandedOver, false},
                   {"contact list", b.stranger.sign(3, {{"p", b.self.pubkey}}, "", t),
                    IntakeOutcome::HandedOver, false},
                   {"private follow list", b.self.sign(30000, {{"d", "vestrel-follows"}}, "x", t),
                    IntakeOutcome::HandedOver, false},
                   {"migration", b.friendA.sign(1776, {{"p", b.fof.pubkey}}, "", t),
                    IntakeOutcome::HandedOver, false},
                   {"commitment", b.friendA.post(30078, {{"d", "durnov-successor"}}, "", t),
                    IntakeOutcome::HandedOver, false},
                   {"relay list", b.friendA.sign(10002, {{"r", "wss://r.example"}}, "", t),
                    IntakeOutcome::HandedOver, false},
                   {"inbox relays", b.friendA.sign(10050, {{"relay", "wss://r.example"}}, "", t),
                    IntakeOutcome::HandedOver, false},
                   {"label", b.stranger.sign(1985, {{"L", "x"}}, "", t), IntakeOutcome::HandedOver, false},
                   {"report", b.stranger.sign(1984, {{"p", b.friendA.pubkey, "spam"}}, "", t),
                    IntakeOutcome::HandedOver, false},
                   {"media chunk", b.stranger.sign(24242, {}, "", t), IntakeOutcome::HandedOver, false},
                   {"gift wrap", b.stranger.sign(1059, {{"p", b.self.pubkey}}, "sealed", t),
                    IntakeOutcome::HandedOver, false},
                   {"long-form article", b.friendA.post(30023, {{"d", "a"}}, "text", t),
                    IntakeOutcome::Dropped, false},
               });
        // Each handed-over kind must have reached the hooks exactly once, neither skipped nor
        // passed twice.
        for (const int kind : {0, 3, 30000, 1776, 30078, 10002, 10050, 1985, 1984, 24242, 1059})
            QVERIFY2(b.handed[kind] == 1, qPrintable(QString::number(kind)));
    }

    void gate()
    {
        Bench b;
        const int64_t t = b.now();
        const nostr::Event own = b.self.sign(1, {}, "mine, without network tags", t);
        const Keys far1, far2, far3;
        // Mined before the steps, since mining loops until it finds a matching id; the same event
        // is ingested twice below.
        const nostr::Event proven = far2.mined(16, "assez de travail", t);
        // Strangers pass only with at least 16 bits of work, by replying to our note or by naming
        // us; events without the network tags pass only when they are our own.
        run(b,
            {
                {"own note without network tags", own, IntakeOutcome::Stored, true},
                {"followed person's network note", b.friendA.post(1, {}, "salut", t), IntakeOutcome::Stored,
                 true},
                {"followed person's note outside the network", b.friendA.sign(1, {}, "ailleurs", t),
                 IntakeOutcome::Dropped, false},
                {"friend of friends", b.fof.post(1, {}, "coucou", t), IntakeOutcome::Stored, true},
                {"stranger without proof of work", b.stranger.post(1, {}, "qui ?", t), IntakeOutcome::Dropped,
                 false},
                {"stranger with 15 bits", far1.mined(15, "presque", t), IntakeOutcome::Dropped, false},
                {"stranger with 16 bits", proven, IntakeOutcome::Stored, true},
                {"the same note again", proven, IntakeOutcome::Known, true},
                {"stranger replying to our note", far3.post(1, {{"e", own.id, "", "root"}}, "réponse", t),
                 IntakeOutcome::Stored, true},
                {"stranger naming us", b.stranger.post(1, {{"p", b.self.pubkey}}, "hé", t),
                 IntakeOutcome::Stored, true},
                {"followed person's channel message",
                 b.friendA.post(42, {{"e", std::string(64, 'c')}}, "canal", t), IntakeOutcome::Stored, true},
                {"channel creation on the network", b.stranger.post(40, {}, "{}", t), IntakeOutcome::Stored,
                 true},
                {"channel creation elsewhere", b.stranger.sign(40, {}, "{}", t), IntakeOutcome::Dropped,
                 false},
            });
        // Enough work lifts its author to a friend of friends until the next recomputation.
        QCOMPARE(b.graph.distance(far2.pubkey), 2);
        // 15 bits are not enough to lift far1, so it stays at distance 3.
        QCOMPARE(b.graph.distance(far1.pubkey), 3);
        // A recomputation rebuilds distances from the follow lists alone, which drops far2's lift.
        b.graph.recompute();
        QCOMPARE(b.graph.distance(far2.pubkey), 3);
        // Notes and channel messages are searchable; the reply graph knows the stranger's reply.
        QCOMPARE(b.notes.search("assez", 5).size(), size_t(1));
        // The stranger's reply carries a root marker on our note, so the reply graph counts it for
        // `own`.
        QCOMPARE(b.indexes.replies(own.id), 1);
    }

    void reactionsZapsAndDeletions()
    {
        Bench b;
        const int64_t t = b.now();
        const nostr::Event note = b.friendA.post(1, {}, "à supprimer", t);
        const nostr::Event later = b.fof.post(1, {}, "supprimé avant d'arriver", t + 1);
        const nostr::Event kept = b.friendB.post(1, {}, "un inconnu voudrait le supprimer", t + 2);
        // A receipt signed by the stranger for fof's zap to friendA's `note`.
        const nostr::Event zap = zapReceipt(b.stranger, b.fof, note, b.friendA.pubkey, t);
        // Zap receipts are only counted, never stored; a second receipt for the same request is
        // Known even when another key signed it. A deletion by someone other than the author is
        // stored but does not remove the note.
        run(b,
            {
                {"note", note, IntakeOutcome::Stored, true},
                {"stranger's reaction", b.stranger.sign(7, {{"e", note.id}}, "+", t), IntakeOutcome::Stored,
                 true},
                {"zap receipt", zap, IntakeOutcome::Counted, false},
                {"the same zap receipt again", zap, IntakeOutcome::Known, false},
                {"another receipt for the same request",
                 zapReceipt(b.friendB, b.fof, note, b.friendA.pubkey, t, zap), IntakeOutcome::Known, false},
                {"zap receipt without its request",
                 b.stranger.sign(9735, {{"e", note.id}, {"p", b.friendA.pubkey}}, "", t),
                 IntakeOutcome::Dropped, false},
                {"zap receipt for a note not stored", zapReceipt(b.stranger, b.fof, later, b.fof.pubkey, t),
                 IntakeOutcome::Dropped, false},
                {"stranger's deletion of a stored note", b.stranger.post(5, {{"e", note.id}}, "", t),
                 IntakeOutcome::Stored, true},
                {"deletion outside the network", b.friendA.sign(5, {{"e", note.id}}, "", t),
                 IntakeOutcome::Dropped, false},
            });
        // The stranger's deletion left the note in place.
        QVERIFY(b.stored(note.id));
        QCOMPARE(b.indexes.likes(note.id), 1);
        // One zap despite three receipts: the repeat and the second receipt for the same request
        // are not counted again.
        QCOMPARE(b.indexes.zaps(note.id), 1);
        // A deletion by the author removes the note and keeps it out when it comes again. A
        // deletion can arrive before its note and still hold, but only when it is signed by the
        // note's author: `later` is fof's, `kept` is friendB's.
        run(b, {
                   {"author's deletion", b.friendA.post(5, {{"e", note.id}, {"k", "1"}}, "", t + 5),
                    IntakeOutcome::Stored, true},
                   {"deleted note coming back", note, IntakeOutcome::Dropped, false},
                   // The author asks first, a stranger after: the author's request still holds.
                   {"author's deletion ahead of the note", b.fof.post(5, {{"e", later.id}}, "", t),
                    IntakeOutcome::Stored, true},
                   {"stranger's deletion ahead of it", b.stranger.post(5, {{"e", later.id}}, "", t),
                    IntakeOutcome::Stored, true},
                   {"note deleted before it arrived", later, IntakeOutcome::Dropped, false},
                   {"stranger's deletion ahead of a note", b.stranger.post(5, {{"e", kept.id}}, "", t),
                    IntakeOutcome::Stored, true},
                   {"note a stranger wanted gone", kept, IntakeOutcome::Stored, true},
               });
        // The one hit is `kept`: `note` was deleted and `later` was never stored.
        QVERIFY(b.notes.search("supprimer", 5).size() == 1);
    }

    void strangersReactionsAreGatedAndBudgeted()
    {
        Bench b;
        const int64_t t = b.now();
        const nostr::Event own = b.self.post(1, {}, "ma note", t);
        // Our own note is the target for every reaction below.
        QCOMPARE(b.intake.ingest(own), IntakeOutcome::Stored);
        // A stranger's reaction to something not stored here is not kept; a friend's is.
        QCOMPARE(b.intake.ingest(b.stranger.sign(7, {{"e", std::string(64, 'f')}}, "+", t)),
                 IntakeOutcome::Dropped);
        QCOMPARE(b.intake.ingest(b.friendA.sign(7, {{"e", std::string(64, 'f')}}, "+", t)),
                 IntakeOutcome::Stored);
        // One stranger reacting again and again: only the budget of an hour is kept.
        int kept = 0;
        // Dates t + i make each reaction a distinct event, so the limit reached is the budget of
        // one author, not the duplicate check.
        for (int i = 0; i < 100; ++i)
            kept += b.intake.ingest(b.stranger.sign(7, {{"e", own.id}}, "+", t + i)) == IntakeOutcome::Stored;
        QCOMPARE(kept, FeedIntake::kStrangerReactionsPerAuthor);
        // Many strangers: the budget of all strangers together.
        kept = 0;
        // Each `Keys()` is a new stranger with one reaction. The first stranger's reactions
        // already used part of the shared budget, hence the difference expected.
        for (int i = 0; i < FeedIntake::kStrangerReactionsTotal + 50; ++i)
            kept += b.intake.ingest(Keys().sign(7, {{"e", own.id}}, "+", t)) == IntakeOutcome::Stored;
        QCOMPARE(kept, FeedIntake::kStrangerReactionsTotal - FeedIntake::kStrangerReactionsPerAuthor);
        // Friends are never counted against it; an hour later strangers are heard again.
        QCOMPARE(b.intake.ingest(b.fof.sign(7, {{"e", own.id}}, "+", t)), IntakeOutcome::Stored);
        // One hour in milliseconds. The reaction below keeps created_at t, so the budget follows
        // the intake clock, not the event's date.
        b.clock.advanceMs(3'600'000);
        QCOMPARE(b.intake.ingest(Keys().sign(7, {{"e", own.id}}, "+", t)), IntakeOutcome::Stored);
    }

    void reposts()
    {
        Bench b;
        const int64_t t = b.now();
        const Keys far;
        const nostr::Event embedded = b.fof.post(1, {}, "repartagé", t);
        const nostr::Event farNote = far.post(1, {}, "loin", t);
        // The content is changed after signing, so the id and signature no longer match the note;
        // only the original id is kept.
        nostr::Event forged = b.fof.post(1, {}, "original", t);
        const std::string forgedId = forged.id;
        forged.content = "falsifié";
        const std::string missing(64, 'd');
        // A repost by a followed person is stored even when its embedded note is forged or
        // missing, and the intake then asks for that note. The embedded fof note is stored from
        // the first repost, so its own arrival is Known.
        run(b, {
                   {"repost with a valid embedded note",
                    b.friendA.post(6, {{"e", embedded.id}, {"p", b.fof.pubkey}},
                                   nostr::eventToJsonText(embedded), t),
                    IntakeOutcome::Stored, true},
                   {"the embedded note came first", embedded, IntakeOutcome::Known, true},
                   {"stranger's repost with an embedded note",
                    b.stranger.post(6, {{"e", farNote.id}}, nostr::eventToJsonText(farNote), t),
                    IntakeOutcome::Stored, true},
                   {"repost with a forged embedded note",
                    b.friendA.post(6, {{"e", forgedId}}, nostr::eventToJsonText(forged), t + 1),
                    IntakeOutcome::Stored, true},
                   {"repost without its note", b.friendA.post(6, {{"e", missing}}, "", t + 2),
                    IntakeOutcome::Stored, true},
                   {"stranger's repost without its note", b.stranger.post(6, {{"e", missing}}, "", t + 3),
                    IntakeOutcome::Dropped, false},
               });
        // The stranger's embedded note is kept through the repost that carried it only if it
        // passes on its own: it does not.
        QVERIFY(!b.stored(farNote.id));
        QVERIFY(!b.stored(forgedId));
        // Three fetch requests: the forged note's id, then the missing id twice, the second from
        // the stranger's repost that was itself dropped.
        QCOMPARE(b.fetched, (std::vector<std::string>{forgedId, missing, missing}));
    }

    // Reposts naming notes we do not have make us fetch them, within a budget per author and in
    // all per minute.
    void repostFetchesAreBounded()
    {
        Bench b;
        const int64_t t = b.now();
        // Twelve reposts by one stranger, each naming a different 64-character id (60 'e' followed
        // by 1000 to 1011); only four fetches follow, the per-author budget.
        for (int i = 0; i < 12; ++i) {
            const std::string target = std::string(60, 'e') + QString::number(1000 + i).toStdString();
            b.intake.ingest(b.stranger.post(6, {{"e", target}}, "", t + i));
        }
        QCOMPARE(b.fetched.size(), size_t(4));
        // Forty other strangers name only ten distinct ids, yet 26 more fetches happen, so
        // repeated ids are fetched again and the limit reached is the total of 30 for all authors
        // in a minute.
        std::vector<Keys> others(40);
        for (size_t i = 0; i < others.size(); ++i)
            b.intake.ingest(
                others[i].post(6, {{"e", std::string(63, 'f') + char('0' + i % 10)}}, "", t + 20));
        QCOMPARE(b.fetched.size(), size_t(30));
        // 61 seconds later both budgets are open again: the stranger who had used his four gets
        // one more fetch.
        b.clock.advanceMs(61'000);
        b.intake.ingest(b.stranger.post(6, {{"e", std::string(64, '7')}}, "", t + 70));
        QCOMPARE(b.fetched.size(), size_t(31));
    }
};

QTEST_GUILESS_MAIN(TestFeedIntake)
#include "test_feed_intake.moc"
