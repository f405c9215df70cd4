// Sealed rows and sealed meta values on a real database file: what a sealed row keeps in
// plain, what opens again, and what a wrong or missing key reads as.
#include "client/common/crypto.h"
#include "client/common/user_error.h"
#include "client/store/database.h"
#include "client/store/records.h"
#include "client/store/sealed_meta.h"
#include "client/store/sealed_rows.h"
#include "client/store/sealing.h"

#include <QTemporaryDir>
#include <QTest>

#include "support/json_compare.h"

using namespace vestrel;
using namespace vestrel::store;
using nlohmann::json;

// Registers json with Qt's meta-type system so the data-driven tests below can use it as a QTest
// column type.
Q_DECLARE_METATYPE(json)

namespace {

const std::string kPeer(64, 'b');
const std::string kMe(64, 'a');

// The fields of `row` named in `fields`, absent ones left out.
json pick(const json &row, std::initializer_list<const char *> fields)
{
    json out = json::object();
    for (const char *f : fields)
        if (row.contains(f))
            out[f] = row[f];
    return out;
}

// Every field is set, including the recipient, the media bytes and the remote descriptor, so each
// part the sealer hides or keeps shows up in the expected rows of rowsSealAndOpen_data.
json messageRow()
{
    DirectMessageRecord m;
    m.id = std::string(64, '1');
    m.peer = kPeer;
    m.from = kMe;
    m.to = kPeer;
    m.mine = true;
    m.created_at = 1700000000;
    m.type = "media";
    m.text = "rendez-vous sous le pont";
    m.ttl = 60;
    m.topic = "sorties";
    m.status = MessageStatus::Sent;
    m.reacts = {{kPeer, "👍"}};
    m.viewed = true;
    m.readAt = 1700000001000;
    m.media = DirectMessageMedia{
        "image/png", "pont.png", Bytes{0x89, 'P', 'N', 'G', 0, 7},
        1.0,         "",         json{{"url", "https://127.0.0.1/m"}, {"key", "cle-du-fichier"}},
        false};
    return toRow(m);
}

// Members, admins and topics are filled in because the sealed row empties all three, while the id,
// gid and three timestamps stay readable.
json groupRow()
{
    return toRow(GroupRecord{.id = "g:42",
                             .gid = "42",
                             .name = "Les randonneurs",
                             .members = {kMe, kPeer},
                             .admins = {kMe},
                             .creator = kMe,
                             .topics = {"sorties"},
                             .created_at = 1700000000,
                             .name_at = 1700000100,
                             .control_at = 1700000200});
}

// The secret is the row key, and sealing stores it shortened: "0123456789abcdef01234567" becomes
// "01234567…", as iOuter below shows.
json inviteRow()
{
    return toRow(InviteRecord{.secret = "0123456789abcdef01234567",
                              .gid = "42",
                              .name = "Les randonneurs",
                              .createdBy = kMe,
                              .createdAt = 1700000300,
                              .revoked = 0});
}

} // namespace

class TestSealedRows : public QObject {
    Q_OBJECT

    Sealing m_sealing;
    // Three sealing layers: m_sealing and m_other get different random keys in initTestCase, and
    // m_locked never gets one, so it stands for a locked vault.
    Sealing m_other;
    Sealing m_locked;

private slots:
    void initTestCase()
    {
        m_sealing.setDataKey(randomBytes32());
        m_other.setDataKey(randomBytes32());
    }

    void sealAndOpenWithoutKeyNeedTheVault()
    {
        // Both sealing and opening without a key must throw UserError with the locked-vault
        // message; QFAIL catches a call that returns instead.
        for (auto attempt : {std::function<void()>([&] { m_locked.sealJson(json::array()); }),
                             std::function<void()>([&] { m_locked.openJson(Bytes(32), Bytes(12)); })}) {
            try {
                attempt();
                QFAIL("no error");
            } catch (const UserError &e) {
                QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("coffre verrouillé"));
            }
        }
        // With a key, each box carries a 12-byte IV, opens to the same JSON under that key, and
        // throws std::runtime_error under a different key.
        const SealedBox box = m_sealing.sealJson({{"a", 1}});
        QCOMPARE(box.iv.size(), size_t(12));
        QCOMPARE_JSON(m_sealing.openJson(box.data, box.iv), json({{"a", 1}}));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_other.openJson(box.data, box.iv));
    }

    // Each table: what stays plain after sealing, what opening gives back, and how a row
    // sealed under another key reads.
    void rowsSealAndOpen_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<json>("plain");
        QTest::addColumn<json>("expectedOuter"); // the sealed row without its box
        QTest::addColumn<json>("unopened");      // what the wrong key reads, box left out
        const json m = messageRow();
        // The expected sealed message has its text and recipient blanked, its media bytes removed
        // and its remote descriptor nulled, while everything else, reactions and topic included,
        // stays plain.
        json mOuter = m;
        mOuter["text"] = "";
        mOuter["to"] = "";
        mOuter["media"].erase("blob");
        mOuter["media"]["remote"] = nullptr;
        json mUnopened = mOuter;
        // Only the message gets a placeholder under the wrong key; groups and invites read as
        // their blank outer row, so their unopened value equals the outer one.
        mUnopened["text"] = "🔒";
        QTest::newRow("direct_messages") << 0 << m << mOuter << mUnopened;

        const json g = groupRow();
        const json gOuter = {{"id", "g:42"},
                             {"gid", "42"},
                             {"created_at", 1700000000},
                             {"name_at", 1700000100},
                             {"control_at", 1700000200},
                             {"name", ""},
                             {"creator", ""},
                             {"members", json::array()},
                             {"admins", json::array()},
                             {"topics", json::array()}};
        QTest::newRow("groups") << 1 << g << gOuter << gOuter;

        const json i = inviteRow();
        const json iOuter = {{"secret", "01234567…"}, {"gid", "42"}, {"createdAt", 1700000300},
                             {"revoked", 0},          {"name", ""},  {"createdBy", ""}};
        QTest::newRow("invites") << 2 << i << iOuter << iOuter;
    }
    void rowsSealAndOpen()
    {
        QFETCH(int, table);
        QFETCH(json, plain);
        QFETCH(json, expectedOuter);
        QFETCH(json, unopened);
        // Columns 0, 1 and 2 pick the message, group and invite sealer.
        const RowSealer &sealer = table == 0 ? messageSealer() : table == 1 ? groupSealer() : inviteSealer();
        QTemporaryDir dir;
        Database db(dir.filePath("vestrel.sqlite"));

        // Stored and read back through the file, as the stores do.
        const json sealed = sealer.seal(plain, m_sealing);
        db.table(sealer.table).put(sealed);
        // The key is read through the table's schema, so the invite is fetched under its shortened
        // secret rather than the full one.
        const std::string key = sealed[db.table(sealer.table).schema().key];
        const json stored = *db.table(sealer.table).get(key);
        QCOMPARE_JSON(stored["sealed"], json(1));
        QCOMPARE(stored["iv"].get_binary().size(), size_t(12));
        // The box fields change with every random IV, so they are removed before the rest is
        // compared with the expected outer row.
        json outer = stored;
        for (const char *f : {"sealed", "blob", "iv"})
            outer.erase(f);
        QCOMPARE_JSON(outer, expectedOuter);

        // Sealing again changes nothing; the right key gives every field back.
        QCOMPARE_JSON(sealer.seal(stored, m_sealing), stored);
        json opened = sealer.open(stored, m_sealing);
        QCOMPARE_JSON(opened["sealed"], json(0));
        QVERIFY(!opened.contains("blob") && !opened.contains("iv"));
        opened.erase("sealed");
        QCOMPARE_JSON(opened, plain);

        // Another key: nothing opens, nothing is lost.
        json wrong = sealer.open(stored, m_other);
        QCOMPARE_JSON(wrong["sealed"], json(1));
        QCOMPARE_JSON(pick(wrong, {"blob", "iv"}), pick(stored, {"blob", "iv"}));
        for (const char *f : {"sealed", "blob", "iv"})
            wrong.erase(f);
        QCOMPARE_JSON(wrong, unopened);

        // No key: sealing and opening leave the row as it is.
        QCOMPARE_JSON(sealer.seal(plain, m_locked), plain);
        QCOMPARE_JSON(sealer.open(stored, m_locked), stored);
        // A row that only says it is sealed, without its box, is left alone.
        json boxless = plain;
        boxless["sealed"] = 1;
        QCOMPARE_JSON(sealer.open(boxless, m_sealing), boxless);
    }

    // The message read under the wrong key still shows its attachment and its reactions.
    void unopenedMessageKeepsMediaAndReactions()
    {
        // The wrong-key row goes through the record type and back via toRow; the record keeps blob
        // and iv, so the right key still recovers the text, the media bytes and the remote key.
        const json stored = sealMessageRow(messageRow(), m_sealing);
        DirectMessageRecord r;
        fromRow(openMessageRow(stored, m_other), r);
        QCOMPARE(r.text, std::string("🔒"));
        QVERIFY(r.sealed && !r.blob.empty() && r.iv.size() == 12);
        QVERIFY(r.media.has_value());
        QCOMPARE(r.media->mime, std::string("image/png"));
        QCOMPARE(r.media->name, std::string("pont.png"));
        QCOMPARE(r.reacts.at(kPeer), std::string("👍"));
        DirectMessageRecord back;
        fromRow(openMessageRow(toRow(r), m_sealing), back);
        QCOMPARE(back.text, std::string("rendez-vous sous le pont"));
        QCOMPARE(*back.media->blob, (Bytes{0x89, 'P', 'N', 'G', 0, 7}));
        QCOMPARE_JSON(back.media->remote["key"], json("cle-du-fichier"));
    }

    void sensitiveMeta_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("sensitive");
        // Every listed sensitive key must report true; the second list holds keys expected to stay
        // plain, some of them starting like keys sealed elsewhere (follows, chat.blocked), so a
        // shared prefix alone must not make a key sensitive.
        for (const char *key : kSensitiveMetaKeys)
            QTest::newRow(key) << QString::fromUtf8(key) << true;
        for (const char *key : {"pubkey", "pin.guards", "follows.private_at", "chat.viewed.v1", "safety.bans",
                                "follows.x", "chat"})
            QTest::newRow(key) << QString::fromUtf8(key) << false;
    }
    void sensitiveMeta()
    {
        QFETCH(QString, key);
        QFETCH(bool, sensitive);
        const std::string k = key.toStdString();
        QCOMPARE(isSensitiveMeta(k), sensitive);
        QTemporaryDir dir;
        Database db(dir.filePath("vestrel.sqlite"));
        const json value = json::array({kPeer, "secret-value"});

        // Locked: stored plain, read back as it is.
        setSealedMeta(db, m_locked, k, value);
        QCOMPARE_JSON(db.getMeta(k), value);
        QCOMPARE_JSON(getSealedMeta(db, m_sealing, k, json::array()), value);

        // Unlocked: only the sensitive keys are sealed.
        setSealedMeta(db, m_sealing, k, value);
        const json stored = db.getMeta(k);
        QCOMPARE(isSealedMetaValue(stored), sensitive);
        QCOMPARE(stored.dump().find("secret-value") == std::string::npos, sensitive);
        QCOMPARE_JSON(getSealedMeta(db, m_sealing, k, json::array()), value);
        // Another key or none: the caller's fallback.
        QCOMPARE_JSON(getSealedMeta(db, m_other, k, "fallback"), sensitive ? json("fallback") : value);
        QCOMPARE_JSON(getSealedMeta(db, m_locked, k, "fallback"), sensitive ? json("fallback") : value);
        // Missing or null: the fallback.
        db.setMeta(k, nullptr);
        QCOMPARE_JSON(getSealedMeta(db, m_sealing, k, 7), json(7));
        QCOMPARE_JSON(getSealedMeta(db, m_sealing, "absent", 7), json(7));
    }
};

QTEST_GUILESS_MAIN(TestSealedRows)
#include "test_sealed_rows.moc"
