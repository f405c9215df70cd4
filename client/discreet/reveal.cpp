#include "client/discreet/reveal.h"

#include "client/discreet/big_number.h"
#include "client/discreet/format.h"
#include "client/discreet/record.h"
#include "client/discreet/template_set.h"
#include "client/discreet/text_forms.h"

#include <algorithm>
#include <vector>

namespace vestrel::discreet {

namespace {

// The numeral read so far along one parse, and what it says once the record is complete.
//
// The digits read so far give the record modulo the running product, so the length announced
// by the low 6 bytes is only a candidate: every choice where the product crosses the candidate's
// 2^(8 × length) is tried as the end, and a parse is given up only once the product has passed
// the longest record.
struct Reading {
    enum class Verdict { Pending, Found, Rejected };

    BigNumber value;
    BigNumber product{1};
    Verdict verdict = Verdict::Pending;
    std::string secret;

    void add(size_t digit, size_t radix, const DerivedKeys &keys)
    {
        if (radix <= 1 || verdict != Verdict::Pending)
            return;
        const size_t bitsBefore = product.bitLength();
        value.addMultiple(product, uint32_t(digit));
        product.multiply(uint32_t(radix));
        if (bitsBefore > kLongestRecordBits) {
            verdict = Verdict::Rejected;
            value.clear();
            return;
        }
        if (product.bitLength() <= 8 * kRecordOverhead)
            return;
        const size_t length = announcedLength(keys, value.lowBytes(kRecordOverhead));
        const size_t bits = 8 * length;
        // This choice ends the record when the product crosses 2^bits here.
        if (bitsBefore > bits || product.bitLength() <= bits || value.bitLength() > bits)
            return;
        if (auto opened = openRecord(keys, value.lowBytes(length))) {
            verdict = Verdict::Found;
            secret = std::move(*opened);
            value.clear();
        }
    }

    static constexpr size_t kLongestRecordBits = 8 * (kRecordOverhead + kMaxPayload);
};

class Parser {
public:
    Parser(const std::string &text, const Flavour &flavour, long &steps)
        : m_text(text), m_flavour(flavour), m_steps(steps), m_alive(text.size() + 1, Unknown)
    {}

    bool exhausted() const { return m_steps <= 0; }

    // The positions where a template that starts at `pos` can end: a sentence ends at the end
    // of the text or before a space.
    std::vector<size_t> sentenceEnds(const Template &t, size_t pos)
    {
        std::vector<size_t> frontier{pos};
        for (const Piece &piece : t.pieces) {
            std::vector<size_t> next;
            for (size_t at : frontier) {
                if (piece.slot < 0) {
                    if (matches(piece.text, at))
                        next.push_back(at + piece.text.size());
                    continue;
                }
                const auto &phrases = m_flavour.lists[size_t(piece.slot)];
                eachMatch(piece.slot, at, [&](size_t i) {
                    next.push_back(at + phrases[i].size());
                    return true;
                });
            }
            frontier = dedupe(std::move(next));
            if (frontier.empty())
                return {};
        }
        std::vector<size_t> ends;
        for (size_t at : frontier)
            if (at == m_text.size() || m_text[at] == ' ')
                ends.push_back(at);
        return ends;
    }

    // Whether body sentences can run from `pos` (a sentence start) to the end of the text.
    // Remembers both answers; walks with its own stack, so a long text cannot exhaust the call
    // stack.
    bool alive(size_t start)
    {
        struct Frame {
            size_t pos;
            std::vector<size_t> next;
            size_t index = 0;
        };
        if (m_alive[start] != Unknown)
            return m_alive[start] == Alive;
        std::vector<Frame> stack;
        auto open = [&](size_t pos) {
            Frame frame{pos, {}, 0};
            for (const Template &t : m_flavour.bodies) {
                for (size_t end : sentenceEnds(t, pos)) {
                    if (end == m_text.size()) {
                        m_alive[pos] = Alive;
                        return;
                    }
                    frame.next.push_back(end + 1);
                }
                if (exhausted())
                    break;
            }
            frame.next = dedupe(std::move(frame.next));
            stack.push_back(std::move(frame));
        };
        open(start);
        while (!stack.empty()) {
            // Out of budget: whatever is still open counts as dead, and is not remembered.
            if (exhausted())
                return false;
            Frame &top = stack.back();
            if (top.index == top.next.size()) {
                m_alive[top.pos] = Dead;
                stack.pop_back();
                continue;
            }
            const size_t candidate = top.next[top.index++];
            if (m_alive[candidate] == Dead)
                continue;
            if (m_alive[candidate] == Unknown) {
                open(candidate);
                if (m_alive[candidate] != Alive)
                    continue;
            }
            // Every frame on the stack reached the alive candidate through its current choice.
            for (const Frame &frame : stack)
                m_alive[frame.pos] = Alive;
            stack.clear();
        }
        return m_alive[start] == Alive;
    }

    // Calls f(index) for every phrase of the list that matches at `at`, in list order.
    template <typename F> void eachMatch(int list, size_t at, F f)
    {
        const PhraseIndex &index = m_flavour.index[size_t(list)];
        const auto &phrases = m_flavour.lists[size_t(list)];
        const std::vector<uint8_t> *sameStart =
            at < m_text.size() ? &index.byFirstByte[uint8_t(m_text[at])] : nullptr;
        bool emptyDone = index.empty < 0;
        if (sameStart)
            for (uint8_t i : *sameStart) {
                if (!emptyDone && index.empty < int(i)) {
                    emptyDone = true;
                    if (!f(size_t(index.empty)))
                        return;
                }
                if (matches(phrases[i], at) && !f(size_t(i)))
                    return;
            }
        if (!emptyDone)
            f(size_t(index.empty));
    }

    bool matches(const std::string &piece, size_t at)
    {
        --m_steps;
        return m_text.compare(at, piece.size(), piece) == 0;
    }

    const std::string &text() const { return m_text; }
    const Flavour &flavour() const { return m_flavour; }

private:
    enum State : signed char { Unknown, Dead, Alive };

    static std::vector<size_t> dedupe(std::vector<size_t> v)
    {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    }

    const std::string &m_text;
    const Flavour &m_flavour;
    long &m_steps;
    std::vector<State> m_alive;
};

// Enumerates the parses of one flavour, reading the numeral along each, until one reveals.
class Revealer {
public:
    Revealer(Parser &parser, const DerivedKeys &keys, int &parses)
        : m_p(parser), m_keys(keys), m_parses(parses)
    {}

    std::optional<std::string> run(size_t flavourIndex, size_t flavourCount)
    {
        Reading reading;
        reading.add(flavourIndex, flavourCount, m_keys);
        const Flavour &flavour = m_p.flavour();
        if (sentence(0, reading, flavour.intros.empty() ? flavour.bodies : flavour.intros))
            return std::move(m_found);
        return std::nullopt;
    }

private:
    bool stopped() const { return m_parses >= kMaxParsesPerSet || m_p.exhausted(); }

    // Tries every template at a sentence start.
    bool sentence(size_t pos, const Reading &reading, const std::vector<Template> &templates)
    {
        for (size_t t = 0; t < templates.size() && !stopped(); ++t) {
            Reading next = reading;
            next.add(t, templates.size(), m_keys);
            if (next.verdict == Reading::Verdict::Rejected) {
                ++m_parses;
                continue;
            }
            if (pieces(templates[t], 0, pos, next))
                return true;
        }
        return false;
    }

    bool pieces(const Template &t, size_t k, size_t pos, const Reading &reading)
    {
        if (k == t.pieces.size())
            return sentenceEnd(pos, reading);
        const Piece &piece = t.pieces[k];
        if (piece.slot < 0)
            return m_p.matches(piece.text, pos) && pieces(t, k + 1, pos + piece.text.size(), reading);
        const auto &phrases = m_p.flavour().lists[size_t(piece.slot)];
        bool found = false;
        m_p.eachMatch(piece.slot, pos, [&](size_t i) {
            if (stopped())
                return false;
            Reading next = reading;
            next.add(i, phrases.size(), m_keys);
            if (next.verdict == Reading::Verdict::Rejected) {
                ++m_parses;
                return true;
            }
            found = pieces(t, k + 1, pos + phrases[i].size(), next);
            return !found;
        });
        return found;
    }

    bool sentenceEnd(size_t pos, const Reading &reading)
    {
        const std::string &text = m_p.text();
        const bool last = pos == text.size();
        if (!last && (text[pos] != ' ' || !m_p.alive(pos + 1)))
            return false;
        if (reading.verdict == Reading::Verdict::Found) {
            m_found = reading.secret;
            return true;
        }
        if (last) {
            // The text ended before the record did.
            ++m_parses;
            return false;
        }
        return sentence(pos + 1, reading, m_p.flavour().bodies);
    }

    Parser &m_p;
    const DerivedKeys &m_keys;
    int &m_parses;
    std::optional<std::string> m_found;
};

// A whole cover, or a piece of one pasted apart: body sentences to the end, after the intro or
// without it.
bool parsesWhole(Parser &parser)
{
    const Flavour &flavour = parser.flavour();
    if (parser.alive(0))
        return true;
    for (const Template &intro : flavour.intros)
        for (size_t end : parser.sentenceEnds(intro, 0))
            if (end == parser.text().size() || parser.alive(end + 1))
                return true;
    return false;
}

} // namespace

std::optional<std::string> revealSecret(std::string_view pasted, const DerivedKeys &keys)
{
    try {
        const auto text = coverForm(pasted);
        if (!text)
            return std::nullopt;
        for (const TemplateSet *set : allTemplateSets()) {
            long steps = kMaxStepsPerSet;
            int parses = 0;
            for (size_t f = 0; f < set->flavours.size(); ++f) {
                Parser parser(*text, set->flavours[f], steps);
                Revealer revealer(parser, keys, parses);
                if (auto secret = revealer.run(f, set->flavours.size()))
                    return secret;
                if (parses >= kMaxParsesPerSet || parser.exhausted())
                    break;
            }
        }
    } catch (const std::exception &) {
        // Revealing never raises: whatever went wrong, nothing was found.
    }
    return std::nullopt;
}

bool looksHidden(std::string_view pasted)
{
    try {
        const auto text = coverForm(pasted);
        if (!text)
            return false;
        for (const TemplateSet *set : allTemplateSets()) {
            long steps = kMaxStepsPerSet;
            for (const Flavour &flavour : set->flavours) {
                Parser parser(*text, flavour, steps);
                if (parsesWhole(parser))
                    return true;
            }
        }
    } catch (const std::exception &) {
    }
    return false;
}

} // namespace vestrel::discreet
