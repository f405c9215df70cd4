// Text catalogues: the lookup with its fall-backs and placeholders, the choice of language,
// and the completeness of the sixteen catalogue files.
#include "client/i18n/catalogues.h"
#include "client/i18n/language_operations.h"
#include "client/i18n/languages.h"
#include "client/i18n/text_lookup.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace vestrel::i18n;

namespace {

const QString kSourceCatalogues = QStringLiteral(VESTREL_I18N_DIR);

// The keys every complete catalogue holds, besides the words for "on" and "off".
QStringList interfaceTextKeys()
{
    // Reads the key list from the file named by VESTREL_TEXT_KEYS, one key per line. If the file
    // cannot be opened, the list is empty, and frenchAndEnglishAreComplete then fails on its count
    // of 515 instead of passing with nothing to check.
    QFile file(QStringLiteral(VESTREL_TEXT_KEYS));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // SkipEmptyParts drops blank lines, including the empty piece after a final newline, so a
    // trailing newline never adds an empty key.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Gathers only the keys of a catalogue and drops the texts, so two catalogues can be compared by
// key set whatever their texts or order. An empty catalogue gives an empty set.
QSet<QString> keysOf(const Catalogue &catalogue)
{
    QSet<QString> keys;
    for (const auto &[key, text] : catalogue) {
        keys.insert(QString::fromStdString(key));
    }
    return keys;
}

// Returns the set of brace-wrapped names such as "{n}". The pattern needs at least one word
// character between the braces and nothing else, so "{ d}" and "{}" are not counted. A name used
// twice is counted once, so comparisons check which names occur, not how often.
QSet<QString> placeholdersOf(const std::string &text)
{
    static const QRegularExpression name(QStringLiteral("\\{\\w+\\}"));
    QSet<QString> found;
    auto matches = name.globalMatch(QString::fromStdString(text));
    while (matches.hasNext()) {
        found.insert(matches.next().captured());
    }
    return found;
}

// Reads one language's catalogue from the source folder. value_or turns an unreadable file into an
// empty catalogue, so the tests then fail on their key comparisons rather than on an empty
// optional.
Catalogue source(std::string_view language)
{
    return readCatalogue(kSourceCatalogues, language).value_or(Catalogue{});
}

} // namespace

class TestTextLookup : public QObject {
    Q_OBJECT
private slots:
    void lookupFallsBack_data();
    void lookupFallsBack();
    void placeholders_data();
    void placeholders();
    void languageChoice_data();
    void languageChoice();
    void directionIsRightToLeftOnlyForArabic();
    void germanShowsGroupTextsInGerman();
    void frenchAndEnglishAreComplete();
    void translationsAreComplete_data();
    void translationsAreComplete();
    void embeddedCataloguesMatchTheSourceFiles();
    void unknownLanguageFileIsNeverRead();
    void hostNamesTheSystemLanguages();
};

// The rows trace the lookup order: current language, then English, then French, then the key
// itself, with an empty text treated like a missing one. For "de" and "b", German holds "" and
// English holds "en-b", so the result is "en-b".
void TestTextLookup::lookupFallsBack_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("current language") << "de"
                                      << "a"
                                      << "de-a";
    QTest::newRow("empty current text falls back to English") << "de"
                                                              << "b"
                                                              << "en-b";
    // "c" is absent from both German and English, so only the French catalogue supplies it.
    QTest::newRow("missing in current and English: French") << "de"
                                                            << "c"
                                                            << "fr-c";
    QTest::newRow("English current, missing: French") << "en"
                                                      << "c"
                                                      << "fr-c";
    // French is current but its "d" is empty, so the next step, English, gives "en-d".
    QTest::newRow("French current, empty: English") << "fr"
                                                    << "d"
                                                    << "en-d";
    QTest::newRow("missing everywhere: the key") << "de"
                                                 << "nowhere.key"
                                                 << "nowhere.key";
    // "e" is empty in all three catalogues, so the key comes back unchanged.
    QTest::newRow("empty everywhere: the key") << "de"
                                               << "e"
                                               << "e";
}

void TestTextLookup::lookupFallsBack()
{
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    // French leaves "d" and "e" empty so that French as the current language still has to fall
    // through.
    const Catalogue french{{"a", "fr-a"}, {"b", "fr-b"}, {"c", "fr-c"}, {"d", ""}, {"e", ""}};
    const Catalogue english{{"a", "en-a"}, {"b", "en-b"}, {"d", "en-d"}, {"e", ""}};
    const Catalogue german{{"a", "de-a"}, {"b", ""}, {"e", ""}};
    // Any language other than "de" or "en" uses the French catalogue as current. The same English
    // and French catalogues are passed as fall-backs even when one of them is also the current
    // one.
    const Catalogue current = language == "de" ? german : language == "en" ? english : french;
    const TextLookup lookup(language.toStdString(), current, english, french);

    QCOMPARE(QString::fromStdString(lookup.text(key.toStdString())), expected);
}

void TestTextLookup::placeholders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The values come from placeholders(): d is "1:05", label is "Wizz", n is "2", s is "s" and
    // who is "{d}".
    QTest::newRow("named value") << "Appel · {d}"
                                 << "Appel · 1:05";
    QTest::newRow("several values") << "{label} : {d}"
                                    << "Wizz : 1:05";
    // No value is given for "name", so the placeholder stays in the text.
    QTest::newRow("placeholder without value kept") << "{name} est bloqué"
                                                    << "{name} est bloqué";
    // "{s}" is filled with "s", which turns "sujet" into "sujets".
    QTest::newRow("mixed") << "Encore {n} sujet{s} à choisir"
                           << "Encore 2 sujets à choisir";
    // The value "{d}" is inserted as plain text and not scanned again. A second pass would have
    // produced "De 1:05".
    QTest::newRow("value holding braces not expanded again") << "De {who}"
                                                             << "De {d}";
    // A space after the brace, an empty name or a missing closing brace leaves the text untouched.
    QTest::newRow("not a placeholder") << "{ d} {} {d"
                                       << "{ d} {} {d";
    QTest::newRow("no placeholder") << "Rien à nettoyer"
                                    << "Rien à nettoyer";
}

void TestTextLookup::placeholders()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const Values values{{"d", "1:05"}, {"label", "Wizz"}, {"n", "2"}, {"s", "s"}, {"who", "{d}"}};
    QCOMPARE(QString::fromStdString(fillPlaceholders(text.toStdString(), values)), expected);
}

// A stored preference wins if it is a known id. Otherwise the system tags are tried in order and
// matched on their first subtag, whatever the case. If nothing matches, the result is "en".
void TestTextLookup::languageChoice_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("expected");

    QTest::newRow("stored language") << "de" << QStringList{"fr-FR"} << "de";
    QTest::newRow("Brazilian Portuguese system") << "" << QStringList{"pt-BR"} << "pt";
    QTest::newRow("only Swedish: English") << "" << QStringList{"sv"} << "en";
    // "sv-SE" and "nb" are not supported, and "de-AT" matches "de" before "fr" is reached, so the
    // order of the system list decides.
    QTest::newRow("first supported system language")
        << "" << QStringList{"sv-SE", "nb", "de-AT", "fr"} << "de";
    QTest::newRow("upper-case tag") << "" << QStringList{"PT-br"} << "pt";
    QTest::newRow("script subtag") << "" << QStringList{"zh-Hant-TW"} << "zh";
    // The stored "xx" is unknown, so the choice falls to the system tag "uk-UA", which gives "uk".
    QTest::newRow("unknown stored: automatic") << "xx" << QStringList{"uk-UA"} << "uk";
    // A stored value must be an exact id and is not cut down to its first subtag the way system
    // tags are, so the system's "it" wins.
    QTest::newRow("stored region form is not an id") << "pt-BR" << QStringList{"it"} << "it";
    QTest::newRow("nothing known: English") << "" << QStringList{} << "en";
}

void TestTextLookup::languageChoice()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, system);
    QFETCH(QString, expected);

    std::vector<std::string> tags;
    for (const QString &tag : system) {
        tags.push_back(tag.toStdString());
    }
    // An empty stored column becomes nullopt, so "" never reaches chooseLanguage as a stored
    // preference.
    const std::optional<std::string> preference =
        stored.isEmpty() ? std::nullopt : std::optional<std::string>(stored.toStdString());
    QCOMPARE(QString::fromStdString(chooseLanguage(preference, tags)), expected);
}

void TestTextLookup::directionIsRightToLeftOnlyForArabic()
{
    for (const Language &language : languages()) {
        QCOMPARE(textDirection(language.id),
                 language.id == "ar" ? std::string_view("rtl") : std::string_view("ltr"));
    }
    // Also fixes the order of languages(): French first and English second.
    // translationsAreComplete_data skips those two ids.
    QCOMPARE(languages().front().id, std::string_view("fr"));
    QCOMPARE(languages()[1].id, std::string_view("en"));
}

// Group texts are translated like every other (the fall-back to English is for a text a
// catalogue lacks, tested above).
void TestTextLookup::germanShowsGroupTextsInGerman()
{
    // Reads the real catalogues, so these checks depend on the shipped German and French texts.
    const TextLookup german = loadTextLookup("de");
    QCOMPARE(german.language(), std::string("de"));
    QCOMPARE(german.text("group.new"), std::string("Neue Gruppe"));
    // The German text's "{n}" is filled with "3".
    QCOMPARE(german.text("group.memberCount", {{"n", "3"}}), std::string("3 Mitglieder"));
    QCOMPARE(german.text("tab.groups"), std::string("Gruppen"));
    QCOMPARE(german.text("chat.send"), std::string("Senden"));

    const TextLookup french = loadTextLookup("fr");
    QCOMPARE(french.text("group.new"), std::string("Nouveau groupe"));
    QCOMPARE(french.text("call.notify", {{"name", "Léa"}}), std::string("Appel entrant · Léa"));
    // No values are passed, so "{name}" stays in the output.
    QCOMPARE(french.text("chat.block.done"), std::string("{name} est bloqué"));
}

void TestTextLookup::frenchAndEnglishAreComplete()
{
    const QStringList keys = interfaceTextKeys();
    // Pins the length of the key list, so adding a key to the list or dropping one means updating
    // this number.
    QCOMPARE(keys.size(), 515);
    // "on" and "off" are not in the list file, so they are added to the expected set by hand.
    QSet<QString> expected(keys.begin(), keys.end());
    expected << QStringLiteral("on") << QStringLiteral("off");

    const Catalogue french = source("fr");
    const Catalogue english = source("en");
    // The page's own views add texts of their own beside the listed ones, in both languages.
    QVERIFY(keysOf(french).contains(expected));
    // English must hold exactly the same keys as French.
    QCOMPARE(keysOf(english), keysOf(french));
    for (const auto &[key, text] : english) {
        QVERIFY2(!text.empty(), key.c_str());
        // at() finds every English key in French because the comparison above required equal key
        // sets; had it failed, QCOMPARE would already have ended the test.
        QVERIFY2(!french.at(key).empty(), key.c_str());
        // The same placeholder names in both languages mean the views can pass one set of values
        // for either.
        QVERIFY2(placeholdersOf(text) == placeholdersOf(french.at(key)), key.c_str());
    }
}

void TestTextLookup::translationsAreComplete_data()
{
    QTest::addColumn<QString>("language");
    // Makes one row per language except French and English, which frenchAndEnglishAreComplete
    // covers. Each row is named by its id.
    for (const Language &language : languages()) {
        if (language.id != "fr" && language.id != "en") {
            // The id is a string_view that need not end in a null byte, so it is converted with an
            // explicit size.
            const QString id = QString::fromUtf8(language.id.data(), qsizetype(language.id.size()));
            QTest::newRow(id.toUtf8().constData()) << id;
        }
    }
}

// Every text of the page, the group texts too, in every language: none left to the fall-backs.
void TestTextLookup::translationsAreComplete()
{
    QFETCH(QString, language);
    const Catalogue english = source("en");
    const Catalogue translation = source(language.toStdString());
    // A translation must hold exactly English's keys, with none missing and none extra.
    QCOMPARE(keysOf(translation), keysOf(english));
    for (const auto &[key, text] : translation) {
        QVERIFY2(!text.empty(), key.c_str());
        // A translation never invents a value the views do not pass.
        QVERIFY2(placeholdersOf(text).subtract(placeholdersOf(english.at(key))).isEmpty(), key.c_str());
    }
}

void TestTextLookup::embeddedCataloguesMatchTheSourceFiles()
{
    // Each language must be readable from kEmbeddedCatalogues and must equal its source file, so
    // the built-in copy matches the files.
    for (const Language &language : languages()) {
        const auto embedded = readCatalogue(kEmbeddedCatalogues, language.id);
        QVERIFY2(embedded.has_value(), language.id.data());
        // The dereference comes after QVERIFY2, which ends the test if the catalogue was not read.
        QVERIFY(*embedded == source(language.id));
    }
}

void TestTextLookup::unknownLanguageFileIsNeverRead()
{
    // readCatalogue gives nothing for a path-like id such as "../fr", even though "fr" itself
    // exists, and nothing for an id that is not listed, such as "sv".
    QVERIFY(!readCatalogue(kSourceCatalogues, "../fr").has_value());
    QVERIFY(!readCatalogue(kSourceCatalogues, "sv").has_value());
    // Loading an unlisted language gives an English lookup, both in language() and in its texts.
    const TextLookup lookup = loadTextLookup("sv");
    QCOMPARE(lookup.language(), std::string("en"));
    QCOMPARE(lookup.text("chat.send"), std::string("Send"));
}

void TestTextLookup::hostNamesTheSystemLanguages()
{
    // Registers the language operations on a router and sends an i18n.systemLanguages request. The
    // reply text is caught through the callback.
    vestrel::bridge::BridgeRouter router;
    registerLanguageOperations(router);
    std::string answer;
    router.handle(R"({"id":1,"op":"i18n.systemLanguages"})",
                  [&answer](const std::string &text) { answer = text; });
    // The reply is parsed right after handle() returns, so this relies on the callback having run
    // by then.
    const auto parsed = nlohmann::json::parse(answer);
    QVERIFY(parsed.at("result").is_array());
    // The result must be an array of strings, as long as QLocale's list of UI languages.
    QCOMPARE(parsed.at("result").size(), size_t(QLocale::system().uiLanguages().size()));
    for (const auto &tag : parsed.at("result")) {
        QVERIFY(tag.is_string());
    }
}

QTEST_GUILESS_MAIN(TestTextLookup)
#include "test_text_lookup.moc"
