/*
 * Implements `SearchIndex`, an inverted index over `searchTokens`. `m_terms` is a sorted map from
 * each term to its postings (document id and number of occurrences) and its code points, which the
 * typo check uses. `m_docs` keeps each document's distinct terms, so `remove` can undo its
 * postings, and its order. `search` finds for each query word the best exact, prefix or typo match
 * in each document, scaled by how often the term occurs. It adds these over the words and sorts by
 * score, then order, then id.
 */
#include "client/social/feed/search_index.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace vestrel::social {

namespace {

// Match weights, multiplied by 1 + ln(occurrences): one occurrence gives the weight, three give
// about 2.1 times it.
constexpr double kExact = 1.0;
constexpr double kPrefix = 0.5;
constexpr double kTypo = 0.33;

// Edit distance between a and b (an exchange of two neighbours counts as one typo) when it is at
// most `bound`, else bound + 1. Works on code points.
int boundedDistance(const std::u32string &a, const std::u32string &b, int bound)
{
    const int n = int(a.size());
    const int m = int(b.size());
    // Strings whose lengths differ by more than `bound` cannot be within it.
    if (std::abs(n - m) > bound)
        return bound + 1;
    // The row two back (`before`) is kept for the exchange of neighbours: "form" against "from"
    // costs 1 instead of 2.
    std::vector<int> before(size_t(m) + 1), previous(size_t(m) + 1), current(size_t(m) + 1);
    for (int j = 0; j <= m; ++j)
        previous[size_t(j)] = j;
    for (int i = 1; i <= n; ++i) {
        current[0] = i;
        int rowBest = current[0];
        for (int j = 1; j <= m; ++j) {
            const int cost = a[size_t(i - 1)] == b[size_t(j - 1)] ? 0 : 1;
            int value = std::min(
                {previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, previous[size_t(j - 1)] + cost});
            if (i > 1 && j > 1 && a[size_t(i - 1)] == b[size_t(j - 2)] &&
                a[size_t(i - 2)] == b[size_t(j - 1)])
                value = std::min(value, before[size_t(j - 2)] + 1);
            current[size_t(j)] = value;
            rowBest = std::min(rowBest, value);
        }
        // Once every cell of a row exceeds `bound`, no later row can come back under it, so the
        // scan stops early.
        if (rowBest > bound)
            return bound + 1;
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[size_t(m)];
}

std::u32string codePoints(const std::string &text)
{
    // Code points, so the distance counts characters rather than UTF-8 bytes.
    const std::u32string out = QString::fromStdString(text).toStdU32String();
    return out;
}

} // namespace

std::vector<std::string> searchTokens(const std::string &text)
{
    // Decomposition splits "é" into "e" and a combining accent. The accent is a non-spacing mark,
    // which the loop skips, so "Café" yields "cafe".
    const QString decomposed = QString::fromStdString(text).normalized(QString::NormalizationForm_D);
    std::vector<std::string> tokens;
    QString word;
    auto flush = [&] {
        if (!word.isEmpty())
            tokens.push_back(word.toLower().toStdString());
        word.clear();
    };
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        // Both halves of a surrogate pair are kept, so letters outside the basic plane stay inside
        // their word.
        if (c.isLetterOrNumber() || c.isSurrogate())
            word.append(c);
        else
            flush();
    }
    flush();
    return tokens;
}

int SearchIndex::typosAllowed(size_t letters)
{
    // 0.2 × letters, rounded and capped at 2: one or two letters allow 0 typos (lround(0.4) = 0),
    // three to seven allow 1 (0.6 to 1.4), eight on allow 2 (1.6 and up).
    return std::min(2, int(std::lround(0.2 * double(letters))));
}

void SearchIndex::add(const std::string &id, const std::string &text, int64_t order)
{
    // Removes the old entry first, so adding an id again replaces it rather than doubling its
    // postings.
    remove(id);
    Doc doc;
    doc.order = order;
    doc.terms = searchTokens(text);
    for (const std::string &term : doc.terms) {
        Term &entry = m_terms[term];
        if (entry.letters.empty())
            entry.letters = codePoints(term);
        // Counts each occurrence; the document's term list is deduplicated only after this loop.
        ++entry.postings[id];
    }
    std::sort(doc.terms.begin(), doc.terms.end());
    doc.terms.erase(std::unique(doc.terms.begin(), doc.terms.end()), doc.terms.end());
    m_docs[id] = std::move(doc);
}

void SearchIndex::remove(const std::string &id)
{
    const auto it = m_docs.find(id);
    if (it == m_docs.end())
        return;
    for (const std::string &term : it->second.terms) {
        const auto postings = m_terms.find(term);
        if (postings == m_terms.end())
            continue;
        postings->second.postings.erase(id);
        // Terms left with no postings are dropped, so later scans see only terms some document
        // holds.
        if (postings->second.postings.empty())
            m_terms.erase(postings);
    }
    m_docs.erase(it);
}

void SearchIndex::clear()
{
    m_docs.clear();
    m_terms.clear();
}

std::vector<SearchIndex::Hit> SearchIndex::search(const std::string &query, size_t limit) const
{
    std::unordered_map<std::string, double> scores;
    for (const std::string &word : searchTokens(query)) {
        // The best way each document matches this word.
        std::unordered_map<std::string, double> best;
        // Keeps per document the best score for this word, so an exact match and a prefix match of
        // the same word count once.
        auto credit = [&](const std::map<std::string, int> &postings, double weight) {
            for (const auto &[id, count] : postings) {
                double &score = best[id];
                score = std::max(score, weight * (1 + std::log(double(count))));
            }
        };
        // The map is sorted, so every term that begins with the word lies in one run starting at
        // `lower_bound`.
        for (auto it = m_terms.lower_bound(word);
             it != m_terms.end() && it->first.compare(0, word.size(), word) == 0; ++it)
            credit(it->second.postings, it->first.size() == word.size() ? kExact : kPrefix);
        const std::u32string letters = codePoints(word);
        const int typos = typosAllowed(letters.size());
        if (typos > 0) {
            for (const auto &[term, entry] : m_terms) {
                // Terms within reach in length only; exact and prefix matches are counted above.
                const long difference = long(term.size()) - long(word.size());
                if (difference > 2L * typos + 2 || difference < -2L * typos - 2)
                    continue;
                if (term.compare(0, word.size(), word) == 0)
                    continue;
                if (boundedDistance(letters, entry.letters, typos) <= typos)
                    credit(entry.postings, kTypo);
            }
        }
        for (const auto &[id, score] : best)
            scores[id] += score;
    }
    std::vector<Hit> hits;
    hits.reserve(scores.size());
    for (const auto &[id, score] : scores)
        hits.push_back({id, score, m_docs.at(id).order});
    const size_t shown = std::min(limit, hits.size());
    // Only the first `shown` hits are sorted; the rest are cut off below.
    std::partial_sort(hits.begin(), hits.begin() + long(shown), hits.end(), [](const Hit &a, const Hit &b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.order != b.order)
            return a.order > b.order;
        return a.id < b.id;
    });
    hits.resize(shown);
    return hits;
}

} // namespace vestrel::social
