// The feed on a real account against a real relay on 127.0.0.1: composition in both orders,
// notes dated in the future, threads, publishing, and notes, replies, reactions and reposts made
// by another library (nostr-tools) read both ways.
#include "client/app/account_session.h"
#include "client/common/hex.h"
#include "client/identity/vault.h"
#include "client/nostr/network_tags.h"
#include "client/nostr/pow.h"
#include "client/nostr/relay_url.h"
#include "client/relays/relay_hub.h"
#include "client/social/feed/feed_store.h"
#include "client/social/social_core.h"
#include "client/store/database.h"
#include "client/store/preferences.h"
#include "feed_test_keys.h"
#include "support/await_task.h"
#include "support/cli_runner.h"
#include "support/relay_fixture.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vestrel;
using vestrel::test::await;
using vestrel::test::Keys;

// Compares a JSON value with anything JSON can hold, printing the value on failure.
#define JSON_EQ(actual, expected)                                                                            \
    QVERIFY2(nlohmann::json(actual) == nlohmann::json(expected), nlohmann::json(actual).dump().c_str())

namespace {

// One account on disk with its people and its feed, on a clock the test moves.
struct Reader {
    QTemporaryDir dir;
    // Starts at the wall clock so that notes dated from `now()` look current to the relay and to
    // the feed's time rules; after that it moves only when the test moves it.
    ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
    std::unique_ptr<app::AccountSession> session;
    std::unique_ptr<store::Preferences> prefs;
    std::unique_ptr<social::SocialCore> social;
    std::unique_ptr<social::FeedStore> feed;
    // The latest value of every key the feed has reported, built from its change callbacks; the
    // tests read the feed's state from here.
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    std::vector<nlohmann::json> toasts;
    std::string self;

    // `routes`: relay lists seen are recorded and the authors' read relays join the pool.
    explicit Reader(const QString &relay, bool routes = false)
    {
        // The profile is created through the CLI in the same folder before the session opens it.
        QCOMPARE_EQ(test::runCli({"--data", dir.path(), "init"}).exitCode, 0);
        app::AccountOptions options;
        options.dataFolder = dir.path();
        // An empty relay leaves the relay option unset; those tests feed events by calling
        // `ingest` directly.
        if (!relay.isEmpty())
            options.relays = {relay.toStdString()};
        session = std::make_unique<app::AccountSession>(options);
        // The session is unlocked before its public key and database are read below.
        await(session->unlock());
        self = session->pubkey();
        prefs = std::make_unique<store::Preferences>(&session->database());
        app::AccountSession *owner = session.get();
        // Captures the session, not the reader, so the background tasks of both stores run on the
        // session's background runner.
        auto background = [owner](QCoro::Task<> task) { owner->background().start(std::move(task)); };
        social = std::make_unique<social::SocialCore>(
            social::SocialParts{session->database(), session->sealedData(), session->vault(), session->hub(),
                                session->publisher(), background, clock});
        social::FeedParts parts{
            session->database(), *prefs,  session->vault(), session->hub(), session->publisher(),
            session->live(),     *social, background,       clock};
        // Only when `routes` is set does the feed get the session's routes, which adds the relays
        // from authors' relay lists.
        if (routes)
            parts.routes = &session->routes();
        feed = std::make_unique<social::FeedStore>(std::move(parts));
        // Each change carries only the keys that changed, so they are merged into `fields` rather
        // than replacing it.
        feed->onFields([this](const nlohmann::ordered_json &changed) {
            for (const auto &[key, value] : changed.items())
                fields[key] = value;
        });
        feed->onEvent([this](const std::string &name, const nlohmann::json &event) {
            if (name == "toast")
                toasts.push_back(event);
        });
    }
    // The feed and the social core are released first, as they were built from the session's
    // parts; the session then gets `settle(5000)` to finish its work.
    ~Reader()
    {
        feed.reset();
        social.reset();
        await(session->settle(5000));
    }
    // The social core opens before the feed, which was built with a reference to it.
    void open()
    {
        await(social->open());
        await(feed->open());
    }
    int64_t now() const { return clock.nowS(); }
    // Ids of the feed's notes, in order.
    QStringList ids(const char *list = "notes") const
    {
        QStringList out;
        for (const auto &item : fields[list])
            out << QString::fromStdString(item["id"].get<std::string>());
        return out;
    }
    // The pointer points into `fields` and lasts only until the next change callback replaces that
    // list.
    const nlohmann::ordered_json *item(const std::string &id, const char *list = "notes") const
    {
        for (const auto &entry : fields[list])
            if (entry["id"] == id)
                return &entry;
        return nullptr;
    }
};

QString qid(const nostr::Event &e)
{
    return QString::fromStdString(e.id);
}

// Serialises events as one JSON array, the form loaded into a fixture relay and written for the
// interop script.
QByteArray jsonArray(const std::vector<nostr::Event> &events)
{
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const nostr::Event &e : events)
        all.push_back(nostr::eventToJson(e));
    return QByteArray::fromStdString(all.dump());
}

} // namespace

class TestFeedRelay : public QObject {
    Q_OBJECT

    test::RelayFixture m_relay;

private slots:
    void initTestCase() { QVERIFY(m_relay.start()); }

    // Both orders of the feed, replies kept out, deletions, the politics filter, and a note dated
    // in the future that stays where it arrived instead of on top.
    void composition()
    {
        // No relay: every event comes in through `ingest`.
        Reader reader(QString{});
        reader.open();
        Keys friendA, friendB;
        reader.social->graph().acceptAndRecompute(reader.self, {friendA.pubkey, friendB.pubkey},
                                                  reader.now() + 60);
        const int64_t t = reader.now();
        const nostr::Event old = friendA.post(1, {}, "note très discutée", t - 1800);
        const nostr::Event fresh = friendB.post(1, {}, "toute fraîche", t - 60);
        // Dated a day ahead; it must sort by when it arrived, not by its own date.
        const nostr::Event ahead = friendB.post(1, {}, "venue du futur", t + 24 * 3600);
        const nostr::Event politics = friendA.post(1, {}, "Les ÉLECTIONS approchent", t - 120);
        for (const nostr::Event &e : {old, fresh, ahead, politics})
            QVERIFY(reader.feed->ingest(e) == social::IntakeOutcome::Stored);
        // Six replies to `old`, stored yet kept out of the list of notes.
        for (int i = 0; i < 6; ++i)
            QVERIFY(reader.feed->ingest(friendB.post(1, {{"e", old.id, "", "root"}},
                                                     "avis " + std::to_string(i), t - 1700 + i)) ==
                    social::IntakeOutcome::Stored);
        // An hour later a new note arrives: the one from the future is no longer on top.
        reader.clock.advanceMs(3600 * 1000);
        const nostr::Event later = friendA.post(1, {}, "une heure après", reader.now() - 30);
        QVERIFY(reader.feed->ingest(later) == social::IntakeOutcome::Stored);
        reader.feed->reloadFeed();
        // Newest first, with `ahead` placed as if it were dated when it arrived at t, between
        // `later` and `fresh`.
        QCOMPARE(reader.ids(), (QStringList{qid(later), qid(ahead), qid(fresh), qid(politics), qid(old)}));
        // The ranked order; the newest note still comes first.
        QVERIFY(reader.feed->setSort("edge"));
        QCOMPARE(reader.ids().first(), qid(later));
        QCOMPARE(reader.item(old.id)->value("replies", 0), 6);
        // Six replies lift the old note above the fresh one in the ranked feed.
        QVERIFY(reader.ids().indexOf(qid(old)) < reader.ids().indexOf(qid(fresh)));
        // Hiding politics matches "ÉLECTIONS" in capitals with its accent, and the debate damping
        // pushes the much-discussed `old` below `fresh`; the weights are saved under the meta key
        // `rank.weights`.
        reader.feed->setWeights({{"hidePolitics", true}, {"debateDamp", 0.3}});
        QVERIFY(!reader.ids().contains(qid(politics)));
        QVERIFY(reader.ids().indexOf(qid(old)) > reader.ids().indexOf(qid(fresh)));
        JSON_EQ(reader.session->database().getMeta("rank.weights")["hidePolitics"], true);
        QVERIFY(reader.feed->setSort("chrono"));
        // An unknown sort name is refused.
        QVERIFY(!reader.feed->setSort("other"));
        // A deletion by the author; it shows only after the feed is reloaded.
        reader.feed->ingest(friendA.post(5, {{"e", later.id}}, "", reader.now()));
        reader.feed->reloadFeed();
        QVERIFY(!reader.ids().contains(qid(later)));
        // Hiding someone takes their notes out at once and keeps their next ones out.
        reader.social->mutePerson(friendB.pubkey);
        // Muting acts asynchronously, hence the retrying check.
        QTRY_VERIFY(!reader.ids().contains(qid(fresh)));
        QVERIFY(reader.feed->ingest(friendB.post(1, {}, "encore", reader.now())) ==
                social::IntakeOutcome::Dropped);
        reader.social->unmutePerson(friendB.pubkey);
        QTRY_VERIFY(reader.ids().contains(qid(fresh)));
    }

    // Threads from the reply graph, a repost of a reply showing the reply and its root, and the
    // thread closing when its note is deleted.
    void threadsAndReposts()
    {
        Reader reader(QString{});
        reader.open();
        Keys friendA;
        reader.social->graph().acceptAndRecompute(reader.self, {friendA.pubkey}, reader.now() + 60);
        const int64_t t = reader.now();
        const nostr::Event root = friendA.post(1, {}, "racine", t - 100);
        const nostr::Event first = friendA.post(1, {{"e", root.id, "", "root"}}, "première", t - 90);
        const nostr::Event second =
            friendA.post(1, {{"e", root.id, "", "root"}, {"e", first.id, "", "reply"}}, "seconde", t - 80);
        // A repost of `second`, which is itself a reply to `root` and `first`.
        const nostr::Event repost = friendA.post(6, {{"e", second.id}, {"p", friendA.pubkey}},
                                                 nostr::eventToJsonText(second), t - 70);
        for (const nostr::Event &e : {root, first, second, repost})
            reader.feed->ingest(e);
        reader.feed->reloadFeed();
        // Replies stay out of the feed; the repost stands for `second` with its root attached as
        // `quoted`.
        QCOMPARE(reader.ids(), (QStringList{qid(repost), qid(root)}));
        const auto *shared = reader.item(repost.id);
        JSON_EQ((*shared)["original"]["id"], second.id);
        JSON_EQ((*shared)["quoted"]["id"], root.id);
        // Both replies count towards the root, including `second`, which also names `first` as its
        // parent.
        QCOMPARE(reader.item(root.id)->value("replies", 0), 2);

        // Opening a thread fills the root, its replies in order and a parent that starts at the
        // root, and sets focus.
        await(reader.feed->openThread(root.id, "reply", std::nullopt));
        JSON_EQ(reader.fields["threadRoot"]["id"], root.id);
        QCOMPARE(reader.ids("threadReplies"), (QStringList{qid(first), qid(second)}));
        JSON_EQ(reader.fields["threadParent"]["id"], root.id);
        JSON_EQ(reader.fields["threadFocus"], true);
        // Answering `first` instead moves the parent to it and its author.
        reader.feed->setThreadParent(first.id);
        JSON_EQ(reader.fields["threadParent"]["pubkey"], friendA.pubkey);
        // Deleting a reply removes it from the open thread after a reload.
        reader.feed->ingest(friendA.post(5, {{"e", first.id}}, "", t));
        reader.feed->reloadFeed();
        QCOMPARE(reader.ids("threadReplies"), (QStringList{qid(second)}));
        reader.feed->ingest(friendA.post(5, {{"e", root.id}}, "", t));
        reader.feed->reloadFeed();
        // Deleting the root closes the whole thread.
        QVERIFY(reader.fields["threadId"].is_null());
    }

    // A stranger's note seen only inside a friend's repost: the gate does not keep it, yet
    // opening it shows it and answering it works.
    void strangersNoteOpenedFromARepost()
    {
        Keys friendA, stranger;
        const int64_t t = QDateTime::currentSecsSinceEpoch();
        const nostr::Event note = stranger.post(1, {}, "vu dans un partage", t - 100);
        const nostr::Event repost =
            friendA.post(6, {{"e", note.id}, {"p", stranger.pubkey}}, nostr::eventToJsonText(note), t - 50);
        // The relay holds the stranger's note before the reader starts, so opening the thread can
        // find it there; the repost comes through `ingest`.
        QVERIFY(m_relay.load(jsonArray({note})));
        Reader reader(m_relay.url());
        reader.open();
        reader.social->graph().acceptAndRecompute(reader.self, {friendA.pubkey}, reader.now() + 60);
        reader.feed->ingest(repost);
        reader.feed->reloadFeed();
        JSON_EQ((*reader.item(repost.id))["original"]["id"], note.id);

        // The note was never stored by the gate, yet opening it loads it and sets its author as
        // the parent.
        await(reader.feed->openThread(note.id, "reply", std::nullopt));
        JSON_EQ(reader.fields["threadRoot"]["id"], note.id);
        JSON_EQ(reader.fields["threadParent"]["pubkey"], stranger.pubkey);
        await(reader.feed->replyTo("je réponds"));
        QVERIFY(reader.fields["error"].is_null());
        relays::RelayHub &hub = reader.session->hub();
        nostr::Filter replies;
        replies.kinds = std::vector<int>{1};
        replies.authors = std::vector<std::string>{reader.self};
        replies.tags["e"] = {note.id};
        // The reply is looked for on the relay by its author, its kind and its e tag, retrying for
        // up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!await(hub.query(replies)).empty(), 10000);
        reader.feed->closeThread();
        QVERIFY(reader.fields["threadRoot"].is_null());
    }

    void searchHits()
    {
        Reader reader(QString{});
        reader.open();
        Keys friendA;
        reader.social->graph().acceptAndRecompute(reader.self, {friendA.pubkey}, reader.now() + 60);
        // A profile dated 10 seconds after the epoch is still indexed for search.
        reader.feed->ingest(friendA.sign(0, {}, R"({"name":"Zoé Lefèvre","about":"Boulangère à Lyon"})", 10));
        const nostr::Event note = friendA.post(1, {}, "Le pain de Zoé est prêt", reader.now());
        reader.feed->ingest(note);
        // One letter gives no hits.
        reader.feed->setSearch("z");
        QCOMPARE(reader.fields["hits"].size(), size_t(0));
        // Capitals and accents are ignored: "ZOE" finds "Zoé" in the profile's name and in the
        // note, with the profile listed first.
        reader.feed->setSearch("ZOE");
        const auto &hits = reader.fields["hits"];
        QCOMPARE(hits.size(), size_t(2));
        JSON_EQ(hits[0]["type"], "profile");
        JSON_EQ(hits[0]["title"], "Zoé Lefèvre");
        JSON_EQ(hits[0]["snippet"], "Boulangère à Lyon");
        JSON_EQ(hits[1]["type"], "note");
        JSON_EQ(hits[1]["id"], note.id);
        // Only the profile's about text has this word.
        reader.feed->setSearch("boulangere");
        QCOMPARE(reader.fields["hits"].size(), size_t(1));
        // No text contains "pian", so this single hit comes from an approximate match.
        reader.feed->setSearch("pian");
        QCOMPARE(reader.fields["hits"].size(), size_t(1));
    }

    // Notes, replies, reactions and reposts made with nostr-tools reach our feed with their
    // counts; what we publish reads back in nostr-tools with the network tags, the reply markers
    // and 16 bits of proof of work on notes.
    void interop()
    {
#if !defined(VESTREL_NODE) || !defined(VESTREL_FEED_INTEROP_SCRIPT)
        QSKIP("node or nostr-tools is missing (npm ci in tests/social/interop)");
#else
        Reader reader(m_relay.url());
        Keys bob, carol;
        reader.open();
        // Following Bob and Carol lets their events pass the reader's gate.
        await(reader.social->follow(bob.pubkey));
        await(reader.social->follow(carol.pubkey));
        QProcess make;
        // The script signs four events with Bob's and Carol's secrets, dated 30 seconds ago, and
        // prints them as a JSON array: the note first, a reply second and a repost fourth.
        make.start(VESTREL_NODE,
                   {VESTREL_FEED_INTEROP_SCRIPT, "make", QString::fromStdString(toHex(bob.secret)),
                    QString::fromStdString(toHex(carol.secret)), QString::number(reader.now() - 30)});
        QVERIFY(make.waitForFinished(30000));
        QCOMPARE(make.exitCode(), 0);
        const nlohmann::json made = nlohmann::json::parse(make.readAllStandardOutput().toStdString());
        QCOMPARE(made.size(), size_t(4));
        const std::string noteId = made[0]["id"];
        const std::string replyId = made[1]["id"];
        const std::string repostId = made[3]["id"];
        // Published to the relay while we listen.
        relays::RelayHub writer(systemClock(), [&] {
            relays::RelayHubSettings settings;
            settings.initialRelays = {m_relay.url().toStdString()};
            return settings;
        }());
        for (const auto &event : made)
            QVERIFY(await(writer.publish(*nostr::eventFromJson(event))) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(reader.item(noteId) && reader.item(repostId), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(reader.item(noteId)->value("likes", 0), 1, 5000);
        QCOMPARE(reader.item(noteId)->value("replies", 0), 1);
        JSON_EQ((*reader.item(repostId))["original"]["id"], noteId);
        // The reply stays out of the list of notes but shows in the note's thread.
        QVERIFY(!reader.item(replyId));
        await(reader.feed->openThread(noteId, "reply", std::nullopt));
        QCOMPARE(reader.ids("threadReplies"), QStringList{QString::fromStdString(replyId)});

        // Ours, read back.
        await(reader.feed->replyTo("Merci Bob"));
        // The second reply answers Carol's reply, which makes both Bob and Carol its p tags.
        await(reader.feed->openThread(noteId, "reply", replyId));
        await(reader.feed->replyTo("Et merci Carol"));
        await(reader.feed->publishNote("Bonjour du fil", {}));
        await(reader.feed->repost(noteId, bob.pubkey));
        await(reader.feed->react(noteId, bob.pubkey));
        // One like came from the script's events; our reaction makes two and marks the note liked.
        QCOMPARE(reader.item(noteId)->value("likes", 0), 2);
        QVERIFY(reader.item(noteId)->value("liked", false));
        // The spaces around the text are trimmed: the note is found below as "À effacer".
        await(reader.feed->publishNote("  À effacer  ", {}));
        std::string own;
        for (const auto &item : reader.fields["notes"])
            if (item["content"] == "À effacer")
                own = item["id"];
        QVERIFY(!own.empty());
        await(reader.feed->deleteNote(own));
        QVERIFY(!reader.item(own));
        JSON_EQ(reader.fields["publishing"], false);
        QVERIFY(!reader.toasts.empty());
        JSON_EQ(reader.toasts.front()["text"], "Publié. Ta voix circule.");
        JSON_EQ(reader.toasts.front()["key"], "feed.published");
        // The meta counter reads 6 after the seven calls above.
        JSON_EQ(reader.session->database().getMeta("interactions"), 6);

        nostr::Filter mine;
        mine.authors = std::vector<std::string>{reader.self};
        mine.kinds = std::vector<int>{1, 5, 6, 7};
        std::vector<nostr::Event> ours = await(writer.query(mine));
        // The relay applies deletions and keeps no request: ours is read from where we stored it.
        for (const store::EventRecord &row : reader.session->database().events().where("kind", 5))
            if (row.pubkey == reader.self)
                ours.push_back(row.toEvent());
        QTemporaryDir out;
        QFile file(out.filePath("ours.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(jsonArray(ours));
        file.close();
        QProcess check;
        // The script reads our events back and reports what it found in JSON.
        check.start(VESTREL_NODE, {VESTREL_FEED_INTEROP_SCRIPT, "check", file.fileName()});
        QVERIFY(check.waitForFinished(30000));
        QCOMPARE(check.exitCode(), 0);
        const nlohmann::json seen = nlohmann::json::parse(check.readAllStandardOutput().toStdString());
        JSON_EQ(seen["verified"], true);
        QVERIFY2(seen["replies"].size() == 2 && seen["reposts"].size() == 1 &&
                     seen["reactions"].size() == 1 && seen["deletions"].size() == 1,
                 seen.dump().c_str());
        nlohmann::json note;
        for (const auto &found : seen["notes"])
            if (found["content"] == "Bonjour du fil")
                note = found;
        QVERIFY(note.is_object());
        // At least 16 bits of work, a target of 16 in the nonce tag, and that tag last among the
        // tags.
        QVERIFY(note["pow"].get<int>() >= 16);
        JSON_EQ(note["target"], 16);
        JSON_EQ(note["nonceLast"], true);
        // The note, a reply, the repost and the deletion all carry the topic tag first, the
        // network tag and the client tag.
        for (const auto &withTags : {note, seen["replies"][0], seen["reposts"][0], seen["deletions"][0]}) {
            JSON_EQ(withTags["topicFirst"], true);
            JSON_EQ(withTags["net"], true);
            JSON_EQ(withTags["client"], true);
        }
        QCOMPARE(seen["replies"].size(), size_t(2));
        for (const auto &reply : seen["replies"]) {
            JSON_EQ(reply["root"], noteId);
            QVERIFY(reply["pubkeys"].front() == bob.pubkey);
        }
        std::set<std::string> parents{seen["replies"][0]["reply"], seen["replies"][1]["reply"]};
        QCOMPARE(parents, (std::set<std::string>{noteId, replyId}));
        // The reply to Carol is the one whose parent is her reply; its p tags list Bob, then
        // Carol.
        const auto toCarol = seen["replies"][0]["reply"] == replyId ? seen["replies"][0] : seen["replies"][1];
        JSON_EQ(toCarol["pubkeys"], nlohmann::json({bob.pubkey, carol.pubkey}));
        JSON_EQ(seen["reposts"][0]["target"], noteId);
        JSON_EQ(seen["reposts"][0]["embedded"], noteId);
        JSON_EQ(seen["reposts"][0]["embeddedValid"], true);
        // The embedded note keeps this member order in the repost's content.
        JSON_EQ(seen["reposts"][0]["memberOrder"],
                nlohmann::json({"id", "pubkey", "created_at", "kind", "tags", "content", "sig"}));
        JSON_EQ(seen["reactions"][0]["content"], "+");
        JSON_EQ(seen["reactions"][0]["target"], noteId);
        JSON_EQ(seen["deletions"][0]["targets"], nlohmann::json({own}));
        JSON_EQ(seen["deletions"][0]["k"], "1");
#endif
    }

    // Someone followed whose notes are only on a relay of their relay list: the list, read on the
    // working relay, brings that relay into the pool and the notes into the feed.
    void notesOnAnAuthorsReadRelay()
    {
        test::RelayFixture elsewhere;
        QVERIFY(elsewhere.start());
        Keys author;
        const int64_t t = QDateTime::currentSecsSinceEpoch();
        const nostr::Event list = author.sign(10002, {{"r", elsewhere.url().toStdString()}}, "", t - 120);
        const nostr::Event note = author.post(1, {}, "seulement là-bas", t - 60);
        // The main relay holds only the author's relay list; the note exists only on the other
        // relay.
        QVERIFY(m_relay.load(jsonArray({list})));
        QVERIFY(elsewhere.load(jsonArray({note})));
        // Routes are on, so the author's relays from the list may join the pool.
        Reader reader(m_relay.url(), true);
        reader.open();
        await(reader.social->follow(author.pubkey));
        QTRY_VERIFY_WITH_TIMEOUT(reader.item(note.id), 20000);
        // Exactly two relays in the pool, in this order: the main one, then the one from the
        // author's list, both normalised.
        const auto pool = reader.session->hub().list();
        QCOMPARE(pool, (std::vector<std::string>{nostr::normalizeURL(m_relay.url().toStdString()),
                                                 nostr::normalizeURL(elsewhere.url().toStdString())}));
    }

    // Another client's list says where the author writes and where they read: the notes are
    // looked for where they write.
    void notesOnAnAuthorsWriteRelay()
    {
        test::RelayFixture writes, reads;
        QVERIFY(writes.start());
        QVERIFY(reads.start());
        Keys author;
        const int64_t t = QDateTime::currentSecsSinceEpoch();
        const nostr::Event list = author.sign(
            10002, {{"r", reads.url().toStdString(), "read"}, {"r", writes.url().toStdString(), "write"}}, "",
            t - 120);
        const nostr::Event note = author.post(1, {}, "écrit là où j'écris", t - 60);
        QVERIFY(m_relay.load(jsonArray({list})));
        QVERIFY(writes.load(jsonArray({note})));
        Reader reader(m_relay.url(), true);
        reader.open();
        await(reader.social->follow(author.pubkey));
        QTRY_VERIFY_WITH_TIMEOUT(reader.item(note.id), 20000);
        const auto pool = reader.session->hub().list();
        // The write relay joins the pool; the read relay does not.
        QVERIFY(std::find(pool.begin(), pool.end(), nostr::normalizeURL(writes.url().toStdString())) !=
                pool.end());
        QVERIFY(std::find(pool.begin(), pool.end(), nostr::normalizeURL(reads.url().toStdString())) ==
                pool.end());
    }

    // Two quick taps on "J'aime" publish one reaction.
    void oneReactionInFlight()
    {
        Reader reader(m_relay.url());
        reader.open();
        Keys friendA;
        reader.social->graph().acceptAndRecompute(reader.self, {friendA.pubkey}, reader.now() + 60);
        const nostr::Event note = friendA.post(1, {}, "à aimer", reader.now());
        reader.feed->ingest(note);
        reader.feed->reloadFeed();
        // Both calls start before either is awaited, as two quick taps would.
        auto first = reader.feed->react(note.id, friendA.pubkey);
        auto second = reader.feed->react(note.id, friendA.pubkey);
        await(std::move(first));
        await(std::move(second));
        // One like, counted once, and the note is marked liked.
        QCOMPARE(reader.item(note.id)->value("likes", 0), 1);
        QVERIFY(reader.item(note.id)->value("liked", false));
        nostr::Filter reactions;
        reactions.authors = std::vector<std::string>{reader.self};
        reactions.kinds = std::vector<int>{7};
        // The relay holds exactly one kind 7 reaction from us.
        QCOMPARE(await(reader.session->hub().query(reactions)).size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestFeedRelay)
#include "test_feed_relay.moc"
