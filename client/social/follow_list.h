#pragma once
#include "client/common/bytes.h"
#include "client/nostr/event.h"
#include "client/nostr/kinds.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::social {

inline constexpr const char *kPrivateFollowsId = "vestrel-follows";
inline constexpr const char *kHandoffFollowsId = "vestrel-follows-handoff";
// At most this many keys are read from any list someone else published.
inline constexpr size_t kMaxOutsideListKeys = 5000;

// Keys that no follow list holds, whatever it is read from or written to.
using ExclusionSet = std::set<std::string>;
// The eight keys whose secret keys are 1 to 8: anyone can sign as them, so whatever they say
// carries no trust.
const ExclusionSet &defaultExclusionSet();

// 64 hex digits in any case, lower-cased; nothing for anything else.
std::optional<std::string> lowerHexKey(std::string_view text);

// The list as it may be kept: lower-case keys only, each once, in order, without `self` and
// without the excluded keys.
std::vector<std::string> cleanFollows(const std::vector<std::string> &keys, const ExclusionSet &excluded,
                                      std::string_view self);

// The private follow list (kind 30000, "vestrel-follows"): the ["p", key] pairs encrypted for
// oneself.
nostr::EventTemplate privateListTemplate(const std::vector<std::string> &follows, const Bytes32 &secretKey,
                                         const std::string &ownPubkey, int64_t createdAt);
// The keys of a private list or hand-off: only ["p", 64-hex] pairs count, lower-cased, the
// excluded keys removed. Nothing when the content cannot be decrypted or is not a JSON array.
std::optional<std::vector<std::string>>
readPrivateList(const std::string &content, const Bytes32 &conversationKey, const ExclusionSet &excluded);

// The public contact list that stays empty (kind 3, no tags, empty content).
nostr::EventTemplate emptyContactListTemplate(int64_t createdAt);

// The 64-hex `p` tag values of a list, lower-cased, at most `cap` of them.
std::vector<std::string> listedKeys(const nostr::Event &event, size_t cap = kMaxOutsideListKeys);

} // namespace vestrel::social
