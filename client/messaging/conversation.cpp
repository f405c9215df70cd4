/*
 * Derives the conversation key of a received rumor from its gid tag, its distinct well-formed p
 * tags and its author, in that order of precedence.
 */
#include "client/messaging/conversation.h"

#include "client/common/hex.h"

#include <algorithm>
#include <vector>

namespace vestrel::messaging {

std::string conversationKey(const nostr::Event &rumor, std::string_view ownPubkey)
{
    if (const auto gid = rumor.tagValue("gid"); gid && !gid->empty())
        return std::string(GROUP_KEY_PREFIX) + *gid;

    // Recipients keep their first-seen order, with duplicates dropped, so the one-recipient case
    // below takes the first one listed.
    std::vector<std::string> recipients;
    for (const auto &t : rumor.tags)
        if (t.size() >= 2 && t[0] == "p" && isHex64(t[1]) &&
            std::find(recipients.begin(), recipients.end(), t[1]) == recipients.end())
            recipients.push_back(t[1]);

    if (recipients.size() >= 2) {
        // The author is added, and the list is sorted and deduplicated, so every member computes
        // the same key whoever wrote the rumor. For example, recipients b and a written by c give
        // "g:a,b,c".
        std::vector<std::string> everyone = recipients;
        everyone.push_back(rumor.pubkey);
        std::sort(everyone.begin(), everyone.end());
        everyone.erase(std::unique(everyone.begin(), everyone.end()), everyone.end());
        std::string key(GROUP_KEY_PREFIX);
        for (size_t i = 0; i < everyone.size(); ++i) {
            if (i)
                key += ',';
            key += everyone[i];
        }
        return key;
    }
    // With one or no recipient, one's own rumor is keyed by the recipient, or by oneself when no
    // recipient differs.
    if (rumor.pubkey == ownPubkey) {
        for (const auto &r : recipients)
            if (r != ownPubkey)
                return r;
        return std::string(ownPubkey);
    }
    return rumor.pubkey;
}

} // namespace vestrel::messaging
