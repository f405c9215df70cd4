#pragma once
#include "client/nostr/event.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::social {

// The tunable part of the score, saved under the meta key "rank.weights".
struct Weights {
    double recentBoost = 1;
    double debateDamp = 1;
    double mediaBoost = 1;
    bool hidePolitics = false;
};

inline constexpr const char *kWeightsKey = "rank.weights";
// Notes dated further ahead than this are placed at the time they reached us.
inline constexpr int64_t kFutureSlackS = 600;

nlohmann::json weightsToJson(const Weights &weights);
// Takes the known members of `partial` that have the right type, each brought into its range
// (0.4–2, 0.3–2, 0.3–2) and onto its 0.1 step.
Weights mergeWeights(Weights weights, const nlohmann::json &partial);

struct ScoreInput {
    int distance = 3;
    int replies = 0;
    int zaps = 0;
    bool media = false;
    int64_t createdAt = 0; // seconds, already brought back from the future (placedAt)
    int64_t now = 0;
};
double feedScore(const ScoreInput &input, const Weights &weights);

// The time a note is sorted and scored by: its creation time, or the time it reached us
// (`seenAtMs`) when it claims to be more than ten minutes ahead of that.
int64_t placedAt(int64_t createdAt, int64_t seenAtMs);

// A `ghost` or `poc` tag, or a picture or video address in the content.
bool hasMedia(const nostr::Event &event);

// Reply links of a note: the parent is the `e` tag marked "reply", else the one marked "root",
// else the last `e` tag; the root is the one marked "root", else the first `e` tag.
std::optional<std::string> parentOf(const nostr::Event &event);
std::optional<std::string> rootOf(const nostr::Event &event);
// A kind 1 note with a parent.
bool isReply(const nostr::Event &event);
std::vector<std::string> eTargets(const nostr::Event &event);
std::optional<std::string> firstETarget(const nostr::Event &event);
bool mentions(const nostr::Event &event, const std::string &pubkey);

// A reaction likes unless its trimmed content is empty, "-" or "👎".
bool isLike(const std::string &content);

// Election talk and the two main party leaders, any case; "rn" and "lfi" only as whole words.
bool matchesPolitics(const std::string &content);

// The repost's embedded note when it is a signed kind 1 or 42 with another id than the repost's
// and a valid signature.
std::optional<nostr::Event> embeddedNote(const nostr::Event &repost);

// The `t` values the network's events carry (subscriptions and communities).
const std::vector<std::string> &networkTopics();

} // namespace vestrel::social
