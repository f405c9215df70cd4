/*
 * Holds the stateless rules the feed ranks and sorts notes by. Tunable weights are read from JSON
 * and each is clamped onto its range and step. A score falls as a note ages. A note that claims a
 * future date is moved back to the time it arrived. Reply links, media and reposted notes are read
 * from tags and content. The two patterns and the topic list are built once, on first use.
 */
#include "client/social/feed/feed_rules.h"

#include "client/nostr/kinds.h"
#include "client/nostr/network_tags.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>

namespace vestrel::social {

namespace {

// Any non-number gives `fallback`. A number is rounded to the nearest tenth and then clamped, so
// 1.26 becomes 1.3 and 5 becomes `high`. A value so large that multiplying it by 10 overflows to
// infinity also gives `fallback` rather than being clamped.
double inRange(const nlohmann::json &value, double fallback, double low, double high)
{
    if (!value.is_number())
        return fallback;
    const double stepped = std::round(value.get<double>() * 10) / 10;
    if (!std::isfinite(stepped))
        return fallback;
    return std::clamp(stepped, low, high);
}

// Closer authors weigh more. feedScore multiplies this by 10, so distance 0 adds 40 points and
// distance 3, or any other unlisted distance, adds 5.
double trustWeight(int distance)
{
    switch (distance) {
    case 0:
        return 4;
    case 1:
        return 3;
    case 2:
        return 1.5;
    default:
        return 0.5;
    }
}

// An address matches only when the extension is not followed by a word character: "a.png?x=1"
// matches, "a.pngs" does not.
const QRegularExpression &mediaAddress()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(https?://\S+\.(jpe?g|png|webp|gif|mp4|webm)(?![\w]))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &politics()
{
    // The Unicode option lets case folding and `\b` work on accented letters.
    static const QRegularExpression pattern(
        QStringLiteral(R"(élection|assemblée nationale|mélenchon|bardella|\b(rn|lfi)\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Only tags with at least four entries carry a marker in their fourth slot. The first matching tag
// wins, and a tag with an empty id is skipped.
std::optional<std::string> markedE(const nostr::Event &event, std::string_view marker)
{
    for (const nostr::Tag &tag : event.tags) {
        if (tag.size() >= 4 && tag[0] == "e" && tag[3] == marker && !tag[1].empty())
            return tag[1];
    }
    return std::nullopt;
}

} // namespace

nlohmann::json weightsToJson(const Weights &weights)
{
    return {{"recentBoost", weights.recentBoost},
            {"debateDamp", weights.debateDamp},
            {"mediaBoost", weights.mediaBoost},
            {"hidePolitics", weights.hidePolitics}};
}

// Works on its own copy and returns it. A missing key keeps the current value, and so does a value
// of the wrong type, either through `inRange`'s fallback or through the boolean check.
Weights mergeWeights(Weights weights, const nlohmann::json &partial)
{
    if (!partial.is_object())
        return weights;
    if (const auto it = partial.find("recentBoost"); it != partial.end())
        weights.recentBoost = inRange(*it, weights.recentBoost, 0.4, 2);
    if (const auto it = partial.find("debateDamp"); it != partial.end())
        weights.debateDamp = inRange(*it, weights.debateDamp, 0.3, 2);
    if (const auto it = partial.find("mediaBoost"); it != partial.end())
        weights.mediaBoost = inRange(*it, weights.mediaBoost, 0.3, 2);
    if (const auto it = partial.find("hidePolitics"); it != partial.end() && it->is_boolean())
        weights.hidePolitics = it->get<bool>();
    return weights;
}

double feedScore(const ScoreInput &input, const Weights &weights)
{
    // A note dated after `now` counts as zero hours old, so its age never goes negative.
    const double hours = double(std::max<int64_t>(0, input.now - input.createdAt)) / 3600.0;
    const double freshness = hours < 1 ? 24 : hours < 6 ? 8 : 0;
    const double media = input.media ? 15 * weights.mediaBoost : 0;
    // Zaps are left out: a receipt cannot be told from a forged one without asking the
    // recipient's payment server, and anyone can make receipts by the hundred.
    const double numerator =
        10 * trustWeight(input.distance) + 3 * input.replies * weights.debateDamp + 4 + media + freshness;
    // A larger recentBoost stretches time, so notes decay more slowly. The 0.25 floor keeps the
    // divisor above zero even for weights that did not pass through mergeWeights.
    const double age = hours / std::max(0.25, weights.recentBoost);
    // Example: distance 1, 2 replies, debateDamp 1, no media, 0 hours. The numerator is
    // 30+6+4+0+24 = 64, the denominator is 1.5^1.4 ≈ 1.764, and the score is ≈ 36.3.
    return numerator / std::pow(age + 1.5, 1.4);
}

int64_t placedAt(int64_t createdAt, int64_t seenAtMs)
{
    const int64_t seen = seenAtMs / 1000;
    // A `seenAtMs` of zero or less means the arrival time is unknown, and the creation time is
    // kept. Example: seen at second 1000000 and created at 1000700 gives 700 > 600, so the note is
    // placed at 1000000. Created at 1000500, it keeps 1000500.
    return seenAtMs > 0 && createdAt > seen + kFutureSlackS ? seen : createdAt;
}

bool hasMedia(const nostr::Event &event)
{
    for (const nostr::Tag &tag : event.tags) {
        if (!tag.empty() && (tag[0] == "ghost" || tag[0] == "poc"))
            return true;
    }
    // A cheap substring test spares the QString conversion and regex match for most text-only
    // notes.
    if (event.content.find("http") == std::string::npos)
        return false;
    return mediaAddress().match(QString::fromStdString(event.content)).hasMatch();
}

// Keeps tag order and duplicates.
std::vector<std::string> eTargets(const nostr::Event &event)
{
    std::vector<std::string> out;
    for (const nostr::Tag &tag : event.tags) {
        if (tag.size() >= 2 && tag[0] == "e" && !tag[1].empty())
            out.push_back(tag[1]);
    }
    return out;
}

std::optional<std::string> firstETarget(const nostr::Event &event)
{
    for (const nostr::Tag &tag : event.tags) {
        if (tag.size() >= 2 && tag[0] == "e" && !tag[1].empty())
            return tag[1];
    }
    return std::nullopt;
}

// Example: tags [e,A,,root] and [e,B,,reply] give B. Unmarked [e,A] and [e,B] give B here, while
// rootOf gives A.
std::optional<std::string> parentOf(const nostr::Event &event)
{
    if (auto reply = markedE(event, "reply"))
        return reply;
    if (auto root = markedE(event, "root"))
        return root;
    const std::vector<std::string> targets = eTargets(event);
    if (targets.empty())
        return std::nullopt;
    return targets.back();
}

std::optional<std::string> rootOf(const nostr::Event &event)
{
    if (auto root = markedE(event, "root"))
        return root;
    return firstETarget(event);
}

bool isReply(const nostr::Event &event)
{
    // Only kind 1 counts, so a channel message with `e` tags is never treated as a reply.
    return event.kind == nostr::Kind::NOTE && parentOf(event).has_value();
}

bool mentions(const nostr::Event &event, const std::string &pubkey)
{
    // An empty pubkey never mentions anyone.
    return !pubkey.empty() && event.hasTag("p", pubkey);
}

bool isLike(const std::string &content)
{
    // Qt's trim also removes Unicode whitespace, so a content of only spaces counts as not liking.
    const std::string trimmed = QString::fromStdString(content).trimmed().toStdString();
    return !(trimmed.empty() || trimmed == "-" || trimmed == "👎");
}

bool matchesPolitics(const std::string &content)
{
    return politics().match(QString::fromStdString(content)).hasMatch();
}

std::optional<nostr::Event> embeddedNote(const nostr::Event &repost)
{
    // A quick test for a leading '{' avoids parsing contents that cannot hold an event.
    if (repost.kind != nostr::Kind::REPOST || repost.content.empty() || repost.content.front() != '{')
        return std::nullopt;
    std::optional<nostr::Event> inner = nostr::eventFromJsonText(repost.content);
    // Signature verification runs only after the cheaper checks on kind, signature presence and id
    // have passed.
    if (!inner || (inner->kind != nostr::Kind::NOTE && inner->kind != nostr::Kind::CHANNEL_MESSAGE) ||
        inner->sig.empty() || inner->id == repost.id || !nostr::verifyEvent(*inner))
        return std::nullopt;
    return inner;
}

const std::vector<std::string> &networkTopics()
{
    static const std::vector<std::string> topics = {"vestrel", "durnovell", "osmire",
                                                    nostr::kLegacyOsmireDomain};
    return topics;
}

} // namespace vestrel::social
