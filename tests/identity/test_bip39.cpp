// Recovery phrases: the French list, normalisation, checksums and NIP-06 key derivation.
#include "client/common/hex.h"
#include "client/common/user_error.h"
#include "client/identity/bip32.h"
#include "client/identity/bip39.h"
#include "client/identity/bip39_french_words.h"
#include "client/identity/mnemonic.h"
#include "client/nostr/keys.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vestrel;
using namespace vestrel::identity;

namespace {
QByteArray readVector(const char *name)
{
    // Reads a file from VESTREL_VECTORS_DIR. qFatal stops the whole run when the file is missing,
    // rather than letting the tests compare against empty data.
    QFile file(QStringLiteral(VESTREL_VECTORS_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing vector file %s", name);
    return file.readAll();
}

// A phrase made from fixed entropy, so the tests do not depend on chance.
std::string fixedPhrase(uint8_t fill)
{
    // 16 bytes give 128 bits plus a 4-bit checksum, 132 bits, and 132 divided by 11 bits per word
    // gives 12 words.
    return entropyToMnemonic(Bytes(16, fill));
}

QString nfc(const std::string &s)
{
    // Turns a phrase into composed (NFC) form. typedPhrasesNormalise uses it to build typed
    // variants and to check that the canonical phrase is not already in that form.
    return QString::fromStdString(s).normalized(QString::NormalizationForm_C);
}
} // namespace

class TestBip39 : public QObject {
    Q_OBJECT

private slots:
    void wordListIsTheStandardFrenchList()
    {
        // Compares the built-in list with the vector file line by line, skipping empty lines such
        // as the one after a final newline. i counts the words compared and must reach 2048, the
        // size of a BIP-39 list.
        const QList<QByteArray> lines = readVector("bip39-french.txt").split('\n');
        const auto &words = bip39FrenchWords();
        int i = 0;
        for (const QByteArray &line : lines) {
            if (line.isEmpty())
                continue;
            QCOMPARE(QByteArray(words[size_t(i)].data(), qsizetype(words[size_t(i)].size())), line);
            ++i;
        }
        QCOMPARE(i, 2048);
    }

    void nip06Vectors_data()
    {
        QTest::addColumn<QString>("mnemonic");
        QTest::addColumn<QString>("privateKey");
        QTest::addColumn<QString>("publicKey");
        // Each object in "vectors" gives a mnemonic, private_key and public_key. Each row is named
        // by the first 24 characters of its mnemonic.
        const auto vectors = QJsonDocument::fromJson(readVector("nip06.json")).object()["vectors"].toArray();
        QVERIFY(!vectors.isEmpty());
        for (const auto &v : vectors) {
            const auto o = v.toObject();
            QTest::newRow(qPrintable(o["mnemonic"].toString().left(24)))
                << o["mnemonic"].toString() << o["private_key"].toString() << o["public_key"].toString();
        }
    }
    void nip06Vectors()
    {
        QFETCH(QString, mnemonic);
        QFETCH(QString, privateKey);
        QFETCH(QString, publicKey);
        // The mnemonic is normalised before derivation, as a typed phrase would be. Both the
        // secret key's hex and the public key are then compared with the vector.
        const Bytes32 sec = secretKeyFromMnemonic(normalizeMnemonic(mnemonic.toStdString()));
        QCOMPARE(QString::fromStdString(toHex(sec)), privateKey);
        QCOMPARE(QString::fromStdString(nostr::getPublicKey(sec)), publicKey);
    }

    // BIP-39 reference: all-zero entropy gives the first word eleven times and a checksum word.
    void entropyMapsOntoTheList()
    {
        const std::string phrase = entropyToMnemonic(Bytes(16, 0));
        QCOMPARE(QString::fromStdString(phrase).split(' ').size(), 12);
        QVERIFY(QString::fromStdString(phrase).startsWith(QStringLiteral("abaisser abaisser")));
        QVERIFY(validateMnemonic(phrase));
        // 32 bytes give 256 bits plus an 8-bit checksum, 264 bits, which is 24 words.
        QCOMPARE(entropyToMnemonic(Bytes(32, 0xff)).size() > 0, true);
        QVERIFY(validateMnemonic(entropyToMnemonic(Bytes(32, 0x7f))));
    }

    void generatedPhrasesAreValidAndDistinct()
    {
        const std::string a = generateMnemonic();
        const std::string b = generateMnemonic();
        QVERIFY(a != b);
        QCOMPARE(QString::fromStdString(a).split(' ').size(), 12);
        QVERIFY(validateMnemonic(a));
        QVERIFY(validateMnemonic(b));
    }

    void validation_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<bool>("valid");
        // Fixed 0x5a entropy keeps the rows the same on every run.
        const QString good = QString::fromStdString(fixedPhrase(0x5a));
        QStringList words = good.split(' ');
        QTest::newRow("canonical") << good << true;
        QStringList swapped = words;
        // Swapping two words keeps every word on the list but changes the bits, so the checksum no
        // longer matches. If both words are equal the swap changes nothing, so "x" is used to keep
        // the row invalid.
        std::swap(swapped[0], swapped[1]);
        QTest::newRow("bad checksum")
            << (swapped[0] == swapped[1] ? QStringLiteral("x") : swapped.join(' ')) << false;
        QStringList unknown = words;
        // "nostr" is not on the French list.
        unknown[3] = QStringLiteral("nostr");
        QTest::newRow("word not on the list") << unknown.join(' ') << false;
        // Eleven words carry 121 bits, which is not a valid phrase length.
        QTest::newRow("eleven words") << words.mid(0, 11).join(' ') << false;
        QTest::newRow("english vector")
            << "leader monkey parrot ring guide accident before fence cannon height naive bean" << false;
        QTest::newRow("empty") << QString() << false;
    }
    void validation()
    {
        QFETCH(QString, phrase);
        QFETCH(bool, valid);
        // Normalisation runs first, as it would for a typed phrase.
        QCOMPARE(validateMnemonic(normalizeMnemonic(phrase.toStdString())), valid);
    }

    // A phrase typed in capitals, with extra blanks or with composed accents reads as the canonical one.
    void typedPhrasesNormalise_data()
    {
        QTest::addColumn<QString>("typed");
        // 0x9c entropy yields accented words; checked below so the row stays meaningful.
        const QString canonical = QString::fromStdString(fixedPhrase(0x9c));
        QTest::newRow("canonical") << canonical;
        QTest::newRow("capitals") << canonical.toUpper();
        // Adds leading blanks, a space-and-tab run between each pair of words, and a trailing
        // newline.
        QTest::newRow("extra blanks") << QStringLiteral("  ") +
                                             QString(canonical).replace(' ', QStringLiteral(" \t  ")) +
                                             QStringLiteral("\n");
        QTest::newRow("composed accents") << nfc(canonical.toStdString());
        QTest::newRow("composed capitals") << nfc(canonical.toStdString()).toUpper();
    }
    void typedPhrasesNormalise()
    {
        QFETCH(QString, typed);
        const std::string canonical = fixedPhrase(0x9c);
        // If the canonical phrase equalled its own NFC form, the composed-accent rows would test
        // nothing.
        QVERIFY2(nfc(canonical) != QString::fromStdString(canonical),
                 "the fixture phrase must carry accents");
        const std::string normalized = normalizeMnemonic(typed.toStdString());
        QCOMPARE(QString::fromStdString(normalized), QString::fromStdString(canonical));
        QVERIFY(validateMnemonic(normalized));
        // Both forms give the same derived key, so the way the phrase was typed cannot change the
        // identity.
        QCOMPARE(toHex(secretKeyFromMnemonic(normalized)), toHex(secretKeyFromMnemonic(canonical)));
    }

    // BIP-32 test vector 1 (seed 000102…0f), chain m/0'/1/2'/2/1000000000.
    void bip32ReferenceChain()
    {
        // An empty path gives the master key. kHardened is ORed into an index to mark a hardened
        // step, shown as ' in the chain.
        const Bytes seed = *fromHex("000102030405060708090a0b0c0d0e0f");
        QCOMPARE(QString::fromStdString(toHex(deriveSecretKey(seed, {}))),
                 QStringLiteral("e8f32e723decf4051aefac8e2c93c9c5b214313817cdb01a1494b917c8436b35"));
        QCOMPARE(QString::fromStdString(
                     toHex(deriveSecretKey(seed, {0 | kHardened, 1, 2 | kHardened, 2, 1000000000}))),
                 QStringLiteral("471b76e389e528d6de6d816857e012c5455051cad6660850e58372a6c3e6e7c8"));
    }
};

QTEST_GUILESS_MAIN(TestBip39)
#include "test_bip39.moc"
