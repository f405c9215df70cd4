// The writers' way to the sensitive data, on a real database file: records go in plain and
// reach the file sealed, rows this session cannot open survive rewrites, and the re-seal
// catches up with whatever was written while the vault was locked.
#include "client/common/crypto.h"
#include "client/store/database.h"
#include "client/store/legacy_guards.h"
#include "client/store/records.h"
#include "client/store/sealed_data.h"
#include "client/store/sealed_meta.h"
#include "client/store/sealed_rows.h"
#include "client/store/sealing.h"
#include "store/message_fixture.h"
#include "support/await_task.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <set>

#include "support/json_compare.h"

using namespace vestrel;
using namespace vestrel::store;
using nlohmann::json;
using test::await;

namespace {

const std::string kPeer(64, 'b');
const std::string kMe(64, 'a');

DirectMessageRecord message(const std::string &id, const std::string &text)
{
    return test::textLine(id, text, kPeer);
}

// What a chat line keeps in memory: the visible fields, not the stored box.
DirectMessageRecord inMemoryView(const DirectMessageRecord &read)
{
    DirectMessageRecord m = read;
    m.sealed = false;
    m.blob.clear();
    m.iv.clear();
    return m;
}

// A profile's database with the sealing layer the vault would feed.
struct Store {
    QTemporaryDir dir;
    Database db{dir.filePath("vestrel.sqlite")};
    Sealing sealing;
    SealedData data{db, sealing};
    Bytes32 key = randomBytes32();

    void unlock() { sealing.setDataKey(key); }
    void lock() { sealing.setDataKey(std::nullopt); }
    // After an unlock, the vault runs the re-seal.
    void unlockAndReseal()
    {
        unlock();
        await(data.migratePlainDataToSealed());
    }
    json stored(const char *table, const std::string &key)
    {
        return db.table(table).get(key).value_or(json());
    }
};

} // namespace

class TestSealedData : public QObject {
    Q_OBJECT

private slots:
    void writersSealAndReadersOpen()
    {
        Store s;
        s.unlock();
        s.data.putMessage(message("m1", "premier"));
        s.data.putGroup(
            {.id = "g:1", .gid = "1", .name = "Chorale", .members = {kMe, kPeer}, .creator = kMe});
        s.data.setMeta("follows", json::array({kPeer}));
        s.data.setMeta("pubkey", kMe);

        QVERIFY(isSealedRow(s.stored("direct_messages", "m1")));
        QCOMPARE_JSON(s.stored("direct_messages", "m1")["text"], json(""));
        QVERIFY(isSealedRow(s.stored("groups", "g:1")));
        QVERIFY(isSealedMetaValue(s.db.getMeta("follows")));
        QCOMPARE_JSON(s.db.getMeta("pubkey"), json(kMe));

        QCOMPARE(s.data.message("m1")->text, std::string("premier"));
        QCOMPARE(s.data.messagesWith(kPeer).size(), size_t(1));
        QCOMPARE(s.data.group("g:1")->name, std::string("Chorale"));
        QCOMPARE(s.data.groups().at(0).members, (std::vector<std::string>{kMe, kPeer}));
        QCOMPARE_JSON(s.data.getMeta("follows", json::array()), json::array({kPeer}));

        // Another key: the message reads as "🔒". Locked: nothing opens; the message text and
        // the group read as empty, sealed meta as the fallback.
        s.sealing.setDataKey(randomBytes32());
        QCOMPARE(s.data.message("m1")->text, std::string("🔒"));
        s.lock();
        QCOMPARE(s.data.message("m1")->text, std::string());
        QVERIFY(s.data.message("m1")->sealed);
        QCOMPARE(s.data.group("g:1")->name, std::string());
        QCOMPARE_JSON(s.data.getMeta("follows", json::array()), json::array());
    }

    // A sealed invitation lives under its shortened secret; it is found by its full secret and
    // listed through its group, and a plain copy never stays behind.
    void invitationsByGroupAndSecret()
    {
        Store s;
        const std::string secret = "00112233445566778899aabb";
        const InviteRecord invite{
            .secret = secret, .gid = "7", .name = "Atelier", .createdBy = kMe, .createdAt = 5};
        s.data.putInvite(invite); // locked: plain, under the full secret
        QVERIFY(!isSealedRow(s.stored("invites", secret)));
        s.unlockAndReseal();
        QVERIFY(s.stored("invites", secret).is_null());
        QVERIFY(isSealedRow(s.stored("invites", "00112233…")));

        QCOMPARE(s.data.invite(secret)->name, std::string("Atelier"));
        QVERIFY(!s.data.invite("00112233ffffffffffffffff").has_value());
        const auto listed = s.data.invitesOf("7");
        QCOMPARE(listed.size(), size_t(1));
        QCOMPARE(listed[0].secret, secret);

        // Revoking rewrites the row under the key it is stored under.
        InviteRecord revoked = listed[0];
        revoked.revoked = 1;
        s.data.putInvite(revoked);
        QCOMPARE(s.db.invites().count(), int64_t(1));
        QCOMPARE(s.data.invite(secret)->revoked, 1);
        s.data.removeInvite(secret);
        QCOMPARE(s.db.invites().count(), int64_t(0));
    }

    // A message this session cannot open, rewritten for a reaction or a status change, keeps
    // its ciphertext: the right key still opens the original text. (Sealing the rewritten view
    // would store "🔒" for good.)
    void rewriteKeepsCiphertextItCannotOpen_data()
    {
        QTest::addColumn<bool>("otherKey");    // else: the vault is locked
        QTest::addColumn<bool>("keepsTheBox"); // the writer hands back the record as read
        QTest::newRow("another key, view") << true << false;
        QTest::newRow("another key, record") << true << true;
        QTest::newRow("locked, view") << false << false;
        QTest::newRow("locked, record") << false << true;
    }
    void rewriteKeepsCiphertextItCannotOpen()
    {
        QFETCH(bool, otherKey);
        QFETCH(bool, keepsTheBox);
        Store s;
        s.unlock();
        s.data.putMessage(message("m1", "texte d'origine"));
        s.data.putGroup({.id = "g:1", .gid = "1", .name = "Chorale", .members = {kMe}});
        if (otherKey)
            s.sealing.setDataKey(randomBytes32());
        else
            s.lock();

        DirectMessageRecord read = *s.data.message("m1");
        QCOMPARE(read.text, std::string(otherKey ? "🔒" : ""));
        QVERIFY(read.sealed);
        DirectMessageRecord rewrite = keepsTheBox ? read : inMemoryView(read);
        rewrite.reacts[kMe] = "❤️";
        rewrite.status = MessageStatus::Seen;
        s.data.putMessage(rewrite);
        GroupRecord group = *s.data.group("g:1");
        group.control_at = 99;
        s.data.putGroup(keepsTheBox ? group
                                    : GroupRecord{.id = group.id, .gid = group.gid, .control_at = 99});

        QCOMPARE_JSON(s.stored("direct_messages", "m1")["text"], json(""));
        s.unlock();
        const DirectMessageRecord back = *s.data.message("m1");
        QCOMPARE(back.text, std::string("texte d'origine"));
        QCOMPARE(back.reacts.at(kMe), std::string("❤️"));
        QVERIFY(back.status == MessageStatus::Seen);
        QCOMPARE(s.data.group("g:1")->name, std::string("Chorale"));
        QCOMPARE(s.data.group("g:1")->control_at, int64_t(99));
    }

    // What was written while the vault was locked is sealed by the next unlock, even on a
    // database whose first migration ran long ago.
    void nextUnlockSealsWhatWasWrittenLocked()
    {
        Store s;
        s.unlockAndReseal();
        QCOMPARE_JSON(s.db.getMeta("data.sealed"), json(true));
        s.lock();
        s.data.putMessage(message("m1", "écrit verrouillé"));
        s.data.putGroup({.id = "g:1", .gid = "1", .name = "Chorale"});
        s.data.setMeta("follows", json::array({kPeer}));
        s.data.setMeta("chat.blocked", json{{kPeer, 5}});
        QVERIFY(!isSealedRow(s.stored("direct_messages", "m1")));
        QVERIFY(!isSealedMetaValue(s.db.getMeta("follows")));
        // Read back plain while locked.
        QCOMPARE_JSON(s.data.getMeta("follows", json::array()), json::array({kPeer}));

        s.unlockAndReseal();
        QVERIFY(isSealedRow(s.stored("direct_messages", "m1")));
        QVERIFY(isSealedRow(s.stored("groups", "g:1")));
        QVERIFY(isSealedMetaValue(s.db.getMeta("follows")));
        QVERIFY(isSealedMetaValue(s.db.getMeta("chat.blocked")));
        QCOMPARE(s.data.message("m1")->text, std::string("écrit verrouillé"));
        QCOMPARE_JSON(s.data.getMeta("chat.blocked", json::object()), json({{kPeer, 5}}));

        // Running it again changes nothing.
        const json before = s.stored("direct_messages", "m1");
        s.unlockAndReseal();
        QCOMPARE_JSON(s.stored("direct_messages", "m1"), before);
    }

    void resealNeedsTheKey()
    {
        Store s;
        s.data.setMeta("follows", json::array({kPeer}));
        await(s.data.migratePlainDataToSealed());
        QVERIFY(!isSealedMetaValue(s.db.getMeta("follows")));
        QVERIFY(s.db.getMeta("data.sealed").is_null());
    }

    // Many rows at once, sealed and opened off the loop, the same as one at a time.
    void bulkWriteAndRead()
    {
        Store s;
        s.unlock();
        std::vector<DirectMessageRecord> batch;
        for (int i = 0; i < 600; ++i)
            batch.push_back(message("m" + std::to_string(1000 + i), "ligne " + std::to_string(i)));
        await(s.data.putMessages(batch));
        QCOMPARE(s.db.directMessages().count(), int64_t(600));
        QVERIFY(s.db.directMessages()
                    .where("peer", kPeer,
                           [](const DirectMessageRecord &r) { return !r.sealed || !r.text.empty(); })
                    .empty());
        // A line rewritten while the read is under way comes back once, as rewritten.
        QTimer::singleShot(0, [&] {
            DirectMessageRecord first = *s.data.message("m1000");
            first.status = MessageStatus::Seen;
            s.data.putMessage(first);
        });
        const auto read = await(s.data.loadMessagesWith(kPeer));
        QCOMPARE(read.size(), size_t(600));
        QVERIFY(read[0].status == MessageStatus::Seen);
        for (size_t i = 0; i < read.size(); ++i)
            QCOMPARE(read[i].text, "ligne " + std::to_string(i));
    }

    // The re-seal walks a large table in bounded steps and misses nothing.
    void resealCoversLargeTables()
    {
        Store s;
        std::vector<DirectMessageRecord> batch;
        for (int i = 0; i < 2500; ++i)
            batch.push_back(message("m" + std::to_string(10000 + i), "ligne " + std::to_string(i)));
        await(s.data.putMessages(batch));
        s.unlockAndReseal();
        QCOMPARE(s.db.directMessages().count(), int64_t(2500));
        QVERIFY(s.db.directMessages()
                    .where("peer", kPeer, [](const DirectMessageRecord &r) { return !r.sealed; })
                    .empty());
        QCOMPARE(s.data.message("m12499")->text, std::string("ligne 2499"));
    }

    // The old lone panic-code hash becomes a guard pair, its two members in either order.
    void legacyPanicHashBecomesGuards()
    {
        const std::string hash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
        const std::string decoy = legacyDecoyGuard(hash);
        QCOMPARE(decoy, std::string("89abcdef0123456789abcdef0123456789abcdef0123456789abcdef01234567"));
        std::set<std::string> firsts;
        for (int run = 0; run < 40; ++run) {
            Store s;
            s.db.setMeta("pin.duress-hash", hash);
            s.unlockAndReseal();
            const json guards = s.db.getMeta("pin.guards");
            QCOMPARE_JSON(std::set<std::string>(guards.begin(), guards.end()),
                          std::set<std::string>({decoy, hash}));
            QVERIFY(s.db.getMeta("pin.duress-hash", "x").is_null());
            firsts.insert(guards[0].get<std::string>());
        }
        QCOMPARE(firsts.size(), size_t(2));
    }

    void legacyGuardsAlreadyInPlace_data()
    {
        QTest::addColumn<json>("noise");
        QTest::addColumn<json>("guards");
        QTest::addColumn<bool>("rewritten");
        const std::string a(64, 'c'), b(64, 'd');
        QTest::newRow("noise and guards") << json(b) << json::array({a, b}) << false;
        QTest::newRow("no noise") << json() << json::array({a, b}) << true;
        // Without the pair, clearing the hash would turn the panic code into a wrong code.
        QTest::newRow("noise without guards") << json(b) << json() << true;
    }
    void legacyGuardsAlreadyInPlace()
    {
        QFETCH(json, noise);
        QFETCH(json, guards);
        QFETCH(bool, rewritten);
        const std::string hash(64, 'e');
        Store s;
        s.db.setMeta("pin.duress-hash", hash);
        if (!noise.is_null())
            s.db.setMeta("pin.noise-hash", noise);
        if (!guards.is_null())
            s.db.setMeta("pin.guards", guards);
        convertLegacyGuards(s.db);
        const json now = s.db.getMeta("pin.guards");
        QCOMPARE(std::find(now.begin(), now.end(), json(hash)) != now.end(), rewritten);
        if (!rewritten)
            QCOMPARE_JSON(now, guards);
        QVERIFY(s.db.getMeta("pin.duress-hash", "x").is_null());
    }
};

QTEST_GUILESS_MAIN(TestSealedData)
#include "test_sealed_data.moc"
