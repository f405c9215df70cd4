// The shared content of discreet mode: the dictionary and the four template sets. Every client
// must read them alike, so their shape is checked here, and above all that no list makes a parse
// ambiguous.
#include "client/common/hex.h"
#include "client/discreet/dictionary.h"
#include "client/discreet/reveal.h"
#include "client/discreet/template_set.h"

#include <QtTest>

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

using namespace vestrel::discreet;

namespace {

const char *setName(const TemplateSet &set)
{
    if (set.style == Style::Chat)
        return set.language == Language::French ? "chat fr" : "chat en";
    return set.language == Language::French ? "roman fr" : "roman en";
}

// What may follow a slot, cut to `depth` bytes: the rest of its template, then (after the end of
// the sentence) either the end of the text (written \x01) or a space and the start of any body
// sentence.
void continuations(const Flavour &flavour, const Template &t, size_t piece, const std::string &sofar,
                   size_t depth, std::set<std::string> &out, int sentences = 0)
{
    if (sofar.size() >= depth) {
        out.insert(sofar.substr(0, depth));
        return;
    }
    if (piece == t.pieces.size()) {
        out.insert(sofar + '\x01'); // the end of the text
        if (sentences < 1)
            for (const Template &next : flavour.bodies)
                continuations(flavour, next, 0, sofar + " ", depth, out, sentences + 1);
        return;
    }
    const Piece &p = t.pieces[piece];
    if (p.slot < 0) {
        continuations(flavour, t, piece + 1, sofar + p.text, depth, out, sentences);
        return;
    }
    for (const std::string &phrase : flavour.lists[size_t(p.slot)])
        continuations(flavour, t, piece + 1, sofar + phrase, depth, out, sentences);
}

bool compatible(const std::string &a, const std::string &b)
{
    const size_t n = std::min(a.size(), b.size());
    return a.compare(0, n, b, 0, n) == 0;
}

} // namespace

class TestDiscreetContent : public QObject {
    Q_OBJECT

private slots:
    // Cover texts made once, with a phrase and with a conversation key, in every set: they must
    // reveal in every later version, whatever changes in the code.
    void frozenCoversStillReveal()
    {
        std::ifstream in(VESTREL_FROZEN_COVERS);
        const auto covers = nlohmann::json::parse(in);
        QCOMPARE(covers.size(), size_t(12));
        for (const auto &entry : covers) {
            const auto key =
                entry.contains("phrase")
                    ? Key::fromPhrase(entry["phrase"].get<std::string>())
                    : Key::fromBinary(*vestrel::fromHex(entry["conversationKey"].get<std::string>()));
            const std::string cover = entry["cover"];
            QCOMPARE(revealSecret(cover, key->derive()).value_or("<nothing>"),
                     entry["secret"].get<std::string>());
        }
    }

    void dictionary()
    {
        const Dictionary &d = Dictionary::instance();
        QCOMPARE(d.size(), qsizetype(4352));
        std::set<QString> seen;
        for (uint16_t id = 0; id < 4352; ++id) {
            const QString &word = d.word(id);
            QVERIFY(!word.isEmpty());
            QVERIFY2(seen.insert(word).second, qPrintable(word));
            QCOMPARE(word, word.toLower());
            QCOMPARE(word, word.normalized(QString::NormalizationForm_C));
            for (QChar c : word)
                QVERIFY2(c.isLetter(), qPrintable(word));
            QCOMPARE(*d.find(word), id);
        }
        // Chat words come first, with the short codes.
        for (const char *word :
             {"salut", "coucou", "ok", "merci", "demain", "soir", "hi", "thanks", "tonight"})
            QVERIFY2(*d.find(QString::fromUtf8(word)) < 256, word);
    }

    void shapes()
    {
        for (const TemplateSet *set : allTemplateSets()) {
            const bool chat = set->style == Style::Chat;
            QCOMPARE(set->flavours.size(), size_t(chat ? 1 : 2));
            for (const Flavour &flavour : set->flavours) {
                QCOMPARE(flavour.intros.size(), size_t(chat ? 0 : 4));
                QCOMPARE(flavour.bodies.size(), size_t(chat ? 48 : 24));
                for (size_t i = 0; i < flavour.lists.size(); ++i) {
                    const auto &list = flavour.lists[i];
                    QVERIFY(list.size() >= 1 && list.size() <= 64 && (list.size() & (list.size() - 1)) == 0);
                    QCOMPARE(std::set<std::string>(list.begin(), list.end()).size(), list.size());
                    for (const std::string &phrase : list) {
                        // Phrases are written in the form the parser reads.
                        const QString q = QString::fromStdString(phrase);
                        QCOMPARE(q, q.normalized(QString::NormalizationForm_C));
                        QVERIFY2(!q.contains(QChar(0x2019)) && !q.contains(QStringLiteral("...")) &&
                                     !q.contains(QStringLiteral("  ")) && !q.contains(QChar(0xA0)) &&
                                     !q.contains(QLatin1Char('{')),
                                 phrase.c_str());
                    }
                }
                // Chat sentences carry 8 to 21 bits in their slots.
                if (chat)
                    for (const Template &t : flavour.bodies) {
                        double bits = 0;
                        for (const Piece &p : t.pieces)
                            if (p.slot >= 0)
                                bits += std::log2(double(flavour.lists[size_t(p.slot)].size()));
                        QVERIFY2(bits >= 8 && bits <= 21, qPrintable(QString::number(bits)));
                    }
            }
        }
    }

    // Roman sentences that begin with the lead's pronoun take that opening from the openers,
    // except those whose opening says "avait" / "had".
    void romanOpenings()
    {
        for (const TemplateSet *set : allTemplateSets()) {
            if (set->style != Style::Roman)
                continue;
            const bool french = set->language == Language::French;
            for (size_t f = 0; f < set->flavours.size(); ++f) {
                const Flavour &flavour = set->flavours[f];
                const std::string pronoun = french ? (f == 0 ? "Elle " : "Il ") : (f == 0 ? "She " : "He ");
                const std::string pluperfect = french ? "avait " : " had ";
                for (size_t b = 0; b < flavour.bodies.size(); ++b) {
                    const Template &t = flavour.bodies[b];
                    const Piece &first = t.pieces.front();
                    // "Il flottait", "Il fallait": the same in both flavours, so not the lead.
                    const Piece &other = set->flavours[1 - f].bodies[b].pieces.front();
                    if (first.slot < 0 && other.slot < 0 && first.text == other.text)
                        continue;
                    if (first.slot >= 0) {
                        if (flavour.listNames[size_t(first.slot)] == "opener")
                            for (const std::string &opener : flavour.lists[size_t(first.slot)])
                                QVERIFY2(opener.find(pronoun.substr(1)) != std::string::npos ||
                                             opener.rfind(pronoun, 0) == 0,
                                         opener.c_str());
                        continue;
                    }
                    if (first.text.rfind(pronoun, 0) == 0)
                        QVERIFY2((" " + first.text).find(pluperfect) != std::string::npos,
                                 first.text.c_str());
                }
            }
        }
    }

    // No list holds two phrases of which one is a prefix of the other where what follows the
    // shorter could also begin with the rest of the longer: the parse would then have two ways.
    void noAmbiguousPrefixes()
    {
        constexpr size_t kDepth = 8;
        for (const TemplateSet *set : allTemplateSets())
            for (const Flavour &flavour : set->flavours) {
                std::vector<const Template *> templates;
                for (const Template &t : flavour.intros)
                    templates.push_back(&t);
                for (const Template &t : flavour.bodies)
                    templates.push_back(&t);
                for (const Template *t : templates)
                    for (size_t k = 0; k < t->pieces.size(); ++k) {
                        if (t->pieces[k].slot < 0)
                            continue;
                        const auto &list = flavour.lists[size_t(t->pieces[k].slot)];
                        std::set<std::string> after;
                        continuations(flavour, *t, k + 1, "", kDepth, after);
                        for (const std::string &shorter : list)
                            for (const std::string &longer : list) {
                                if (&shorter == &longer || longer.rfind(shorter, 0) != 0)
                                    continue;
                                const std::string rest = longer.substr(shorter.size());
                                for (const std::string &follow : after)
                                    QVERIFY2(
                                        !compatible(rest, follow),
                                        qPrintable(QStringLiteral("%1: \"%2\" / \"%3\" before \"%4\"")
                                                       .arg(setName(*set), QString::fromStdString(shorter),
                                                            QString::fromStdString(longer),
                                                            QString::fromStdString(follow))));
                            }
                    }
            }
    }
};

QTEST_GUILESS_MAIN(TestDiscreetContent)
#include "test_discreet_content.moc"
