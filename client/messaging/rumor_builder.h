#pragma once
#include "client/common/bytes.h"
#include "client/common/clock.h"
#include "client/messaging/payload.h"
#include "client/nostr/event.h"

#include <string>
#include <vector>

namespace vestrel::messaging {

// Every rumor this client builds ends with this tag; it tells peers they may use the native
// encoding with us.
inline constexpr const char *CLIENT_TAG_NAME = "client";
inline constexpr const char *CLIENT_TAG_VALUE = "vestrel";

// A rumor by the owner of `secretKey`, stamped with the current second, the client tag appended
// to `tags`, its id computed; never signed.
nostr::Event makeRumor(const Bytes32 &secretKey, int kind, std::string content, nostr::Tags tags,
                       const Clock &clock = systemClock());

// A rumor for one peer. `native` chooses the native kinds for seen, typing, reactions and
// deletions; the other payloads always travel the same way. Throws std::invalid_argument for a
// payload that cannot be encoded (unknown effect, control without a group id).
nostr::Event directRumor(const Bytes32 &secretKey, const std::string &peer, const OutgoingPayload &payload,
                         bool native, const Clock &clock = systemClock());

// A rumor for a group, always in the native encoding, with one `p` tag per recipient (the other
// members) and the group tags: `gid`, and for texts the name as `subject` and the topic as `t`
// when they are not empty.
nostr::Event groupRumor(const Bytes32 &secretKey, const std::vector<std::string> &recipients,
                        const OutgoingPayload &payload, const std::string &gid, const std::string &name = {},
                        const std::string &topic = {}, const Clock &clock = systemClock());

// A group administration rumor: kind 21417, one `p` tag per recipient, the control's `gid` tag.
nostr::Event groupControlRumor(const Bytes32 &secretKey, const std::vector<std::string> &recipients,
                               const nlohmann::ordered_json &control, const Clock &clock = systemClock());

} // namespace vestrel::messaging
