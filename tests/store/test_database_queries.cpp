// Table operations and every index form, through the typed tables, on a real file.
#include "client/store/data_folder.h"
#include "client/store/database.h"
#include "client/store/store_error.h"

#include <SQLiteCpp/Database.h>

#include <QTemporaryDir>
#include <QTest>

#include "support/json_compare.h"

#include <functional>
#include <memory>

using namespace vestrel;
using namespace vestrel::store;
using nlohmann::json;

namespace {

// Maps each record to its key through keyOf and keeps the order the table returned, so comparing
// against an expected list checks order as well as membership; no records gives an empty list.
template <typename R, typename KeyOf> QStringList keysOf(const std::vector<R> &records, KeyOf keyOf)
{
    QStringList out;
    for (const auto &r : records)
        out << QString::fromStdString(keyOf(r));
    return out;
}

// Shorthand for event results, keyed by their id.
QStringList ids(const std::vector<EventRecord> &v)
{
    return keysOf(v, [](const EventRecord &e) { return e.id; });
}

// Fills every field in declaration order, with content derived as "content " plus the id, so a
// later test can check that a partial update left it alone ("content e3"). The signature and the
// final field are the same fixed values for every seeded event.
EventRecord makeEvent(const std::string &id, const std::string &pubkey, int kind, int64_t createdAt,
                      nostr::Tags tags = {}, double score = 0)
{
    return {id, pubkey, createdAt, kind, std::move(tags), "content " + id, "sig", score, 1000};
}

} // namespace

// Each test slot runs against its own database file, opened and seeded by init and closed by
// cleanup.
class TestDatabaseQueries : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Owned here; cleanup resets it so each file is closed before the next init opens another.
    std::unique_ptr<Database> m_db;
    // Bumped by every init, so each data row of a data-driven slot, which shares the function
    // name, still gets a file of its own and never sees the writes of an earlier row.
    int m_counter = 0;

private slots:
    // Seeds the fixture that every index query relies on: kind 1 covers e1, e2, e3 and e5, e4 is
    // kind 7 and e6 kind 0; the tag ["p","bob"] is on e1 and e5; scores run e5=5, e1=3, e3=2,
    // e2=1, and the rest 0; created_at puts e6 first at 50 and ties e2 and e5 at 300.
    void init()
    {
        m_db = std::make_unique<Database>(
            databasePath(m_dir.path() + "/" + QTest::currentTestFunction() + QString::number(++m_counter)));
        auto events = m_db->events();
        events.bulkPut({
            makeEvent("e1", "alice", 1, 100, {{"t", "vestrel"}, {"p", "bob"}}, 3),
            makeEvent("e2", "alice", 1, 300, {{"t", "vestrel"}}, 1),
            makeEvent("e3", "bob", 1, 200, {{"t", "other"}}, 2),
            makeEvent("e4", "bob", 7, 400, {{"e", "e1"}, {"p", "alice"}}, 0),
            makeEvent("e5", "carol", 1, 300, {{"p", "bob"}}, 5),
            makeEvent("e6", "carol", 0, 50, {}, 0),
        });
        // The h1 chunks go in as index 2, 0, 1, so the ordered "hash+index" range must get its
        // order from the index and not from insertion; each chunk holds three bytes equal to its
        // index and a last_accessed of 10.
        auto chunks = m_db->mediaChunks();
        for (int i : {2, 0, 1})
            chunks.put({MediaChunkRecord::makeId("h1", i), "h1", i, Bytes(3, uint8_t(i)), 10, 3, 0});
        // A single h2 chunk with last_accessed 20, the value that must survive when the h1 chunks
        // are modified.
        chunks.put({MediaChunkRecord::makeId("h2", 0), "h2", 0, Bytes(1, 9), 20, 1, 1});
        auto groups = m_db->groups();
        // bob is a member of both groups, and carol is an admin only of g:2.
        groups.put({.id = "g:1", .gid = "1", .name = "un", .members = {"alice", "bob"}, .admins = {"alice"}});
        groups.put(
            {.id = "g:2", .gid = "2", .name = "deux", .members = {"bob", "carol"}, .admins = {"carol"}});
        m_db->relayRoutes().put({"alice", {"wss://r1", "wss://r2"}, {"wss://r2"}, 5});
        m_db->relayRoutes().put({"bob", {"wss://r3"}, {"wss://r1"}, 6});
    }

    // Closes the file before the next init.
    void cleanup() { m_db.reset(); }

    // The query column is only a label that indexQueries maps to one table call; expected lists
    // the keys in the order that call must return them.
    void indexQueries_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("primary key equals") << "id=e3" << QStringList{"e3"};
        QTest::newRow("plain equals") << "pubkey=alice" << QStringList{"e1", "e2"};
        QTest::newRow("plain equals, number") << "kind=1" << QStringList{"e1", "e2", "e3", "e5"};
        QTest::newRow("plain equals, no match") << "pubkey=dave" << QStringList{};
        // The predicate drops e2 (score 1) from the kind 1 matches and keeps e1 (3), e3 (2) and e5
        // (5).
        QTest::newRow("plain equals with filter") << "kind=1 score>1" << QStringList{"e1", "e3", "e5"};
        // The limit counts filtered records: it gives e1, e3, whereas limiting before the filter
        // would give e1 alone out of e1, e2.
        QTest::newRow("plain equals with filter and limit")
            << "kind=1 score>1 limit 2" << QStringList{"e1", "e3"};
        QTest::newRow("plain any of") << "pubkey in bob,carol" << QStringList{"e3", "e4", "e5", "e6"};
        // Each whole tag is one index entry: ["p","bob"] matches e1 and e5, while e4's
        // ["p","alice"] does not.
        QTest::newRow("multi-entry equals") << "tags=p,bob" << QStringList{"e1", "e5"};
        // A prefix of a tag matches no entry, because entries compare whole tags.
        QTest::newRow("multi-entry whole tag only") << "tags=p" << QStringList{};
        QTest::newRow("multi-entry any of") << "tags in t,vestrel|t,other" << QStringList{"e1", "e2", "e3"};
        // Scores 5, 3, 2 give e5, e1, e3.
        QTest::newRow("order by descending, limit") << "order score desc 3" << QStringList{"e5", "e1", "e3"};
        // created_at 50 for e6, then 100 for e1.
        QTest::newRow("order by ascending") << "order created_at asc 2" << QStringList{"e6", "e1"};
        // Kind 1 newest first: e2 and e5 tie at 300, then e3 at 200 and e1 at 100; the expected
        // list fixes e5 before e2 for the tie, and the limit of 3 cuts e1.
        QTest::newRow("compound newest first") << "kind 1 newest 3" << QStringList{"e5", "e2", "e3"};
        // A limit larger than the number of matches returns just the matches.
        QTest::newRow("compound, other kind") << "kind 7 newest 60" << QStringList{"e4"};
        QTest::newRow("compound, absent kind") << "kind 9 newest 60" << QStringList{};
        // Ascending by index despite the 2, 0, 1 insertion order.
        QTest::newRow("chunks of a hash by index") << "chunks h1" << QStringList{"h1:0", "h1:1", "h1:2"};
        QTest::newRow("group members") << "members=bob" << QStringList{"g:1", "g:2"};
        QTest::newRow("group admins") << "admins=carol" << QStringList{"g:2"};
        QTest::newRow("group members any of") << "members in alice,carol" << QStringList{"g:1", "g:2"};
        QTest::newRow("route read relays") << "read_relays=wss://r2" << QStringList{"alice"};
        QTest::newRow("route write relays") << "write_relays=wss://r1" << QStringList{"bob"};
    }

    // Every label of indexQueries_data has its own branch, except the relay route rows, which fall
    // through to the final else.
    void indexQueries()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        auto events = m_db->events();
        auto scoreAbove1 = [](const EventRecord &e) { return e.score > 1; };
        QStringList got;
        if (query == "id=e3")
            got = ids(events.where("id", "e3"));
        else if (query == "pubkey=alice")
            got = ids(events.where("pubkey", "alice"));
        else if (query == "kind=1")
            got = ids(events.where("kind", 1));
        else if (query == "pubkey=dave")
            got = ids(events.where("pubkey", "dave"));
        else if (query == "kind=1 score>1")
            got = ids(events.where("kind", 1, scoreAbove1));
        else if (query == "kind=1 score>1 limit 2")
            got = ids(events.where("kind", 1, scoreAbove1, 2));
        else if (query == "pubkey in bob,carol")
            got = ids(events.whereAnyOf("pubkey", {"bob", "carol"}));
        else if (query == "tags=p,bob")
            got = ids(events.where("tags", json::array({"p", "bob"})));
        else if (query == "tags=p")
            got = ids(events.where("tags", json::array({"p"})));
        else if (query == "tags in t,vestrel|t,other")
            got =
                ids(events.whereAnyOf("tags", {json::array({"t", "vestrel"}), json::array({"t", "other"})}));
        else if (query == "order score desc 3")
            got = ids(events.orderBy("score", Order::Descending, 3));
        else if (query == "order created_at asc 2")
            got = ids(events.orderBy("created_at", Order::Ascending, 2));
        else if (query.startsWith("kind ") && query.contains("newest")) {
            // "kind 1 newest 3" splits on spaces into kind, 1, newest, 3, so parts[1] is the kind
            // and parts[3] the limit.
            const auto parts = query.split(' ');
            got = ids(events.range("kind+created_at", parts[1].toInt(), Order::Descending, parts[3].toInt()));
        } else if (query == "chunks h1")
            got = keysOf(m_db->mediaChunks().range("hash+index", "h1", Order::Ascending),
                         [](const MediaChunkRecord &c) { return c.id; });
        else if (query.startsWith("members") || query.startsWith("admins")) {
            const auto groupId = [](const GroupRecord &g) { return g.id; };
            if (query == "members=bob")
                got = keysOf(m_db->groups().where("members", "bob"), groupId);
            else if (query == "admins=carol")
                got = keysOf(m_db->groups().where("admins", "carol"), groupId);
            else
                got = keysOf(m_db->groups().whereAnyOf("members", {"alice", "carol"}), groupId);
        } else {
            const auto parts = query.split('=');
            got = keysOf(m_db->relayRoutes().where(parts[0].toStdString(), parts[1].toStdString()),
                         [](const RelayRouteRecord &r) { return r.pubkey; });
        }
        // QStringList comparison is ordered, so the call's result order is checked too.
        QCOMPARE(got, expected);
    }

    void unknownIndexIsRefused_data()
    {
        QTest::addColumn<QString>("index");
        // A column that exists but is not declared as an index.
        QTest::newRow("not declared") << "content";
        // SQL syntax given as an index name must be refused as unknown, not placed into a
        // statement.
        QTest::newRow("injection attempt") << "kind = 1 OR 1=1 --";
        // The compound name is accepted by range but refused by where and orderBy.
        QTest::newRow("compound used as plain") << "kind+created_at";
    }

    void unknownIndexIsRefused()
    {
        QFETCH(QString, index);
        QVERIFY_THROWS_EXCEPTION(StoreError, m_db->events().where(index.toStdString(), 1));
        QVERIFY_THROWS_EXCEPTION(StoreError, m_db->events().orderBy(index.toStdString(), Order::Ascending));
        // This line uses the fixed plain index "pubkey" in every row: range accepts only compound
        // indexes.
        QVERIFY_THROWS_EXCEPTION(StoreError, m_db->events().range("pubkey", 1, Order::Ascending));
    }

    void valuesAreBoundNotSpliced()
    {
        auto events = m_db->events();
        // If spliced into SQL text, this would close a quoted literal and start a second
        // statement.
        const std::string hostile = "x'); DROP TABLE events; --";
        events.put(makeEvent(hostile, hostile, 1, 1, {{"t", hostile}}));
        QCOMPARE(events.where("pubkey", hostile).size(), size_t(1));
        QCOMPARE(events.where("tags", json::array({"t", hostile})).size(), size_t(1));
        // Six seeded rows plus this one: the table still exists and no other row appeared.
        QCOMPARE(events.count(), int64_t(7));
    }

    void getPutUpdateDelete()
    {
        auto events = m_db->events();
        QCOMPARE(events.count(), int64_t(6));
        QCOMPARE(events.get("e2")->created_at, int64_t(300));
        QVERIFY(!events.get("nope"));

        // bulkGet returns one slot per requested key, in request order, and leaves a missing key's
        // slot empty.
        const auto many = events.bulkGet({"e3", "nope", "e1"});
        QCOMPARE(many.size(), size_t(3));
        QCOMPARE(QString::fromStdString(many[0]->id), QStringLiteral("e3"));
        QVERIFY(!many[1]);
        QCOMPARE(many[2]->tags, nostr::Tags({{"t", "vestrel"}, {"p", "bob"}}));

        // Put replaces by key, and the multi-entry keys follow the new tags.
        events.put(makeEvent("e1", "alice", 1, 100, {{"t", "new"}}));
        // The count is unchanged because put replaced e1 by key.
        QCOMPARE(events.count(), int64_t(6));
        // e1 lost ["p","bob"] when its tags were replaced, so only e5 still matches.
        QCOMPARE(ids(events.where("tags", json::array({"p", "bob"}))), QStringList{"e5"});
        QCOMPARE(ids(events.where("tags", json::array({"t", "new"}))), QStringList{"e1"});

        // Partial update of named fields; a no-op for an absent key.
        QVERIFY(events.update("e3", {{"score", 9.5}, {"tags", json::array({json::array({"t", "x"})})}}));
        const auto e3 = events.get("e3");
        QCOMPARE(e3->score, 9.5);
        QCOMPARE(QString::fromStdString(e3->content), QStringLiteral("content e3"));
        QCOMPARE(ids(events.where("tags", json::array({"t", "x"}))), QStringList{"e3"});
        // The old tag entry went with the update.
        QVERIFY(ids(events.where("tags", json::array({"t", "other"}))).isEmpty());
        // False for a missing key, and the unchanged count shows no row was created.
        QVERIFY(!events.update("nope", {{"score", 1}}));
        QCOMPARE(events.count(), int64_t(6));

        events.remove("e5");
        QVERIFY(!events.get("e5"));
        // Removing e5 also removes its tag entries.
        QVERIFY(ids(events.where("tags", json::array({"p", "bob"}))).isEmpty());
        events.bulkRemove({"e1", "e2", "missing"});
        // bulkRemove skips the missing key: of the six, e3, e4 and e6 remain, and only e3 is kind
        // 1.
        QCOMPARE(events.count(), int64_t(3));
        QCOMPARE(events.countWhere("kind", 1), int64_t(1));
        events.clear();
        QCOMPARE(events.count(), int64_t(0));
        // The multi-entry side table read here directly is emptied by clear too.
        QCOMPARE(m_db->connection().execAndGet("SELECT COUNT(*) FROM events__tags").getInt(), 0);
    }

    void modifyRefreshesEveryFragmentOfAHash()
    {
        auto chunks = m_db->mediaChunks();
        // Applies the lambda to every record matching the index value and returns how many it
        // changed: the three h1 chunks.
        const size_t n = chunks.modify("hash", "h1", [](MediaChunkRecord &c) { c.last_accessed = 777; });
        QCOMPARE(n, size_t(3));
        for (const auto &c : chunks.where("hash", "h1"))
            QCOMPARE(c.last_accessed, int64_t(777));
        QCOMPARE(chunks.get("h2:0")->last_accessed, int64_t(20));
        // The bytes of a modified record are kept: three bytes of value 2.
        QCOMPARE(chunks.get("h1:2")->bytes, Bytes(3, 2));
        // After the modify, h2:0 at 20 is the oldest.
        QCOMPARE(chunks.orderBy("last_accessed", Order::Ascending, 1).front().id, std::string("h2:0"));
    }

    void recordsRoundTrip()
    {
        auto dms = m_db->directMessages();
        DirectMessageRecord line{.id = "m1",
                                 .peer = "bob",
                                 .from = "alice",
                                 .to = "bob",
                                 .mine = true,
                                 .created_at = 10,
                                 .type = "media",
                                 .ttl = 30,
                                 .topic = "général",
                                 .status = MessageStatus::Sending,
                                 .reacts = {{"bob", "❤"}, {"carol", ""}},
                                 .viewed = true,
                                 .readAt = 1234};
        line.media =
            DirectMessageMedia{"image/webp", "a.webp", Bytes{1, 2, 3, 0}, 1.0, "", json{{"url", "u"}}, true};
        dms.put(line);
        const auto back = *dms.get("m1");
        // Stored as Sending, the message reads back through the typed table as Failed, while the
        // raw row at the next line still holds "sending".
        QVERIFY(back.status == MessageStatus::Failed);
        QCOMPARE(m_db->table("direct_messages").get("m1")->value("status", ""), std::string("sending"));
        QVERIFY(back.mine);
        QCOMPARE(back.topic.value_or(""), std::string("général"));
        QCOMPARE(back.reacts, line.reacts);
        QCOMPARE(back.readAt.value_or(0), int64_t(1234));
        // A field left unset reads back absent.
        QVERIFY(!back.expiresAt);
        QCOMPARE(back.media->blob.value_or(Bytes()), Bytes({1, 2, 3, 0}));
        // The read-back cache key is "dm:" followed by the message id.
        QCOMPARE(back.media->cacheKey, std::string("dm:m1"));
        QCOMPARE_JSON(back.media->remote, json({{"url", "u"}}));
        QCOMPARE(dms.where("peer", "bob").size(), size_t(1));
        line.id = "m2";
        line.status = MessageStatus::Sent;
        // A second message without media keeps Sent both typed and raw, and reads back with no
        // media.
        line.media.reset();
        dms.put(line);
        QVERIFY(dms.get("m2")->status == MessageStatus::Sent);
        QCOMPARE(m_db->table("direct_messages").get("m2")->value("status", ""), std::string("sent"));
        QVERIFY(!dms.get("m2")->media);

        auto outbox = m_db->outboxQueue();
        OutboxRecord plain{.id = "o1", .created_at = 5};
        plain.event.id = "o1";
        plain.event.kind = 1059;
        plain.event.tags = {{"p", "bob"}};
        outbox.put(plain);
        OutboxRecord sealed{.id = "o2",
                            .created_at = 6,
                            .not_before = 100,
                            .sealed = true,
                            .blob = {7, 7},
                            .iv = Bytes(12, 3)};
        outbox.put(sealed);
        QVERIFY(!outbox.get("o1")->not_before);
        QCOMPARE(outbox.get("o1")->event.tags, plain.event.tags);
        QCOMPARE(outbox.get("o2")->not_before.value_or(0), int64_t(100));
        QVERIFY(outbox.get("o2")->sealed);
        QCOMPARE(outbox.get("o2")->iv, Bytes(12, 3));
        // Only o2 has not_before, and the ordered read returns one record, so o1, which lacks the
        // field, is left out of that order.
        QCOMPARE(outbox.orderBy("not_before", Order::Ascending).size(), size_t(1));

        m_db->vault().put({"nsec-pin", {1, 2}, Bytes(12, 0), 99});
        QCOMPARE(m_db->vault().get("nsec-pin")->data, Bytes({1, 2}));
        m_db->profiles().put(
            {.pubkey = "alice", .name = "Alice", .nip05 = "a@b", .bot = true, .trust_distance = 1});
        QVERIFY(m_db->profiles().get("alice")->bot);
        QCOMPARE(m_db->profiles().where("trust_distance", 1).size(), size_t(1));
        m_db->invites().put({.secret = "s", .gid = "1", .createdAt = 3, .revoked = 1});
        QCOMPARE(m_db->invites().where("revoked", 1).size(), size_t(1));
        m_db->mediaManifests().put({"h1", 3, 9, 1});
        QCOMPARE(m_db->mediaManifests().get("h1")->total, 3);
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestDatabaseQueries)
#include "test_database_queries.moc"
