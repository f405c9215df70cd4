#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace vestrel::social {

// Words of a text for search: decomposed, stripped of accents, lower-cased and cut at every
// character that is neither a letter nor a digit.
std::vector<std::string> searchTokens(const std::string &text);

// An in-memory full-text index over short documents (notes, profiles). A query word matches a
// word of a document exactly, as its beginning, or within a few typos (one for words of three to
// seven letters, two from eight on; two neighbours exchanged count as one); exact matches weigh
// most, typos least.
class SearchIndex {
public:
    struct Hit {
        std::string id;
        double score = 0;
        int64_t order = 0; // what the caller gave; newer first among equal scores
    };

    // Replaces what was indexed under `id`.
    void add(const std::string &id, const std::string &text, int64_t order = 0);
    void remove(const std::string &id);
    void clear();
    bool contains(const std::string &id) const { return m_docs.count(id) > 0; }
    size_t size() const { return m_docs.size(); }

    std::vector<Hit> search(const std::string &query, size_t limit) const;

    // Typos a query word of this many letters may carry.
    static int typosAllowed(size_t letters);

private:
    struct Doc {
        std::vector<std::string> terms;
        int64_t order = 0;
    };
    struct Term {
        std::u32string letters;
        std::map<std::string, int> postings; // id → occurrences
    };

    std::unordered_map<std::string, Doc> m_docs;
    std::map<std::string, Term> m_terms;
};

} // namespace vestrel::social
