#include "client/social/feed/feed_rules.h"
#include "client/social/feed/feed_store.h"

namespace vestrel::social {

namespace {
constexpr int64_t kLookBackS = 48 * 3600;
constexpr int64_t kWrapExtraS = 2 * 3600; // gift wraps carry times up to two days in the past
constexpr int64_t kLiveWindowS = 120;

nostr::Filter make(std::vector<int> kinds, std::optional<int> limit = std::nullopt)
{
    nostr::Filter filter;
    filter.kinds = std::move(kinds);
    filter.limit = limit;
    return filter;
}
} // namespace

std::vector<nostr::Filter> feedFilters(const FeedAudience &audience)
{
    const int64_t since = audience.now - kLookBackS;
    const std::vector<std::string> self{audience.self};
    std::vector<std::string> authors = audience.authors;
    std::vector<std::string> judged = authors;
    for (const std::string &moderator : audience.moderators) {
        if (std::find(judged.begin(), judged.end(), moderator) == judged.end())
            judged.push_back(moderator);
    }
    std::vector<nostr::Filter> filters;
    // 1. profiles of everyone who matters
    filters.push_back(make({0}));
    filters.back().authors = authors;
    // 2. their notes, contact lists, deletions, reposts and reactions
    filters.push_back(make({1, 3, 5, 6, 7}, 400));
    filters.back().authors = authors;
    filters.back().since = since;
    // 3. one's own private follow list
    filters.push_back(make({30000}, 1));
    filters.back().authors = self;
    filters.back().tags["d"] = {"vestrel-follows"};
    // 4. account migrations
    filters.push_back(make({1776}, 40));
    filters.back().authors = authors;
    // 5. backup-account commitments
    filters.push_back(make({30078}, 80));
    filters.back().authors = authors;
    filters.back().tags["d"] = {"durnov-successor"};
    // 6. the network's public notes
    filters.push_back(make({1, 5, 6, 42}, 300));
    filters.back().tags["t"] = networkTopics();
    filters.back().since = since;
    // 7. relay lists
    filters.push_back(make({10002, 10050}, 80));
    filters.back().authors = authors;
    // 8. statuses
    filters.push_back(make({30315}, 120));
    filters.back().authors = authors;
    // 9. labels
    filters.push_back(make({1985}, 80));
    filters.back().since = since;
    // 10. reports and labels by the people who matter and the moderators
    filters.push_back(make({1984, 1985}, 400));
    filters.back().authors = judged;
    // 11. gift wraps for oneself
    filters.push_back(make({1059}, 200));
    filters.back().tags["p"] = self;
    filters.back().since = since - kWrapExtraS;
    // 12. migrations naming oneself
    filters.push_back(make({1776}, 20));
    filters.back().tags["p"] = self;
    filters.back().since = since;
    // 13. reactions to one's notes
    filters.push_back(make({7}, 200));
    filters.back().tags["p"] = self;
    filters.back().since = since;
    // 14. notes naming oneself
    filters.push_back(make({1, 42}, 200));
    filters.back().tags["p"] = self;
    filters.back().since = since;
    // 15. live swarm traffic
    filters.push_back(make({25050, 24242}, 40));
    filters.back().since = audience.now - kLiveWindowS;
    // 16. zap receipts
    filters.push_back(make({9735}, 40));
    filters.back().since = since;
    return filters;
}

} // namespace vestrel::social
