#include "client/nostr/kinds.h"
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
    filters.push_back(make({nostr::Kind::PROFILE}));
    filters.back().authors = authors;
    // 2. their notes, contact lists, deletions, reposts and reactions
    filters.push_back(make({nostr::Kind::NOTE, nostr::Kind::CONTACT_LIST, nostr::Kind::DELETION,
                            nostr::Kind::REPOST, nostr::Kind::REACTION},
                           400));
    filters.back().authors = authors;
    filters.back().since = since;
    // 3. one's own private follow list
    filters.push_back(make({nostr::Kind::FOLLOW_SET}, 1));
    filters.back().authors = self;
    filters.back().tags["d"] = {"vestrel-follows"};
    // 4. account migrations
    filters.push_back(make({nostr::Kind::MIGRATION}, 40));
    filters.back().authors = authors;
    // 5. backup-account commitments
    filters.push_back(make({nostr::Kind::APP_DATA}, 80));
    filters.back().authors = authors;
    filters.back().tags["d"] = {"durnov-successor"};
    // 6. the network's public notes
    filters.push_back(make(
        {nostr::Kind::NOTE, nostr::Kind::DELETION, nostr::Kind::REPOST, nostr::Kind::CHANNEL_MESSAGE}, 300));
    filters.back().tags["t"] = networkTopics();
    filters.back().since = since;
    // 7. relay lists
    filters.push_back(make({nostr::Kind::RELAY_LIST, nostr::Kind::INBOX_RELAYS}, 80));
    filters.back().authors = authors;
    // 8. statuses
    filters.push_back(make({nostr::Kind::STATUS}, 120));
    filters.back().authors = authors;
    // 9. labels
    filters.push_back(make({nostr::Kind::LABEL}, 80));
    filters.back().since = since;
    // 10. reports and labels by the people who matter and the moderators
    filters.push_back(make({nostr::Kind::REPORT, nostr::Kind::LABEL}, 400));
    filters.back().authors = judged;
    // 11. gift wraps for oneself
    filters.push_back(make({nostr::Kind::GIFT_WRAP}, 200));
    filters.back().tags["p"] = self;
    filters.back().since = since - kWrapExtraS;
    // 12. migrations naming oneself
    filters.push_back(make({nostr::Kind::MIGRATION}, 20));
    filters.back().tags["p"] = self;
    filters.back().since = since;
    // 13. reactions to one's notes
    filters.push_back(make({nostr::Kind::REACTION}, 200));
    filters.back().tags["p"] = self;
    filters.back().since = since;
    // 14. notes naming oneself
    filters.push_back(make({nostr::Kind::NOTE, nostr::Kind::CHANNEL_MESSAGE}, 200));
    filters.back().tags["p"] = self;
    filters.back().since = since;
    // 15. live swarm traffic
    filters.push_back(make({nostr::Kind::SWARM_SIGNAL, nostr::Kind::MEDIA_FRAGMENT}, 40));
    filters.back().since = audience.now - kLiveWindowS;
    // 16. zap receipts
    filters.push_back(make({nostr::Kind::ZAP_RECEIPT}, 40));
    filters.back().since = since;
    return filters;
}

} // namespace vestrel::social
