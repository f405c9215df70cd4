/*
 * Finds cover texts among a conversation's messages and reveals the secrets in them. Messages that
 * look hidden are grouped by author, keeping the order in which authors first appear. For each
 * author an AuthorScan holds that author's candidate list and tries two kinds of run from each
 * start: first consecutive runs, then runs with one message left out. Each successful reveal
 * removes its messages from that list. One skip budget, shared by reference across all authors,
 * bounds the runs with a message left out.
 */
#include "client/discreet/scan.h"

#include "client/discreet/reveal.h"

#include <algorithm>
#include <map>
#include <optional>

namespace vestrel::discreet {

namespace {

// A message that passed looksHidden. position is its index in the scanned list and becomes a
// Find's lastPosition.
struct Candidate {
    size_t position;
    const ScanMessage *message;
};

// Pieces are joined by one space each, in list order, so a cover pasted in several messages reads
// as one text.
std::string joined(const std::vector<Candidate> &run)
{
    std::string text;
    for (const Candidate &c : run) {
        if (!text.empty())
            text += ' ';
        text += c.message->text;
    }
    return text;
}

Find makeFind(std::string secret, const std::vector<Candidate> &run)
{
    // The run's last candidate gives the author and the position: the message where the secret is
    // shown.
    Find find{std::move(secret), {}, run.back().message->author, run.back().position};
    for (const Candidate &c : run)
        find.ids.push_back(c.message->id);
    return find;
}

class AuthorScan {
public:
    AuthorScan(std::vector<Candidate> list, const DerivedKeys &keys, int &skipBudget)
        : m_list(std::move(list)), m_keys(keys), m_skipBudget(skipBudget)
    {}

    void run(std::vector<Find> &finds)
    {
        size_t h = 0;
        while (h < m_list.size()) {
            if (auto find = fromStart(h)) {
                finds.push_back(std::move(*find));
                // No increment here: attempt already shrank m_list.
                continue; // the found messages left the list; h now names the next one
            }
            ++h;
        }
    }

private:
    std::optional<Find> fromStart(size_t h)
    {
        const size_t n = m_list.size();
        // Runs grow from one message, so the shortest run from h that reveals wins. At most 24
        // messages are joined, h … h + 23.
        for (size_t w = h; w < n && w < h + kMaxJoinedMessages; ++w)
            if (auto find = attempt(h, w + 1, n))
                return find;
        // One stray message left out of the run h … h + 12.
        const size_t last = std::min(n - 1, h + kSkipWindow);
        // Each start tries at most 66 (skip, end) pairs: skip from h + 1 to h + 11, end up to h +
        // 12. Each pair costs one unit of the shared budget. Once the budget is spent, no later
        // start or author tries a skip.
        for (size_t skip = h + 1; skip < n && skip < h + kSkipWindow; ++skip)
            for (size_t end = skip + 1; end <= last; ++end) {
                if (m_skipBudget <= 0)
                    return std::nullopt;
                --m_skipBudget;
                // With h = 0, skip = 2 and end = 4, messages 0, 1, 3 and 4 are joined, and message
                // 2 stays a candidate.
                if (auto find = attempt(h, end + 1, skip))
                    return find;
            }
        return std::nullopt;
    }

    // Messages [from, to) except `skip`.
    std::optional<Find> attempt(size_t from, size_t to, size_t skip)
    {
        std::vector<Candidate> run;
        for (size_t i = from; i < to; ++i)
            if (i != skip)
                run.push_back(m_list[i]);
        auto secret = revealSecret(joined(run), m_keys);
        if (!secret)
            return std::nullopt;
        Find find = makeFind(std::move(*secret), run);
        std::vector<Candidate> rest;
        // The remaining candidates keep their order. A skipped message is the first one after
        // `from`, so index h names it next.
        for (size_t i = 0; i < m_list.size(); ++i)
            if (i < from || i >= to || i == skip)
                rest.push_back(m_list[i]);
        m_list = std::move(rest);
        return find;
    }

    std::vector<Candidate> m_list;
    const DerivedKeys &m_keys;
    // Bound to scanConversation's local counter, so it must not outlive that call.
    int &m_skipBudget;
};

} // namespace

std::vector<Find> scanConversation(const std::vector<ScanMessage> &messages, const DerivedKeys &keys)
{
    std::vector<std::string> authors;
    std::map<std::string, std::vector<Candidate>> byAuthor;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (!looksHidden(messages[i].text))
            continue;
        // std::map sorts by author; the separate authors vector keeps the order of first
        // appearance.
        auto &list = byAuthor[messages[i].author];
        if (list.empty())
            authors.push_back(messages[i].author);
        list.push_back(Candidate{i, &messages[i]});
    }
    std::vector<Find> finds;
    int skipBudget = kMaxSkipReveals;
    for (const std::string &author : authors)
        AuthorScan(std::move(byAuthor[author]), keys, skipBudget).run(finds);
    // Finds are appended author by author, so sorting restores conversation order.
    std::stable_sort(finds.begin(), finds.end(),
                     [](const Find &a, const Find &b) { return a.lastPosition < b.lastPosition; });
    return finds;
}

} // namespace vestrel::discreet
