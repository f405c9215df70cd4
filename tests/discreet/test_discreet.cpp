// Hiding and revealing: round trips over random secrets in every language and style, wrong keys,
// edited and mangled covers, packing limits, key derivation, and the parser's bounds.
#include "discreet_test_util.h"

#include "client/common/hex.h"
#include "client/common/user_error.h"
#include "client/discreet/dictionary.h"
#include "client/discreet/format.h"
#include "client/discreet/hide.h"
#include "client/discreet/packing.h"
#include "client/discreet/reveal.h"
#include "client/discreet/text_forms.h"

#include <QtTest>

#include <set>

using namespace vestrel;
using namespace vestrel::discreet;
using namespace vestrel::discreet::test;

Q_DECLARE_METATYPE(vestrel::discreet::Language)
Q_DECLARE_METATYPE(vestrel::discreet::Style)

namespace {

// Cases per language, style and kind of secret: enough to meet every template and list, few
// enough for a Debug build to run in seconds. Every case makes a round trip; every fifth also
// tries another key, a mangled paste and an edited phrase.
constexpr int kCasesPerKind = 64;
constexpr int kFullCheckEvery = 5;

std::string normalised(const std::string &secret)
{
    return toUtf8(secretForm(secret));
}

// Every phrase of every list of the set, longest first: candidates for an edit.
std::vector<std::pair<std::string, const std::vector<std::string> *>> phrasesOf(const TemplateSet &set)
{
    std::vector<std::pair<std::string, const std::vector<std::string> *>> all;
    for (const Flavour &flavour : set.flavours)
        for (const auto &list : flavour.lists)
            if (list.size() > 1)
                for (const std::string &phrase : list)
                    if (phrase.size() >= 4)
                        all.emplace_back(phrase, &list);
    std::stable_sort(all.begin(), all.end(),
                     [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
    return all;
}

bool boundaryAt(const std::string &text, size_t at, size_t size)
{
    const bool before = at == 0 || text[at - 1] == ' ';
    const size_t end = at + size;
    const bool after = end == text.size() || std::string(" .,!?\n").find(text[end]) != std::string::npos;
    return before && after;
}

// The cover with its earliest slot phrase (inside the first sentence, which the record always
// fills) swapped for another phrase of the same list; empty when no phrase was found.
std::string withOneSlotChanged(const std::string &cover, const TemplateSet &set)
{
    size_t bestAt = std::string::npos;
    const std::string *bestPhrase = nullptr;
    const std::vector<std::string> *bestList = nullptr;
    const auto candidates = phrasesOf(set);
    for (const auto &[phrase, list] : candidates) {
        const size_t at = cover.find(phrase);
        if (at == std::string::npos || !boundaryAt(cover, at, phrase.size()))
            continue;
        if (at < bestAt) {
            bestAt = at;
            bestPhrase = &phrase;
            bestList = list;
        }
    }
    if (!bestPhrase)
        return {};
    for (const std::string &other : *bestList)
        if (other != *bestPhrase && other.find(*bestPhrase) == std::string::npos) {
            return cover.substr(0, bestAt) + other + cover.substr(bestAt + bestPhrase->size());
        }
    return {};
}

} // namespace

class TestDiscreet : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<Style>("style");
        QTest::addColumn<int>("kind");
        const char *kinds[] = {"ascii", "accents", "emoji", "any bytes"};
        for (const SetChoice &set : everySet())
            for (int kind = 0; kind < 4; ++kind)
                QTest::addRow("%s, %s", set.name, kinds[kind]) << set.language << set.style << kind;
    }

    // reveal(hide(s)) = s; another key reveals nothing; one slot phrase changed reveals nothing;
    // the mangled copy of a paste still reveals.
    void roundTrip()
    {
        QFETCH(Language, language);
        QFETCH(Style, style);
        QFETCH(int, kind);
        std::mt19937 rng(uint32_t(1000 + int(language) * 100 + int(style) * 10 + kind));
        const DerivedKeys keys = keysFor(1);
        const DerivedKeys otherKeys = keysFor(2);
        const TemplateSet &set = templateSet(language, style);
        int edited = 0;
        for (int i = 0; i < kCasesPerKind; ++i) {
            const std::string secret = randomSecret(rng, SecretKind(kind));
            const std::string expected = normalised(secret);
            std::string cover;
            try {
                cover = hideSecret(secret, keys, language, style);
            } catch (const UserError &error) {
                // Only a secret whose normal form grew beyond 127 bytes may be refused.
                QCOMPARE(std::string(error.what()), std::string(kTooLong));
                QVERIFY(expected.size() > kMaxPayload);
                continue;
            }
            const auto revealed = revealSecret(cover, keys);
            QVERIFY2(revealed.has_value(), cover.c_str());
            QCOMPARE(*revealed, expected);
            if (i % kFullCheckEvery != 0)
                continue;
            QVERIFY(looksHidden(cover));
            QVERIFY(!revealSecret(cover, otherKeys));
            QCOMPARE(revealSecret(mangled(cover, rng), keys).value_or("<nothing>"), expected);
            const std::string changed = withOneSlotChanged(cover, set);
            if (!changed.empty() && looksHidden(changed)) {
                ++edited;
                QVERIFY2(!revealSecret(changed, keys), changed.c_str());
            }
        }
        // Most covers had a slot phrase to change.
        QVERIFY2(edited > kCasesPerKind / kFullCheckEvery / 2, qPrintable(QString::number(edited)));
    }

    // A secret of common words is compressed and takes fewer sentences than one of the same
    // length in rare characters.
    void commonWordsCompress()
    {
        const std::string common = "salut ça va ? on se voit demain soir au resto avec les autres";
        const std::string rare = "#Zx{q~Y|Wk^v%Jm]B[u>Lr<Hn=Pd`Fo+Gs$Ct&Ri*Ey;Ua_Ob\\Ic0Vl1Mh2Nw3";
        QCOMPARE(common.size(), rare.size());
        const Bytes packedCommon = packSecret(common);
        const Bytes packedRare = packSecret(rare);
        QVERIFY(packedCommon[0] & kCompressedFlag);
        QVERIFY(!(packedRare[0] & kCompressedFlag));
        QVERIFY(packedCommon.size() < packedRare.size());
        for (const SetChoice &set : everySet())
            QVERIFY(*estimateSentences(common, set.language, set.style) <
                    *estimateSentences(rare, set.language, set.style));
        const DerivedKeys keys = keysFor(3);
        QVERIFY(hideSecret(common, keys, Language::French, Style::Chat).size() <
                hideSecret(rare, keys, Language::French, Style::Chat).size());
    }

    // Words keep their case, spacing and punctuation through compression.
    void compressionKeepsTheText_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addRow("words") << "salut ça va";
        QTest::addRow("capitals") << "Salut Léa, RDV demain à 18h !";
        QTest::addRow("spaces") << "  deux  espaces puis\nune ligne ";
        QTest::addRow("curly quote") << "c’est l’heure";
        QTest::addRow("shifted accents") << "ÉTÉ À ÇA Œuvre";
        QTest::addRow("empty") << "";
    }
    void compressionKeepsTheText()
    {
        QFETCH(QString, secret);
        const std::string text = secret.toStdString();
        const Bytes packed = packSecret(text);
        QVERIFY(packed[0] & kCompressedFlag);
        QCOMPARE(unpackSecret(packed).value_or("<nothing>"), normalised(text));
    }

    // 127 bytes that do not compress are accepted; 128 are refused.
    void payloadLimit()
    {
        const DerivedKeys keys = keysFor(4);
        const std::string exact(127, '#');
        QCOMPARE(packSecret(exact).size(), size_t(128));
        QCOMPARE(*revealSecret(hideSecret(exact, keys, Language::English, Style::Roman), keys), exact);
        const std::string tooLong(128, '#');
        try {
            hideSecret(tooLong, keys, Language::French, Style::Chat);
            QFAIL("a 128-byte secret was hidden");
        } catch (const UserError &error) {
            QCOMPARE(std::string(error.what()), std::string(kTooLong));
        }
        QVERIFY(!estimateSentences(tooLong, Language::French, Style::Chat));
        // Long but compressible: accepted.
        std::string words;
        while (words.size() < 200)
            words += "merci ";
        QCOMPARE(*revealSecret(hideSecret(words, keys, Language::French, Style::Roman), keys), words);
    }

    // The densest secret that still packs, the longest short-code word over and over, written
    // with its accents apart: far below the bound past which no text is even looked at.
    void secretsPastTheBoundAreRefusedUnread()
    {
        const Dictionary &dictionary = Dictionary::instance();
        QString longest;
        for (uint16_t id = 0; id < Dictionary::kShortCodes; ++id)
            if (dictionary.word(id).size() > longest.size())
                longest = dictionary.word(id);
        QString text;
        std::string densest;
        for (;;) {
            text += longest + QLatin1Char(' ');
            const std::string decomposed = text.normalized(QString::NormalizationForm_D).toStdString();
            try {
                packSecret(decomposed);
            } catch (const UserError &) {
                break;
            }
            densest = decomposed;
        }
        QVERIFY(!densest.empty());
        QVERIFY2(densest.size() * 4 < kMaxSecretBytes, qPrintable(QString::number(densest.size())));
        // Past the bound: refused as too long, whatever it holds, by every entry.
        std::string huge;
        while (huge.size() <= kMaxSecretBytes)
            huge += "merci ";
        QVERIFY_THROWS_EXCEPTION(UserError, packSecret(huge));
        QVERIFY(!estimateSentences(huge, Language::French, Style::Chat));
        QCOMPARE(chooseStyle(huge, Language::French), Style::Roman);
    }

    void twoHidingsDiffer()
    {
        const DerivedKeys keys = keysFor(5);
        const std::string secret = "rendez-vous à la gare à midi";
        // The record's nonce is one random byte: two hidings match one time in 256, eight never
        // all do in practice.
        std::set<std::string> covers;
        for (int i = 0; i < 8; ++i) {
            const std::string cover = hideSecret(secret, keys, Language::French, Style::Chat);
            QCOMPARE(*revealSecret(cover, keys), secret);
            covers.insert(cover);
        }
        QVERIFY(covers.size() > 1);
    }

    // Roman style: paragraphs separated by a blank line, each spoken line a paragraph of its own.
    void romanParagraphs()
    {
        const DerivedKeys keys = keysFor(6);
        int spoken = 0;
        for (int i = 0; i < 20; ++i) {
            const std::string cover = hideSecret("on part ce soir, prends le sac bleu et les billets", keys,
                                                 i % 2 ? Language::French : Language::English, Style::Roman);
            const QStringList paragraphs = QString::fromStdString(cover).split(QStringLiteral("\n\n"));
            QVERIFY(paragraphs.size() >= 2);
            for (const QString &paragraph : paragraphs) {
                QVERIFY(!paragraph.contains(QLatin1Char('\n')));
                const bool isSpoken = paragraph.startsWith(QStringLiteral("— ")) || paragraph.startsWith('"');
                if (isSpoken) {
                    ++spoken;
                    // The line and its speech verb, nothing after.
                    QVERIFY2(!paragraph.contains(QStringLiteral(". ")), qPrintable(paragraph));
                }
            }
        }
        QVERIFY(spoken > 0);
    }

    void styleChoice()
    {
        QCOMPARE(chooseStyle("ok", Language::French), Style::Chat);
        QCOMPARE(chooseStyle(std::string(100, '#'), Language::English), Style::Roman);
    }

    // Phrases are trimmed and put in NFC; binary keys need 16 bytes; the derivations are those
    // of scrypt and HKDF with the format salt.
    void keys()
    {
        QVERIFY(!Key::fromPhrase("  \t "));
        QVERIFY(!Key::fromBinary(Bytes(15, 1)));
        QVERIFY(Key::fromBinary(Bytes(16, 1)));
        const auto composed = Key::fromPhrase("  Phrase secr\xC3\xA8te ");
        const auto decomposed = Key::fromPhrase("Phrase secre\xCC\x80te");
        QCOMPARE(composed->cacheId(), decomposed->cacheId());
        const DerivedKeys derived = composed->derive();
        // scrypt(N 16384, r 8, p 1) of "Phrase secrète" with the format salt, computed apart.
        QCOMPARE(toHex(derived.encryption),
                 std::string("e8f364a0d61817d4f5c54b5b24a9aaee256418e25a92ed46979d344c5cbbdc3e"));
        QCOMPARE(toHex(derived.authentication),
                 std::string("e6bdd779ea80748654fab7a6fdac06d850e870592fe22044d18802c39b538c01"));
        QVERIFY(Key::fromPhrase("abc")->cacheId() != Key::fromBinary(Bytes(16, 'a'))->cacheId());

        KeyCache cache;
        QVERIFY(!cache.find(*composed));
        cache.get(*composed);
        QCOMPARE(toHex(cache.find(*decomposed)->encryption), toHex(derived.encryption));
        cache.clear();
        QVERIFY(!cache.find(*composed));
    }

    // Pasted texts too short or too long are not read; a huge hostile text that matches many
    // beginnings is answered within the parse budgets.
    void parserBounds()
    {
        const DerivedKeys keys = keysFor(7);
        QVERIFY(looksHidden("Tu as vu Koh-Lanta ?")); // 20 characters: read
        QVERIFY(!revealSecret("Tu as vu Koh-Lanta ?", keys));
        QVERIFY(!looksHidden("  Tu as vu Koh-Lanta  ")); // 19 characters once trimmed
        std::string repeated;
        while (repeated.size() < 39'990)
            repeated += "Tu as vu Koh-Lanta ? ";
        QVERIFY(!revealSecret(repeated, keys));
        // Many sentence beginnings, none finishing.
        std::string prefixes;
        while (prefixes.size() < 39'990)
            prefixes += "J'ai mangé une pizza au parc ";
        QVERIFY(!looksHidden(prefixes));
        QVERIFY(!revealSecret(prefixes, keys));
        // Beyond 40000 characters nothing is read.
        std::string huge = repeated;
        while (huge.size() <= 40'010)
            huge += "Tu as vu Koh-Lanta ? ";
        QVERIFY(!looksHidden(huge));
        QVERIFY(!coverForm("court"));
    }
};

QTEST_GUILESS_MAIN(TestDiscreet)
#include "test_discreet.moc"
