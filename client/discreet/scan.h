#pragma once
#include "client/discreet/keys.h"

#include <string>
#include <vector>

namespace vestrel::discreet {

// One text message of a conversation, in conversation order.
struct ScanMessage {
    std::string id;
    std::string author;
    std::string text;
    int64_t createdAt = 0;
};

// A secret found in a conversation: the messages its cover text spans (in order; the last one is
// where the secret is shown), and that message's position in the list scanned.
struct Find {
    std::string secret;
    std::vector<std::string> ids;
    std::string author;
    size_t lastPosition = 0;
};

// A cover text may be pasted in pieces, with one stray message of the same author between them.
inline constexpr size_t kMaxJoinedMessages = 24;
inline constexpr size_t kSkipWindow = 12;
inline constexpr int kMaxSkipReveals = 400;

// Finds the secrets hidden in a conversation's text messages under the conversation's keys:
// per author, the messages that look hidden are joined (by spaces) from each start h up to 24 of
// them; when none reveals, one message among the next 11 is left out, within a budget of 400
// reveals for the whole scan. A find takes its messages out of the running. Finds come ordered
// by the position of their last message. Blocking: run it off the event loop.
std::vector<Find> scanConversation(const std::vector<ScanMessage> &messages, const DerivedKeys &keys);

} // namespace vestrel::discreet
