// vestrel-cli: phrases, key derivation, and a profile's identity from init to whoami.
#include "client/identity/bip39.h"
#include "client/identity/device_key.h"
#include "client/identity/vault.h"
#include "client/store/database.h"
#include "support/await_task.h"
#include "support/cli_runner.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace vestrel;
using vestrel::test::runCli;

namespace {
// Parses the command's standard output as one JSON document. Output that is not a JSON object
// yields an empty object, so later field lookups compare as empty values and the test fails
// instead of crashing.
QJsonObject json(const test::CliResult &r)
{
    return QJsonDocument::fromJson(r.out).object();
}

// Only the first line of standard error is compared, so anything the command prints after it does
// not matter. Text without a newline is returned whole.
QString firstLine(const QByteArray &text)
{
    return QString::fromUtf8(text).section('\n', 0, 0);
}

// Sets the two codes of a profile made by `init`, the way the codes screen does.
void setCodes(const QString &folder, const std::string &code, const std::string &panic)
{
    // Opens the same database and device key store that `init` wrote into the folder. The vault is
    // unlocked with the master key before the codes are set. test::await blocks on each task, so
    // the codes are stored before the caller runs the next command.
    auto db = store::Database::openInFolder(folder);
    auto deviceKeys = identity::defaultDeviceKeyStore(folder);
    identity::IdentityVault vault(*db, *deviceKeys);
    test::await(vault.unlockWithMasterKey());
    test::await(vault.setPins(code, panic));
}
} // namespace

class TestVaultCli : public QObject {
    Q_OBJECT

private slots:
    // The phrase must have 12 space-separated words and also pass the library's own validation, so
    // the command and the library agree on the word list.
    void newPhraseIsTwelveFrenchWords()
    {
        const auto r = runCli({"mnemonic", "new"});
        QCOMPARE(r.exitCode, 0);
        const QString words = json(r)["words"].toString();
        QCOMPARE(words.split(' ').size(), 12);
        QVERIFY(identity::validateMnemonic(words.toStdString()));
    }

    // Two kinds of rows. The English row expects keys to be derived even though the phrase is
    // reported invalid. The French rows take their expected keys from the command itself, run on
    // the plain phrase. Those rows therefore check that other spellings give the same keys, not a
    // fixed value.
    void derive_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("sec");
        QTest::addColumn<QString>("npub");
        // NIP-06 reference phrase (English list: keys derived, phrase not valid here).
        QTest::newRow("english vector")
            << "leader monkey parrot ring guide accident before fence cannon height naive bean" << false
            << "7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a"
            << "npub1zutzeysacnf9rru6zqwmxd54mud0k44tst6l70ja5mhv8jjumytsd2x7nu";
        // Sixteen bytes of entropy are 128 bits, which BIP39 turns into a 12-word phrase. A fixed
        // byte gives the same phrase on every run.
        const QString french = QString::fromStdString(identity::entropyToMnemonic(Bytes(16, 0x9c)));
        const auto expected = json(runCli({"derive", "--words", french}));
        QTest::newRow("french") << french << true << expected["sec"].toString()
                                << expected["npub"].toString();
        // The expected keys are the plain row's. So upper case and the composed Unicode form must
        // derive the same keys, and `derive` has to fold case and form before using the words.
        QTest::newRow("french typed in capitals, composed")
            << french.normalized(QString::NormalizationForm_C).toUpper() << true << expected["sec"].toString()
            << expected["npub"].toString();
    }
    void derive()
    {
        QFETCH(QString, words);
        QFETCH(bool, valid);
        QFETCH(QString, sec);
        QFETCH(QString, npub);
        const auto r = runCli({"derive", "--words", words});
        QCOMPARE(r.exitCode, 0);
        const auto out = json(r);
        QCOMPARE(out["valid"].toBool(), valid);
        QCOMPARE(out["sec"].toString(), sec);
        QCOMPARE(out["npub"].toString(), npub);
        // The raw public key is checked only for its length of 64 characters.
        QCOMPARE(out["pub"].toString().size(), 64);
    }

    void initThenWhoami()
    {
        QTemporaryDir dir;
        const auto created = runCli({"--data", dir.path(), "init"});
        QCOMPARE(created.exitCode, 0);
        const auto identity = json(created);
        QVERIFY(identity["npub"].toString().startsWith("npub1"));
        QVERIFY(identity::validateMnemonic(identity["mnemonic"].toString().toStdString()));
        QVERIFY(identity::validateMnemonic(identity["backupMnemonic"].toString().toStdString()));
        // The printed phrase is the identity's phrase.
        QCOMPARE(json(runCli({"derive", "--words", identity["mnemonic"].toString()}))["npub"].toString(),
                 identity["npub"].toString());

        // whoami reads the stored identity and must report the same npub that init printed.
        const auto who = runCli({"--data", dir.path(), "whoami"});
        QCOMPARE(who.exitCode, 0);
        QCOMPARE(json(who)["npub"].toString(), identity["npub"].toString());
        // Phrases are shown once: neither whoami nor a second init prints them.
        QVERIFY(!who.out.contains(identity["mnemonic"].toString().toUtf8()));
        // A second init on an existing profile is refused with exit code 2 and prints nothing on
        // standard output, so the phrases cannot be recovered this way.
        const auto again = runCli({"--data", dir.path(), "init"});
        QCOMPARE(again.exitCode, 2);
        QVERIFY(again.out.isEmpty());
    }

    void whoamiWithCodes()
    {
        QTemporaryDir dir;
        const auto identity = json(runCli({"--data", dir.path(), "init"}));
        setCodes(dir.path(), "246810", "135790");

        // The code is read from standard input, ended by a newline as a typed line would be.
        const auto right = runCli({"--data", dir.path(), "whoami", "--pin-stdin"}, "246810\n");
        QCOMPARE(right.exitCode, 0);
        QCOMPARE(json(right)["npub"].toString(), identity["npub"].toString());

        const auto wrong = runCli({"--data", dir.path(), "whoami", "--pin-stdin"}, "000000\n");
        QCOMPARE(wrong.exitCode, 2);
        QCOMPARE(firstLine(wrong.err), QStringLiteral("PIN invalide"));

        // The panic code is also refused with exit code 2. Its standard output stays empty, so the
        // identity is not shown; its error text is not checked.
        const auto panic = runCli({"--data", dir.path(), "whoami", "--pin-stdin"}, "135790\n");
        QCOMPARE(panic.exitCode, 2);
        QVERIFY(panic.out.isEmpty());

        // Once codes are set, whoami without --pin-stdin is refused.
        const auto noCode = runCli({"--data", dir.path(), "whoami"});
        QCOMPARE(noCode.exitCode, 2);
    }

    // "<dir>" is a placeholder. The rows are built before the test's temporary folder exists, and
    // refusals() swaps the placeholder for that folder's path.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty profile") << QStringList{"--data", "<dir>", "whoami"} << "coffre vide";
        QTest::newRow("no profile folder") << QStringList{"whoami"} << "this command needs --data DIR";
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        QTemporaryDir dir;
        // A fresh, empty temporary folder stands in for the profile, which is what yields "coffre
        // vide".
        args.replaceInStrings("<dir>", dir.path());
        const auto r = runCli(args);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(firstLine(r.err), error);
    }
};

QTEST_GUILESS_MAIN(TestVaultCli)
#include "test_vault_cli.moc"
