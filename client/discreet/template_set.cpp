/*
 * Builds template sets from JSON. For each entry of "flavours", a FlavourBuilder parses the shared
 * intro and body templates. It resolves "{a|b}" markers to that flavour's alternative and turns
 * "{name}" and "{^name}" markers into slots. The phrases behind each slot are resolved, checked to
 * be a power of two in number, and indexed by first byte. A flavour's lists come from the
 * top-level "lists" object, overridden by its own "lists". The four embedded sets load from Qt
 * resources on first use and live in function statics.
 */
#include "client/discreet/template_set.h"

#include "client/discreet/text_forms.h"

#include <QFile>
#include <nlohmann/json.hpp>

#include <map>
#include <stdexcept>

namespace vestrel::discreet {

namespace {

using Json = nlohmann::json;

bool isPowerOfTwoUpTo64(size_t n)
{
    // n & (n - 1) clears the lowest set bit, so it is zero only for powers of two: 16 & 15 = 0,
    // but 24 & 23 = 16. A size of 1 passes.
    return n >= 1 && n <= 64 && (n & (n - 1)) == 0;
}

// Splits "{...}" markers from text; calls onText for plain text and onMarker for marker bodies.
template <typename OnText, typename OnMarker>
void walkMarkers(const std::string &source, OnText onText, OnMarker onMarker)
{
    size_t pos = 0;
    while (pos < source.size()) {
        const size_t open = source.find('{', pos);
        if (open == std::string::npos) {
            onText(source.substr(pos));
            return;
        }
        // The close brace is searched from the open one, so "{a{b}" gives the marker body "a{b".
        const size_t close = source.find('}', open);
        if (close == std::string::npos)
            throw std::runtime_error("unclosed marker in " + source);
        // Adjacent markers call onText with no empty text.
        if (open > pos)
            onText(source.substr(pos, open - pos));
        onMarker(source.substr(open + 1, close - open - 1));
        pos = close + 1;
    }
}

// "{a|b}" → the flavour's alternative.
std::string resolveFlavour(const std::string &source, size_t flavour)
{
    std::string out;
    walkMarkers(
        source, [&](const std::string &text) { out += text; },
        [&](const std::string &marker) {
            std::vector<std::string> options;
            size_t start = 0;
            // The marker is split on every bar: "a|b|c" gives three options, and "a|" gives "a"
            // and an empty one.
            for (size_t bar; (bar = marker.find('|', start)) != std::string::npos; start = bar + 1)
                options.push_back(marker.substr(start, bar - start));
            options.push_back(marker.substr(start));
            // A body without a bar, such as a slot name inside a phrase, throws here, as does a
            // flavour index past the options.
            if (options.size() < 2 || flavour >= options.size())
                throw std::runtime_error("bad flavour marker {" + marker + "}");
            out += options[flavour];
        });
    return out;
}

class FlavourBuilder {
public:
    // The lists are held by reference, so the builder must not outlive the map it was given.
    FlavourBuilder(const std::map<std::string, Json> &lists, size_t index) : m_lists(lists), m_index(index) {}

    Template parse(const std::string &source)
    {
        Template t;
        walkMarkers(
            source, [&](const std::string &text) { appendText(t, text); },
            [&](const std::string &marker) {
                if (marker.find('|') != std::string::npos)
                    appendText(t, resolveFlavour("{" + marker + "}", m_index));
                else
                    t.pieces.push_back(Piece{{}, slotIndex(marker)});
            });
        return t;
    }

    Flavour &flavour() { return m_flavour; }

private:
    static void appendText(Template &t, const std::string &text)
    {
        if (text.empty())
            return;
        // Runs of fixed text, plain or resolved from flavour markers, merge into one piece, so two
        // text pieces are never adjacent.
        if (!t.pieces.empty() && t.pieces.back().slot < 0)
            t.pieces.back().text += text;
        else
            t.pieces.push_back(Piece{text, -1});
    }

    int slotIndex(const std::string &name)
    {
        // A name already used returns its existing slot. "{x}" and "{^x}" differ as names, so they
        // get two lists, the second capitalised.
        for (size_t i = 0; i < m_flavour.listNames.size(); ++i)
            if (m_flavour.listNames[i] == name)
                return int(i);
        const bool capital = !name.empty() && name[0] == '^';
        const std::string listName = capital ? name.substr(1) : name;
        const auto it = m_lists.find(listName);
        if (it == m_lists.end())
            throw std::runtime_error("unknown slot " + name);
        std::vector<std::string> phrases;
        for (const Json &phrase : it->second) {
            std::string text = resolveFlavour(phrase.get<std::string>(), m_index);
            // Flavour markers inside a phrase are resolved before capitalising.
            phrases.push_back(capital ? toUtf8(capitalised(fromUtf8(text))) : text);
        }
        // The size is checked after resolving and capitalising, on the list as a slot will use it.
        if (!isPowerOfTwoUpTo64(phrases.size()))
            throw std::runtime_error("list " + listName + " has " + std::to_string(phrases.size()) +
                                     " phrases");
        PhraseIndex index;
        for (size_t i = 0; i < phrases.size(); ++i) {
            // The empty phrase stays out of byFirstByte. If several phrases are empty, the last
            // one's index is kept.
            if (phrases[i].empty())
                index.empty = int(i);
            else
                index.byFirstByte[uint8_t(phrases[i][0])].push_back(uint8_t(i));
        }
        m_flavour.index.push_back(std::move(index));
        m_flavour.lists.push_back(std::move(phrases));
        m_flavour.listNames.push_back(name);
        // lists, listNames and index grow together, so one slot number addresses all three.
        return int(m_flavour.lists.size() - 1);
    }

    const std::map<std::string, Json> &m_lists;
    size_t m_index;
    Flavour m_flavour;
};

const char *resourceName(Language language, Style style)
{
    if (style == Style::Chat)
        return language == Language::French ? ":/discreet/chat_fr.json" : ":/discreet/chat_en.json";
    return language == Language::French ? ":/discreet/roman_fr.json" : ":/discreet/roman_en.json";
}

TemplateSet loadEmbedded(Language language, Style style)
{
    QFile file(QString::fromLatin1(resourceName(language, style)));
    // If a load throws inside templateSet's static initialisers, C++ retries that initialisation
    // on the next call.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("discreet templates missing");
    const QByteArray bytes = file.readAll();
    return parseTemplateSet(std::string(bytes.constData(), size_t(bytes.size())), language, style);
}

} // namespace

TemplateSet parseTemplateSet(const std::string &json, Language language, Style style)
{
    // Malformed JSON or a missing key throws nlohmann's exceptions from parse or at.
    const Json doc = Json::parse(json);
    TemplateSet set{language, style, {}};
    const Json &flavours = doc.at("flavours");
    for (size_t f = 0; f < flavours.size(); ++f) {
        std::map<std::string, Json> lists;
        // Lists are copied afresh for each flavour, so one flavour's overrides never reach the
        // next.
        for (const auto &[name, phrases] : doc.at("lists").items())
            lists[name] = phrases;
        if (flavours[f].contains("lists"))
            for (const auto &[name, phrases] : flavours[f].at("lists").items())
                lists[name] = phrases;
        // f picks the option in "{a|b}": flavour 0 takes a, flavour 1 takes b.
        FlavourBuilder builder(lists, f);
        for (const Json &intro : doc.at("intros"))
            builder.flavour().intros.push_back(builder.parse(intro.get<std::string>()));
        for (const Json &body : doc.at("bodies"))
            builder.flavour().bodies.push_back(builder.parse(body.get<std::string>()));
        // A flavour may have no intro, but it must have a body.
        if (builder.flavour().bodies.empty())
            throw std::runtime_error("a flavour without body templates");
        set.flavours.push_back(std::move(builder.flavour()));
    }
    if (set.flavours.empty())
        throw std::runtime_error("a template set without flavours");
    return set;
}

const TemplateSet &templateSet(Language language, Style style)
{
    // The first call loads all four sets, each under C++'s thread-safe static initialisation.
    static const TemplateSet chatFr = loadEmbedded(Language::French, Style::Chat);
    static const TemplateSet chatEn = loadEmbedded(Language::English, Style::Chat);
    static const TemplateSet romanFr = loadEmbedded(Language::French, Style::Roman);
    static const TemplateSet romanEn = loadEmbedded(Language::English, Style::Roman);
    if (style == Style::Chat)
        return language == Language::French ? chatFr : chatEn;
    return language == Language::French ? romanFr : romanEn;
}

const std::vector<const TemplateSet *> &allTemplateSets()
{
    // The pointers refer to function statics, so they stay valid for the program's life.
    static const std::vector<const TemplateSet *> sets = {
        &templateSet(Language::French, Style::Chat), &templateSet(Language::English, Style::Chat),
        &templateSet(Language::French, Style::Roman), &templateSet(Language::English, Style::Roman)};
    return sets;
}

} // namespace vestrel::discreet
