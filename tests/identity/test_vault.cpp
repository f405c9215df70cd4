// The identity vault on a real database file: identities, phrases, codes, the panic code and lock-outs.
#include "client/common/async.h"
#include "client/common/clock.h"
#include "client/common/hex.h"
#include "client/common/user_error.h"
#include "client/identity/bip39.h"
#include "client/identity/device_key.h"
#include "client/identity/mnemonic.h"
#include "client/identity/vault.h"
#include "client/identity/vault_crypto.h"
#include "client/nostr/keys.h"
#include "client/store/database.h"
#include "support/await_task.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace vestrel;
using namespace vestrel::store;
using namespace vestrel::identity;

namespace {
using test::await;

// The text of the UserError a task ends with, or "" when it succeeds.
template <typename T> QString failure(QCoro::Task<T> task)
{
    try {
        // Only UserError becomes text; any other exception leaves this helper and fails the test,
        // so an unexpected kind of error is never mistaken for the expected message.
        await(std::move(task));
    } catch (const UserError &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The synchronous counterpart of failure, for vault calls that throw directly instead of returning
// a task.
template <typename F> QString failureOf(F &&f)
{
    try {
        f();
    } catch (const UserError &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// All three codes are six digits, the shortest length setPins accepts, and kWrong matches neither
// the normal nor the panic code.
constexpr const char *kCode = "246810";
constexpr const char *kPanic = "135790";
constexpr const char *kWrong = "000000";

// One profile: a database file, a key file and a clock the test moves.
struct Profile {
    // Member order matters: each default initializer uses the members above it, so the temporary
    // folder exists before the database opens in it, and db, deviceKeys and clock exist before
    // makeVault hands them to the vault.
    QTemporaryDir dir;
    std::unique_ptr<Database> db = Database::openInFolder(dir.path());
    FileDeviceKeyStore deviceKeys{QDir(dir.path()).filePath(QStringLiteral("device.key"))};
    ManualClock clock;
    // Set by the data-key sink: a key after create, unlock or restore, and nullopt after
    // lockVault, so tests can check what the sealing layer would hold.
    std::optional<Bytes32> sealingKey; // what the sealing layer was last told
    // Counts calls of the sealing migration; it lives in the Profile rather than the vault, so
    // restart does not reset it.
    int migrations = 0;
    std::unique_ptr<IdentityVault> vault = makeVault();

    std::unique_ptr<IdentityVault> makeVault()
    {
        auto v = std::make_unique<IdentityVault>(*db, deviceKeys, clock);
        // The sink captures this, so the Profile must outlive every vault it makes; restart keeps
        // the Profile and only swaps the vault.
        v->setDataKeySink([this](const std::optional<Bytes32> &key) { sealingKey = key; });
        // A do-nothing migration that only counts, so tests can assert how many times the vault
        // asked for a re-seal.
        v->setSealingMigration([this]() -> QCoro::Task<> {
            ++migrations;
            co_return;
        });
        return v;
    }
    // A fresh vault object on the same files, as after a restart.
    void restart() { vault = makeVault(); }
};

QString js(const nlohmann::json &value)
{
    // Comparing JSON through its dumped text lets QCOMPARE show both values readably on failure
    // and compares type as well as value, so 0 and "0" differ.
    return QString::fromStdString(value.dump());
}

QString phraseOf(uint8_t fill)
{
    // Sixteen bytes of one repeated value give 128 bits of entropy, which BIP39 turns into a
    // 12-word phrase; the same fill always yields the same phrase, so tests can rebuild it.
    return QString::fromStdString(entropyToMnemonic(Bytes(16, fill)));
}

QString withoutAccents(const QString &text)
{
    // NFKD splits an accented letter into its base letter and a combining mark, for example "é"
    // into "e" plus a combining acute; dropping the non-spacing marks then leaves "e".
    QString bare = text.normalized(QString::NormalizationForm_KD);
    bare.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return bare;
}

// Runs attempts side by side, as a page sending them all at once would; their answers in order.
QStringList sideBySide(const std::vector<std::function<QCoro::Task<std::string>()>> &attempts)
{
    // Slots are filled in advance so each attempt writes its own index whatever order the attempts
    // finish in.
    QStringList answers;
    for (size_t i = 0; i < attempts.size(); ++i)
        answers << QString();
    size_t done = 0;
    TaskSet running;
    for (size_t i = 0; i < attempts.size(); ++i) {
        // The coroutine lambda takes its state as parameters instead of captures: parameters are
        // copied into the coroutine frame, while captures would live in the temporary closure that
        // is gone once start returns; answers and done are references to locals that this function
        // keeps alive by waiting.
        running.start([](QStringList &answers, size_t &done, size_t i,
                         std::function<QCoro::Task<std::string>()> attempt) -> QCoro::Task<> {
            try {
                answers[qsizetype(i)] = QString::fromStdString(co_await attempt());
            } catch (const UserError &e) {
                answers[qsizetype(i)] = QString::fromUtf8(e.what());
            }
            ++done;
        }(answers, done, i, attempts[i]));
    }
    // Spins the event loop until every attempt has recorded an answer, or gives up after 120
    // seconds.
    QTest::qWaitFor([&] { return done == attempts.size(); }, 120000);
    return answers;
}

QString pubOfPhrase(const QString &phrase)
{
    // The public key is derived here straight from the phrase, independently of the vault, so
    // comparing it with the vault's answer checks the vault's derivation.
    return QString::fromStdString(
        nostr::getPublicKey(secretKeyFromMnemonic(normalizeMnemonic(phrase.toStdString()))));
}
} // namespace

class TestVault : public QObject {
    Q_OBJECT

    std::unique_ptr<Profile> m_locked; // one protected, locked vault shared by the rows of a table

private slots:
    void createIdentityMakesTwoAccountsAndUnlocks()
    {
        Profile p;
        QVERIFY(!p.vault->hasVault());
        // The vault does not exist until an identity is created, and creation leaves it unlocked.
        const auto created = await(p.vault->createIdentity());
        QVERIFY(p.vault->hasVault());
        QVERIFY(validateMnemonic(created.mnemonic));
        QVERIFY(validateMnemonic(created.backupMnemonic));
        QVERIFY(created.mnemonic != created.backupMnemonic);
        QCOMPARE(pubOfPhrase(QString::fromStdString(created.mnemonic)),
                 QString::fromStdString(created.pubkey));
        QCOMPARE(pubOfPhrase(QString::fromStdString(created.backupMnemonic)),
                 QString::fromStdString(created.backupPubkey));
        QCOMPARE(p.vault->getLocalPubkey(), created.pubkey);
        QCOMPARE(nostr::getPublicKey(p.vault->getSecretKey()), created.pubkey);
        QCOMPARE(p.vault->secretKeyHex(), toHex(p.vault->getSecretKey()));
        QCOMPARE(js(p.db->getMeta("pubkey")), js(nlohmann::json(created.pubkey)));
        QCOMPARE(js(p.db->getMeta("backup.pubkey")), js(nlohmann::json(created.backupPubkey)));
        QCOMPARE(js(p.db->getMeta("identity.created_at")), js(nlohmann::json(p.clock.nowMs())));
        QCOMPARE(p.vault->exportMnemonic(), created.mnemonic);
        QCOMPARE(p.vault->exportBackupMnemonic(), created.backupMnemonic);
        QCOMPARE(nostr::getPublicKey(p.vault->getBackupSecretKey()), created.backupPubkey);
        QVERIFY(p.sealingKey.has_value());
        QCOMPARE(toHex(*p.sealingKey), toHex(*p.vault->dataKey()));
        QCOMPARE(p.migrations, 1); // the re-seal runs once the key is installed
        // The main and backup accounts each store a secret key row and a phrase row, each with a
        // 12-byte IV, the standard nonce size for AES-GCM.
        for (const char *id : {"nsec", "mnemonic", "nsec-backup", "mnemonic-backup"}) {
            const auto row = p.db->vault().get(id);
            QVERIFY2(row.has_value(), id);
            QCOMPARE(row->iv.size(), size_t(12));
        }
        // Nothing secret is stored in the clear: the phrase's bytes appear in no row.
        for (const auto &row : p.db->vault().all())
            QVERIFY(std::search(row.data.begin(), row.data.end(), created.mnemonic.begin(),
                                created.mnemonic.end()) == row.data.end());
    }

    void lockForgetsEverything()
    {
        Profile p;
        const auto created = await(p.vault->createIdentity());
        p.vault->lockVault();
        QCOMPARE(failureOf([&] { p.vault->getSecretKey(); }), QStringLiteral("coffre verrouillé"));
        // After a lock even the public key is gone from memory, so its getter reports a missing
        // identity instead of a locked vault.
        QCOMPARE(failureOf([&] { p.vault->getLocalPubkey(); }), QStringLiteral("identité absente"));
        QCOMPARE(failureOf([&] { p.vault->exportMnemonic(); }), QStringLiteral("coffre verrouillé"));
        QCOMPARE(failure(p.vault->ensureBackupKey()), QStringLiteral("coffre verrouillé"));
        QVERIFY(!p.vault->peekSecretKey());
        QVERIFY(!p.vault->peekLocalPubkey());
        QVERIFY(!p.vault->dataKey());
        QVERIFY(!p.sealingKey);
        // A fresh vault object with nothing in memory; unlocking must work from the database and
        // device key file alone.
        p.restart();
        QCOMPARE(await(p.vault->unlockWithMasterKey()), created.pubkey);
        QCOMPARE(p.vault->exportMnemonic(), created.mnemonic);
        // The counter survives the restart because it belongs to the Profile.
        QCOMPARE(p.migrations, 2); // the new identity, then the unlock
    }

    // Unlock and restore only ever load the device key: one that is gone or another one is an
    // error for the user, and no new key file appears.
    void deviceKeyIsNeverReplaced()
    {
        Profile p;
        const auto created = await(p.vault->createIdentity());
        p.vault->lockVault();
        const QString keyFile = QDir(p.dir.path()).filePath(QStringLiteral("device.key"));
        // The key file is moved aside, not deleted, so it can be put back at the end and the
        // account opened again.
        QVERIFY(QFile::rename(keyFile, keyFile + ".kept"));
        QCOMPARE(failure(p.vault->unlockWithMasterKey()), QStringLiteral("clé de l’appareil introuvable"));
        QCOMPARE(failure(p.vault->restoreFromMnemonic(phraseOf(0x9c).toStdString())),
                 QStringLiteral("clé de l’appareil introuvable"));
        // Neither failed call created a new key file in place of the missing one.
        QVERIFY(!QFile::exists(keyFile));

        // A random key written where the device key belongs stands for a device key that belongs
        // to something else.
        await(p.deviceKeys.save(nostr::generateSecretKey()));
        QCOMPARE(failure(p.vault->unlockWithMasterKey()),
                 QStringLiteral("la clé de cet appareil n’ouvre pas le coffre"));
        // A restore under another key leaves the vault as it was: the data key is not replaced.
        const auto before = p.db->vault().all();
        QCOMPARE(failure(p.vault->restoreFromMnemonic(phraseOf(0x9c).toStdString())),
                 QStringLiteral("data-key illisible"));
        // Row count and every row's bytes are compared, so a restore that rewrote any entry in
        // place would also be caught.
        QCOMPARE(p.db->vault().all().size(), before.size());
        for (const auto &row : before)
            QVERIFY2(p.db->vault().get(row.id)->data == row.data, row.id.c_str());
        // The wrong key file must go before the original is renamed back, since a rename onto an
        // existing file fails.
        QVERIFY(QFile::remove(keyFile));

        QVERIFY(QFile::rename(keyFile + ".kept", keyFile));
        QCOMPARE(await(p.vault->unlockWithMasterKey()), created.pubkey);
        QCOMPARE(p.vault->exportMnemonic(), created.mnemonic);
    }

    void missingEntryIsNamed()
    {
        Profile p;
        VaultEntries entries(*p.db);
        // The error text names the id of the absent entry.
        QCOMPARE(failureOf([&] { entries.read("mnemonic-backup", Bytes32{}, "illisible"); }),
                 QStringLiteral("mnemonic-backup absent"));
    }

    void restoreAcceptsHowPeopleType_data()
    {
        QTest::addColumn<QString>("typed");
        // Every row types the same 12 words differently; the test expects all of them to restore
        // one identity.
        const QString canonical = phraseOf(0x9c);
        QTest::newRow("canonical") << canonical;
        QTest::newRow("capitals") << canonical.toUpper();
        // Leading, trailing and tripled spaces between words.
        QTest::newRow("extra spaces") << QStringLiteral("  ") +
                                             QString(canonical).replace(' ', QStringLiteral("   ")) +
                                             QStringLiteral(" ");
        QTest::newRow("composed accents") << canonical.normalized(QString::NormalizationForm_C);
        QTest::newRow("without accents") << withoutAccents(canonical);
    }
    void restoreAcceptsHowPeopleType()
    {
        QFETCH(QString, typed);
        const QString canonical = phraseOf(0x9c);
        QVERIFY(canonical.normalized(QString::NormalizationForm_C) != canonical); // the phrase has accents
        Profile p;
        await(p.vault->createIdentity());
        const std::string pub = await(p.vault->restoreFromMnemonic(typed.toStdString()));
        QCOMPARE(QString::fromStdString(pub), pubOfPhrase(canonical));
        QCOMPARE(p.vault->getLocalPubkey(), pub);
        // The exported phrase is the canonical form, not what was typed, so normalization happens
        // before the phrase is stored.
        QCOMPARE(QString::fromStdString(p.vault->exportMnemonic()), canonical);
        QCOMPARE(js(p.db->getMeta("pubkey")), js(nlohmann::json(pub)));
        // A restore over an existing identity asks for one more re-seal.
        QCOMPARE(p.migrations, 2); // the new identity, then the restored one
    }

    void restoreRefusesInvalidPhrases_data()
    {
        QTest::addColumn<QString>("phrase");
        // The last of the 12 words holds the 4 checksum bits, so changing it to a different word
        // almost always breaks the checksum.
        QStringList words = phraseOf(0x9c).split(' ');
        // Whichever of two words the phrase does not already end with is used, so the row always
        // changes the phrase.
        words[11] =
            words[11] == QLatin1String("abandon") ? QStringLiteral("abeille") : QStringLiteral("abandon");
        QTest::newRow("checksum") << words.join(' ');
        // A valid-looking phrase in another wordlist must still be refused.
        QTest::newRow("english")
            << "leader monkey parrot ring guide accident before fence cannon height naive bean";
        QTest::newRow("empty") << "";
    }
    void restoreRefusesInvalidPhrases()
    {
        QFETCH(QString, phrase);
        // About one altered phrase in sixteen still passes its 4-bit checksum; then the row has
        // nothing to test and is skipped.
        if (validateMnemonic(normalizeMnemonic(phrase.toStdString())))
            QSKIP("the altered phrase happens to be valid");
        Profile p;
        QCOMPARE(failure(p.vault->restoreFromMnemonic(phrase.toStdString())),
                 QStringLiteral("phrase mnémonique invalide"));
        // A refused restore leaves no vault behind.
        QVERIFY(!p.vault->hasVault());
    }

    void ensureBackupKeyWithAndWithoutWords()
    {
        Profile p;
        const auto created = await(p.vault->createIdentity());
        // Without words, ensureBackupKey returns the backup account that already exists and
        // reports that nothing was created.
        const auto same = await(p.vault->ensureBackupKey());
        QCOMPARE(same.pubkey, created.backupPubkey);
        QVERIFY(!same.created);

        const QString words = phraseOf(0x33).toUpper();
        // Upper-case words are accepted and normalized; the exported phrase below is the
        // lower-case canonical one.
        const auto imported = await(p.vault->ensureBackupKey(words.toStdString()));
        QVERIFY(imported.created);
        QCOMPARE(QString::fromStdString(imported.pubkey), pubOfPhrase(phraseOf(0x33)));
        QCOMPARE(js(p.db->getMeta("backup.pubkey")), js(nlohmann::json(imported.pubkey)));
        QCOMPARE(QString::fromStdString(p.vault->exportBackupMnemonic()), phraseOf(0x33));
        QCOMPARE(failure(p.vault->ensureBackupKey(std::string("pas une phrase"))),
                 QStringLiteral("mots du compte de secours invalides"));

        // With codes set, imported words are kept under the code's key.
        await(p.vault->setPins(kCode, kPanic));
        // With codes set, imported backup words go only into the code-protected "-pin" rows, never
        // the plain "nsec-backup" row.
        const auto again = await(p.vault->ensureBackupKey(phraseOf(0x44).toStdString()));
        QVERIFY(again.created);
        QVERIFY(p.db->vault().get("nsec-backup-pin").has_value());
        QVERIFY(!p.db->vault().get("nsec-backup").has_value());
        p.vault->lockVault();
        // The code unlock must reach the newly imported backup key, which shows it was written
        // under the code's key.
        QCOMPARE(await(p.vault->unlockWithPin(kCode)), std::string("ok"));
        QCOMPARE(await(p.vault->ensureBackupKey()).pubkey, again.pubkey);
        QCOMPARE(QString::fromStdString(p.vault->exportBackupMnemonic()), phraseOf(0x44));
    }

    void setPinsChecksTheCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("panic");
        QTest::addColumn<QString>("error");
        // An empty error means setPins is expected to succeed.
        QTest::newRow("six and six") << "123456"
                                     << "654321"
                                     << "";
        QTest::newRow("code of five") << "12345"
                                      << "654321"
                                      << "Code trop court : 6 chiffres minimum";
        QTest::newRow("panic of five") << "123456"
                                       << "65432"
                                       << "Code trop court : 6 chiffres minimum";
        QTest::newRow("equal codes") << "123456"
                                     << "123456"
                                     << "le PIN de panique doit différer";
    }
    void setPinsChecksTheCodes()
    {
        QFETCH(QString, code);
        QFETCH(QString, panic);
        QFETCH(QString, error);
        Profile p;
        await(p.vault->createIdentity());
        QCOMPARE(failure(p.vault->setPins(code.toStdString(), panic.toStdString())), error);
        // Codes count as enabled exactly when setPins succeeded, so a refused pair leaves no code
        // protection half set up.
        QCOMPARE(p.vault->isPinEnabled(), error.isEmpty());
    }

    void setPinsRemovesThePlainCopies()
    {
        Profile p;
        const auto created = await(p.vault->createIdentity());
        // Kept to check that setting codes does not replace the data key that earlier sealed data
        // depends on.
        const Bytes32 dataKey = *p.vault->dataKey();
        await(p.vault->setPins(kCode, kPanic));
        // Once codes are set, no plain copy remains: every secret row, the data-key row included,
        // is removed.
        for (const char *id : {"nsec", "mnemonic", "nsec-backup", "mnemonic-backup", "data-key"})
            QVERIFY2(!p.db->vault().get(id).has_value(), id);
        for (const char *id :
             {"nsec-pin", "mnemonic-pin", "nsec-backup-pin", "mnemonic-backup-pin", "pin-salt"})
            QVERIFY2(p.db->vault().get(id).has_value(), id);
        // A 16-byte salt stored with an empty IV, so it is kept as raw bytes rather than sealed.
        QCOMPARE(p.db->vault().get("pin-salt")->data.size(), size_t(16));
        QVERIFY(p.db->vault().get("pin-salt")->iv.empty());
        QVERIFY(p.vault->hasVault());
        QVERIFY(p.vault->isPinEnabled());
        const auto guards = p.db->getMeta("pin.guards");
        // Two guard entries are expected after setPins.
        QVERIFY(guards.is_array() && guards.size() == 2);
        QCOMPARE(js(p.db->getMeta("pin.fails")), js(nlohmann::json(0)));
        QVERIFY(p.db->getMeta("pin.duress-hash", "x").is_null());
        QCOMPARE(toHex(*p.vault->dataKey()), toHex(dataKey));
        // Setting codes asks for one more re-seal after the identity's own.
        QCOMPARE(p.migrations, 2); // the new identity, then the codes

        p.vault->lockVault();
        // Once codes are set the device key alone no longer opens the vault.
        QCOMPARE(failure(p.vault->unlockWithMasterKey()), QStringLiteral("coffre protégé par un code"));
        QCOMPARE(await(p.vault->unlockWithPin(kCode)), std::string("ok"));
        QCOMPARE(p.vault->getLocalPubkey(), created.pubkey);
        // Exports after a code unlock.
        QCOMPARE(p.vault->exportMnemonic(), created.mnemonic);
        QCOMPARE(p.vault->exportBackupMnemonic(), created.backupMnemonic);
        QCOMPARE(nostr::getPublicKey(p.vault->getBackupSecretKey()), created.backupPubkey);
    }

    // Data sealed under the data key opens after the codes are set and after they are changed.
    void dataKeySurvivesChangingTheCodes()
    {
        Profile p;
        await(p.vault->createIdentity());
        const std::string secret = "lettre de Marseille";
        // Data sealed by the caller under the data key, before any code exists.
        const SealedBox box = aesGcmSeal(*p.sealingKey, Bytes(secret.begin(), secret.end()));
        await(p.vault->setPins(kCode, kPanic));
        await(p.vault->setPins("999999", "888888"));
        p.vault->lockVault();
        QVERIFY(!p.sealingKey);
        p.restart();
        // After the second setPins the first code opens nothing; restart makes sure this holds for
        // a vault with nothing in memory.
        QCOMPARE(failure(p.vault->unlockWithPin(kCode)), QStringLiteral("PIN invalide"));
        QCOMPARE(await(p.vault->unlockWithPin("999999")), std::string("ok"));
        QVERIFY(p.sealingKey.has_value());
        const auto opened = aesGcmOpen(*p.sealingKey, box.data, box.iv);
        QVERIFY(opened.has_value());
        QCOMPARE(toString(*opened), secret);
        // Called while unlocked, the new panic code still answers "duress".
        QCOMPARE(await(p.vault->unlockWithPin("888888")), std::string("duress"));
    }

    void panicCodeAndLockOut()
    {
        Profile p;
        await(p.vault->createIdentity());
        await(p.vault->setPins(kCode, kPanic));
        p.vault->lockVault();
        // Three wrong codes stay below the lock-out threshold and are only counted.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(failure(p.vault->unlockWithPin(kWrong)), QStringLiteral("PIN invalide"));
        QCOMPARE(js(p.db->getMeta("pin.fails")), js(nlohmann::json(3)));
        // The panic code answers "duress", leaves the vault locked and clears the count.
        QCOMPARE(await(p.vault->unlockWithPin(kPanic)), std::string("duress"));
        QVERIFY(!p.vault->peekSecretKey());
        QVERIFY(!p.sealingKey);
        QCOMPARE(js(p.db->getMeta("pin.fails")), js(nlohmann::json(0)));

        // Counting starts again from zero, so four more wrong codes bring it to 4, still short of
        // a lock-out.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(failure(p.vault->unlockWithPin(kWrong)), QStringLiteral("PIN invalide"));
        // With 0 as fallback, this checks that no lock-out time is in effect yet.
        QCOMPARE(js(p.db->getMeta("pin.lock-until", 0)), js(nlohmann::json(0)));
        // The fifth wrong code in a row starts a 30 s lock-out.
        QCOMPARE(failure(p.vault->unlockWithPin(kWrong)), QStringLiteral("PIN invalide"));
        QCOMPARE(js(p.db->getMeta("pin.lock-until")), js(nlohmann::json(p.clock.nowMs() + 30000)));
        const QString wait30 = QStringLiteral("trop d\u2019essais, attends 30s");
        // During the lock-out both the right code and the panic code are refused before they are
        // checked.
        QCOMPARE(failure(p.vault->unlockWithPin(kCode)), wait30);
        QCOMPARE(failure(p.vault->unlockWithPin(kPanic)), wait30);
        p.clock.advanceMs(12500);
        // 30000 − 12500 = 17500 ms remain, which the message rounds up to 18 s.
        QCOMPARE(failure(p.vault->unlockWithPin(kCode)), QStringLiteral("trop d\u2019essais, attends 18s"));
        // Attempts refused by the lock-out are not counted, so the count stays at 5.
        QCOMPARE(js(p.db->getMeta("pin.fails")), js(nlohmann::json(5)));
        // 12500 + 17500 = 30000 ms, exactly when the lock ends, so the next attempt is checked
        // again.
        p.clock.advanceMs(17500);
        // The sixth wrong code doubles the wait; the right code then opens and clears both counters.
        QCOMPARE(failure(p.vault->unlockWithPin(kWrong)), QStringLiteral("PIN invalide"));
        QCOMPARE(failure(p.vault->unlockWithPin(kCode)), QStringLiteral("trop d\u2019essais, attends 60s"));
        p.clock.advanceMs(60000);
        // After the full 60 s the right code opens and both counters are cleared.
        QCOMPARE(await(p.vault->unlockWithPin(kCode)), std::string("ok"));
        QCOMPARE(js(p.db->getMeta("pin.fails")), js(nlohmann::json(0)));
        QCOMPARE(js(p.db->getMeta("pin.lock-until")), js(nlohmann::json(0)));
    }

    // Guesses sent all at once meet the lock-out as if typed one after another: the sixth and
    // later are refused without a derivation, the right code among them too.
    void guessesSentTogetherMeetTheLockOut()
    {
        Profile p;
        await(p.vault->createIdentity());
        await(p.vault->setPins(kCode, kPanic));
        p.vault->lockVault();
        std::vector<std::function<QCoro::Task<std::string>()>> attempts;
        for (int i = 0; i < 12; ++i)
            attempts.push_back([&p, i] { return p.vault->unlockWithPin(i == 11 ? kCode : kWrong); });
        const QStringList answers = sideBySide(attempts);
        const QString wait = QStringLiteral("trop d\u2019essais, attends 30s");
        for (int i = 0; i < 12; ++i)
            QCOMPARE(answers[i], i < 5 ? QStringLiteral("PIN invalide") : wait);
        QVERIFY(!p.vault->peekSecretKey());
        // Refused attempts do not raise the count past the five real failures.
        QCOMPARE(js(p.db->getMeta("pin.fails")), js(nlohmann::json(5)));
    }

    // Restoring the account with its phrase (a forgotten code) keeps the data sealed before; words
    // that cannot reach that data replace nothing.
    void restoringKeepsTheHistory_data()
    {
        QTest::addColumn<QString>("words");   // "own" or "other"
        // Simulated by removing the "data-key-account" row after the codes are set.
        QTest::addColumn<bool>("olderVault"); // made before the data key was kept for the account
        QTest::addColumn<bool>("unlockedSince");
        QTest::addColumn<QString>("error");
        const QString refused =
            QStringLiteral("ces mots n’ouvrent pas les données de cet appareil : rien n’a été remplacé");
        // Only restoring with the account's own words, and with the data key reachable from them,
        // is expected to succeed; every refusal uses the same message.
        QTest::newRow("own words") << "own" << false << false << "";
        // Unlocking once with the code is expected to rebuild what the older vault lacked, so the
        // later restore succeeds.
        QTest::newRow("own words, older vault unlocked since") << "own" << true << true << "";
        QTest::newRow("own words, older vault never unlocked") << "own" << true << false << refused;
        QTest::newRow("another account's words") << "other" << false << false << refused;
    }
    void restoringKeepsTheHistory()
    {
        QFETCH(QString, words);
        QFETCH(bool, olderVault);
        QFETCH(bool, unlockedSince);
        QFETCH(QString, error);
        Profile p;
        const auto created = await(p.vault->createIdentity());
        await(p.vault->setPins(kCode, kPanic));
        const std::string secret = "lettre de Marseille";
        // Sealed after the codes are set, under the data key the vault reported to the sink.
        const SealedBox box = aesGcmSeal(*p.sealingKey, Bytes(secret.begin(), secret.end()));
        if (olderVault)
            p.db->vault().remove("data-key-account");
        p.vault->lockVault();
        if (unlockedSince) {
            QCOMPARE(await(p.vault->unlockWithPin(kCode)), std::string("ok"));
            p.vault->lockVault();
        }
        p.restart();
        // Either the account's own phrase or the phrase of a different account.
        const std::string phrase = words == "own" ? created.mnemonic : phraseOf(0x5a).toStdString();
        QCOMPARE(failure(p.vault->restoreFromMnemonic(phrase)), error);
        if (!error.isEmpty()) {
            // Nothing was replaced: the old code still opens the old account and its data.
            QVERIFY(!p.db->vault().get("nsec").has_value());
            QCOMPARE(js(p.db->getMeta("pubkey")), js(nlohmann::json(created.pubkey)));
            QCOMPARE(await(p.vault->unlockWithPin(kCode)), std::string("ok"));
        } else {
            // A successful restore keeps the earlier data key; setting new codes and restarting
            // checks that the account and that key persist.
            await(p.vault->setPins("999999", "888888"));
            p.vault->lockVault();
            p.restart();
            QCOMPARE(await(p.vault->unlockWithPin("999999")), std::string("ok"));
            QCOMPARE(p.vault->getLocalPubkey(), created.pubkey);
        }
        // Both branches end unlocked, so sealingKey is set and must still open data sealed before
        // the restore.
        const auto opened = aesGcmOpen(*p.sealingKey, box.data, box.iv);
        QVERIFY(opened.has_value());
        QCOMPARE(toString(*opened), secret);
    }

    void lockOutSchedule_data()
    {
        QTest::addColumn<int>("failsBefore");
        QTest::addColumn<qint64>("waitMs");
        // With failsBefore 3 the new failure is the 4th and starts no lock; from the 5th the wait
        // starts at 30000 ms and doubles each time until capped at 900000 ms, so 480000 would
        // double to 960000 but the 10th and later wait 900000.
        QTest::newRow("4th failure") << 3 << qint64(0);
        QTest::newRow("5th failure") << 4 << qint64(30000);
        QTest::newRow("6th failure") << 5 << qint64(60000);
        QTest::newRow("7th failure") << 6 << qint64(120000);
        QTest::newRow("8th failure") << 7 << qint64(240000);
        QTest::newRow("9th failure") << 8 << qint64(480000);
        QTest::newRow("10th failure") << 9 << qint64(900000);
        QTest::newRow("40th failure") << 39 << qint64(900000);
    }
    void lockOutSchedule()
    {
        QFETCH(int, failsBefore);
        QFETCH(qint64, waitMs);
        // The rows share one locked, code-protected vault, built on the first row only, because
        // creating an identity and setting codes is costly.
        if (!m_locked) {
            m_locked = std::make_unique<Profile>();
            await(m_locked->vault->createIdentity());
            await(m_locked->vault->setPins(kCode, kPanic));
            m_locked->vault->lockVault();
        }
        Profile &p = *m_locked;
        // One hour forward ends any lock-out an earlier row left (at most 900000 ms), so this
        // row's attempt is checked, not refused.
        p.clock.advanceMs(3'600'000);
        // The failure count is set directly to reach a given step of the schedule without many
        // slow wrong attempts.
        p.db->setMeta("pin.fails", failsBefore);
        QCOMPARE(failure(p.vault->unlockWithPin(kWrong)), QStringLiteral("PIN invalide"));
        QCOMPARE(js(p.db->getMeta("pin.fails")), js(nlohmann::json(failsBefore + 1)));
        const qint64 lockUntil = p.db->getMeta("pin.lock-until", 0).get<qint64>();
        // For a zero wait, the boolean "lock still in the future" is compared with 0, accepting
        // any past lock-until; otherwise the remaining time must equal the expected wait exactly.
        QCOMPARE(waitMs ? lockUntil - p.clock.nowMs() : qint64(lockUntil > p.clock.nowMs()), waitMs);
    }

    void codeErrors()
    {
        Profile p;
        // Before any identity exists, code unlock and master-key unlock fail differently: no code
        // set, empty vault.
        QCOMPARE(failure(p.vault->unlockWithPin(kCode)), QStringLiteral("PIN non configuré"));
        QCOMPARE(failure(p.vault->unlockWithMasterKey()), QStringLiteral("coffre vide"));
        // Setting codes needs an unlocked vault, which does not exist yet.
        QCOMPARE(failure(p.vault->setPins(kCode, kPanic)), QStringLiteral("coffre verrouillé"));
        await(p.vault->createIdentity());
        // An identity alone does not enable codes.
        QCOMPARE(failure(p.vault->unlockWithPin(kCode)), QStringLiteral("PIN non configuré"));
    }

    // The panic guards of an older vault: a legacy single hash still answers "duress".
    void legacyDuressHashIsHonoured()
    {
        Profile p;
        await(p.vault->createIdentity());
        await(p.vault->setPins(kCode, kPanic));
        p.vault->lockVault();
        // The salt stored by setPins, so the hash below is derived the same way as for the real
        // codes.
        const Bytes salt = p.db->vault().get("pin-salt")->data;
        // Emptying the guards turns off the current panic code, leaving only the single hash as an
        // older vault kept it.
        p.db->setMeta("pin.guards", nlohmann::json::array());
        p.db->setMeta("pin.duress-hash", toHex(derivePinKeyBlocking("121212", salt)));
        QCOMPARE(await(p.vault->unlockWithPin("121212")), std::string("duress"));
        // With its guard gone, the former panic code is just a wrong code.
        QCOMPARE(failure(p.vault->unlockWithPin(kPanic)), QStringLiteral("PIN invalide"));
    }

    void biometricsAreUnavailable()
    {
        Profile p;
        await(p.vault->createIdentity());
        // The test expects WebAuthn to be unavailable in this build; registering and unlocking
        // report it.
        QVERIFY(!p.vault->webAuthnAvailable());
        QVERIFY(!p.vault->isWebAuthnEnabled());
        QVERIFY(!p.vault->isPrfEnabled());
        QCOMPARE(failure(p.vault->registerWebAuthn()), QStringLiteral("WebAuthn indisponible"));
        QCOMPARE(failure(p.vault->unlockWithWebAuthn()), QStringLiteral("WebAuthn indisponible"));
    }

    void parseSecretForms_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("error");
        // The hex column is the expected output, empty on error.
        QTest::newRow("plain") << "0aff"
                               << "0aff"
                               << "";
        // The "0x" prefix is dropped and output is lower case, since toHex writes lower case.
        QTest::newRow("0x and upper case") << "0x0AFF"
                                           << "0aff"
                                           << "";
        // Three hex digits after "0x" cannot form whole bytes.
        QTest::newRow("odd") << "0x0af"
                             << ""
                             << "hex impair";
        QTest::newRow("not hex") << "zz"
                                 << ""
                                 << "hex invalide";
    }
    void parseSecretForms()
    {
        QFETCH(QString, input);
        QFETCH(QString, hex);
        QFETCH(QString, error);
        Bytes out;
        // On error out stays empty, so toHex gives "" and matches the empty hex column.
        QCOMPARE(failureOf([&] { out = parseSecret(input.toStdString()); }), error);
        QCOMPARE(QString::fromStdString(toHex(out)), hex);
    }
};

QTEST_GUILESS_MAIN(TestVault)
#include "test_vault.moc"
