// The kill switch's events as prepared, and the rules by which other clients follow a migration.
#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/identity/duress_account.h"
#include "client/identity/successor_rules.h"
#include "client/nostr/keys.h"
#include "client/nostr/nip44.h"
#include "client/social/follow_list.h"
#include "client/store/database.h"
#include "support/json_compare.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vestrel;
using namespace vestrel::identity;

namespace {

using Json = nlohmann::json;
using Verdict = SuccessorRules::Verdict;
// Fixed base time, so created_at values and the 72-hour window below can be compared exactly.
constexpr int64_t kT = 1'750'000'000;
constexpr int64_t kHour = 3600;

// Builds a deterministic public key from i. Byte 0 is always 0x42, so the secret is never all
// zero, and i fills the last two bytes. So 1 to 600 give 600 distinct keys, in a known order.
std::string keyHex(int i)
{
    Bytes32 raw{};
    raw[31] = uint8_t(i & 0xff);
    raw[30] = uint8_t(i >> 8);
    raw[0] = 0x42;
    return nostr::getPublicKey(raw);
}

// Each instance draws a fresh random key pair, so authors, successors and thieves in one test
// never share a key.
struct Account {
    Bytes32 secret = nostr::generateSecretKey();
    std::string pubkey = nostr::getPublicKey(secret);
};

// A successor commitment by `author` naming `successor`, built by the code under test and signed
// with the author's secret.
nostr::Event commitment(const Account &author, const std::string &successor, int64_t at)
{
    return nostr::finalizeEvent(successorCommitmentTemplate(successor, at), author.secret);
}

// A migration to `successor`, with the commitment tag or without (a legacy migration).
nostr::Event migration(const Account &author, const std::string &successor, bool withCommit, int64_t at)
{
    // The tags go in this order, p first and then commit.
    nostr::EventTemplate tmpl;
    tmpl.kind = nostr::Kind::MIGRATION;
    tmpl.created_at = at;
    tmpl.tags = {{"p", successor}};
    if (withCommit)
        tmpl.tags.push_back({"commit", successorHash(successor)});
    return nostr::finalizeEvent(tmpl, author.secret);
}

} // namespace

class TestDuressRules : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Recreated by init and dropped by cleanup, so the commitments and migrations that
    // SuccessorRules stores as meta never carry over from one test to the next.
    std::unique_ptr<store::Database> m_db;

private slots:
    // Qt runs this before every test function, and each run gets a new temporary folder with its
    // own database.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = store::Database::openInFolder(m_dir->path());
    }
    void cleanup()
    {
        // The database goes first so that it is closed before its folder is deleted.
        m_db.reset();
        m_dir.reset();
    }

    void preparedEventsSayWhatTheyMustAndHandOffTheFirst500Follows()
    {
        const Account main;
        const Account backup;
        std::vector<std::string> follows;
        // 600 follows, more than the 500 the hand-off carries, so the cut shows.
        for (int i = 0; i < 600; ++i)
            follows.push_back(keyHex(i + 1));
        // 21600 s is the 6 h alert delay, one of the three delays that are kept.
        const PreparedKillSwitch prepared = prepareKillSwitch(main.secret, backup.pubkey, follows, kT, 21600);

        // The commitment hash is the hex SHA-256 of the successor's raw 32-byte key, not of its
        // hex text.
        const std::string hash = toHex(sha256(fromHex(backup.pubkey).value()));
        QCOMPARE(successorHash(backup.pubkey), hash);
        QCOMPARE(prepared.migration.kind, 1776);
        QCOMPARE(prepared.migration.created_at, kT);
        QCOMPARE(prepared.migration.pubkey, main.pubkey);
        QVERIFY(prepared.migration.tags ==
                nostr::Tags({{"p", backup.pubkey}, {"commit", hash}, {"alt", "migration-urgence"}}));
        QCOMPARE_JSON(Json::parse(prepared.migration.content),
                      Json({{"successor", backup.pubkey}, {"reason", "revocation"}}));
        QCOMPARE(prepared.decoyProfile.kind, 0);
        // The three events get successive timestamps, kT, kT + 1 and kT + 2.
        QCOMPARE(prepared.decoyProfile.created_at, kT + 1);
        QVERIFY(prepared.decoyProfile.tags.empty());
        QCOMPARE_JSON(
            Json::parse(prepared.decoyProfile.content),
            Json({{"name", "notes"}, {"about", "listes, recettes, pense-bête"}, {"display_name", "Notes"}}));
        QCOMPARE(prepared.contactsHandoff.kind, 30000);
        QCOMPARE(prepared.contactsHandoff.created_at, kT + 2);
        QVERIFY(prepared.contactsHandoff.tags == nostr::Tags({{"d", "vestrel-follows-handoff"}}));
        // All three come out signed by the main key.
        for (const auto *event : {&prepared.migration, &prepared.decoyProfile, &prepared.contactsHandoff})
            QVERIFY(nostr::verifyEvent(*event));

        // The backup key reads the hand-off: the first 500 follows, in order.
        const Bytes32 conversation = nostr::nip44::getConversationKey(backup.secret, main.pubkey);
        // NIP-44 conversation keys are symmetric. The backup secret with the main pubkey gives the
        // same key the main secret used with the backup pubkey.
        const Json pairs = Json::parse(nostr::nip44::decrypt(prepared.contactsHandoff.content, conversation));
        QCOMPARE(pairs.size(), size_t(500));
        QCOMPARE_JSON(pairs[0], Json::array({"p", follows[0]}));
        QCOMPARE_JSON(pairs[499], Json::array({"p", follows[499]}));
        // The count keeps all 600 follows, although the hand-off holds only 500.
        QCOMPARE(prepared.follows, int64_t(600));

        // Stored and read back alike; a record whose events were altered is refused.
        const auto back = PreparedKillSwitch::fromJson(Json::parse(prepared.toJson().dump()));
        QVERIFY(back);
        QCOMPARE_JSON(back->toJson(), prepared.toJson());
        QCOMPARE_JSON(back->emergency(),
                      Json({{"preparedAt", kT}, {"follows", 600}, {"alertDelayS", 21600}}));
        Json altered = prepared.toJson();
        altered["migration"]["content"] = "{}";
        // Changing the content after signing is enough for fromJson to return nothing.
        QVERIFY(!PreparedKillSwitch::fromJson(altered));
    }

    void commitmentCarriesItsTagsInOrder()
    {
        const Account backup;
        const nostr::EventTemplate tmpl = successorCommitmentTemplate(backup.pubkey, kT);
        QCOMPARE(tmpl.kind, 30078);
        QVERIFY(tmpl.content.empty());
        QVERIFY(tmpl.tags == nostr::Tags({{"t", "vestrel"},
                                          {"d", "durnov-successor"},
                                          {"commit", successorHash(backup.pubkey)},
                                          {"alt", "engagement compte de secours"},
                                          {"net", "vestrel-v1"},
                                          {"client", "VESTREL"}}));
    }

    // Only 0, 21600 and 86400 pass through unchanged; any other value, negative ones included,
    // becomes 0.
    void alertDelaysOtherThanTheThreeCountAsNone_data()
    {
        QTest::addColumn<qint64>("given");
        QTest::addColumn<qint64>("kept");
        QTest::newRow("immediate") << qint64(0) << qint64(0);
        QTest::newRow("6 h") << qint64(21600) << qint64(21600);
        QTest::newRow("24 h") << qint64(86400) << qint64(86400);
        QTest::newRow("1 h") << qint64(3600) << qint64(0);
        QTest::newRow("negative") << qint64(-21600) << qint64(0);
    }
    void alertDelaysOtherThanTheThreeCountAsNone()
    {
        QFETCH(qint64, given);
        QFETCH(qint64, kept);
        QCOMPARE(normalizeAlertDelay(given), kept);
    }

    // A commitment seen at kT, then the migration at kT + `after` hours.
    void migrationNeedsACommitmentSeen72HoursBefore_data()
    {
        QTest::addColumn<int>("afterHours");
        QTest::addColumn<bool>("followed");
        QTest::newRow("71 h") << 71 << false;
        // The bound is inclusive. At 72 h, kT + 259200, the migration is followed; at 71 h, kT +
        // 255600, it is not.
        QTest::newRow("72 h") << 72 << true;
        QTest::newRow("a week") << 168 << true;
    }
    void migrationNeedsACommitmentSeen72HoursBefore()
    {
        QFETCH(int, afterHours);
        QFETCH(bool, followed);
        SuccessorRules rules(*m_db);
        const Account author, successor, thief;
        // The second argument is the time the commitment counts as seen; here that is kT, ten
        // seconds after its created_at.
        QVERIFY(rules.noteCommitment(commitment(author, successor.pubkey, kT - 10), kT));
        const int64_t then = kT + afterHours * kHour;
        const auto decision = rules.decideMigration(migration(author, successor.pubkey, true, then), then);
        QCOMPARE(decision.followed(), followed);
        QCOMPARE(decision.successor, successor.pubkey);
        // The meta key holds a string only once a migration has been followed.
        QCOMPARE(m_db->getMeta("successor.migrated." + author.pubkey, nullptr).is_string(), followed);
        // The thief's own key was never committed: refused whatever the time.
        QVERIFY(!rules.decideMigration(migration(author, thief.pubkey, true, then), then).followed());
        if (followed) {
            // Remembered: the same successor again, even later, and never another one, even committed.
            QVERIFY(rules.noteCommitment(commitment(author, thief.pubkey, then), then));
            const int64_t later = then + 100 * kHour;
            // Accepted is checked by verdict here, not just followed(), so the remembered path
            // gives the full verdict.
            QCOMPARE(rules.decideMigration(migration(author, successor.pubkey, true, later), later).verdict,
                     Verdict::Accepted);
            QVERIFY(!rules.decideMigration(migration(author, thief.pubkey, true, later), later).followed());
        }
    }

    void migrationOfAnAuthorWithoutCommitment_data()
    {
        QTest::addColumn<bool>("withCommit");
        QTest::addColumn<int>("verdict");
        // The verdict is carried as an int because the data column is declared as int.
        QTest::newRow("legacy, no commit tag") << false << int(Verdict::Legacy);
        QTest::newRow("commit tag, nothing recorded") << true << int(Verdict::Rejected);
    }
    void migrationOfAnAuthorWithoutCommitment()
    {
        QFETCH(bool, withCommit);
        QFETCH(int, verdict);
        SuccessorRules rules(*m_db);
        const Account author, successor;
        const auto decision = rules.decideMigration(migration(author, successor.pubkey, withCommit, kT), kT);
        QCOMPARE(int(decision.verdict), verdict);
        // A legacy migration is followed but not remembered.
        QVERIFY(m_db->getMeta("successor.migrated." + author.pubkey, nullptr).is_null());
    }

    void malformedOrForgedMigrationsAreRefused()
    {
        SuccessorRules rules(*m_db);
        const Account author;
        nostr::EventTemplate noKey;
        noKey.kind = nostr::Kind::MIGRATION;
        // The p tag is bech32 text, not a hex key, so there is no successor to follow.
        noKey.tags = {{"p", "npub1notakey"}};
        QVERIFY(!rules.decideMigration(nostr::finalizeEvent(noKey, author.secret), kT).followed());
        nostr::Event forged = migration(author, Account().pubkey, false, kT);
        forged.tags.push_back({"x", "y"});
        // Adding a tag after signing makes the id and signature stale. Clearing the cached check
        // makes decideMigration verify the event again.
        forged.verified.reset(); // as it would arrive: not yet checked
        QVERIFY(!rules.decideMigration(forged, kT).followed());
    }

    void commitmentsKeepTheLastFiveOnceEach()
    {
        SuccessorRules rules(*m_db);
        const Account author;
        std::vector<std::string> successors;
        // Seven commitments one second apart, each newer than the last.
        for (int i = 0; i < 7; ++i) {
            successors.push_back(Account().pubkey);
            QVERIFY(rules.noteCommitment(commitment(author, successors.back(), kT + i), kT + i));
        }
        // The same hash again is not recorded, even with an upper-case commit.
        nostr::EventTemplate upper = successorCommitmentTemplate(successors.back(), kT + 50);
        for (auto &tag : upper.tags)
            if (tag[0] == "commit")
                std::transform(tag[1].begin(), tag[1].end(), tag[1].begin(), ::toupper);
        QVERIFY(!rules.noteCommitment(nostr::finalizeEvent(upper, author.secret), kT + 50));
        const Json stored = m_db->getMeta("successor.commits." + author.pubkey, nullptr);
        QCOMPARE(stored.size(), size_t(5));
        // Seven kept to five means indices 0 and 1 fall out, so the oldest entry left is
        // successors[2].
        QCOMPARE(stored[0]["hash"].get<std::string>(), successorHash(successors[2]));
        QCOMPARE(stored[4]["hash"].get<std::string>(), successorHash(successors[6]));
        // seenAt and createdAt are both kT + 6, because that commitment was made and noted at the
        // same time.
        QCOMPARE(stored[4]["seenAt"].get<int64_t>(), kT + 6);
        QCOMPARE(stored[4]["createdAt"].get<int64_t>(), kT + 6);
        // The first two are forgotten: a migration to them is refused.
        const int64_t later = kT + 100 * kHour;
        // later is kT + 360000, well past 72 hours after every commitment, so only forgetting can
        // explain the refusal.
        QVERIFY(!rules.decideMigration(migration(author, successors[0], true, later), later).followed());
        QVERIFY(rules.decideMigration(migration(author, successors[2], true, later), later).followed());
    }
};

QTEST_GUILESS_MAIN(TestDuressRules)
#include "test_duress_rules.moc"
