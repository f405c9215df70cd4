/*
 * Turns an OutgoingPayload into an unsigned rumor event. The Encoder visitor maps each payload to
 * a kind, content and its own tags. Seen, typing, reactions and deletions can use a native kind or
 * a legacy form that rides on chat messages marked by a berid tag. build lays the tags out in a
 * fixed order: recipient p tags, then payload tags, then group tags. makeRumor then appends the
 * client tag, stamps the time and computes the id over the finished event.
 */
#include "client/messaging/rumor_builder.h"

#include "client/messaging/effects.h"
#include "client/messaging/rumor_kinds.h"
#include "client/nostr/keys.h"

#include <stdexcept>

namespace vestrel::messaging {
namespace {

using nlohmann::ordered_json;
using nostr::Tag;
using nostr::Tags;

struct Encoded {
    int kind = nostr::Kind::CHAT_MESSAGE;
    std::string content;
    Tags tags; // the payload's own tags, after the recipients and before the group tags
};

// Adds nothing when normalizeTtl gives 0, so a message without expiry carries no ttl tag at all.
void addTtl(Tags &tags, int ttl)
{
    if (const int t = normalizeTtl(ttl))
        tags.push_back({"ttl", std::to_string(t)});
}

// Emits one e tag per id, keeping only the first `limit`. Seen is capped at SEEN_MAX_IDS, while
// deletions pass ids.size() and so keep every id.
void addTargets(Tags &tags, const std::vector<std::string> &ids, size_t limit)
{
    for (size_t i = 0; i < ids.size() && i < limit; ++i)
        tags.push_back({"e", ids[i]});
}

std::string dumpJson(const ordered_json &value)
{
    return value.dump();
}

// Throws for a non-object, or for a gid that is missing, not a string or empty. This also covers
// controls handed straight to groupControlRumor, which never pass through payloadFromJson.
std::string controlGid(const ordered_json &control)
{
    if (!control.is_object())
        throw std::invalid_argument("group control must be an object");
    const auto gid = control.find("gid");
    if (gid == control.end() || !gid->is_string() || gid->get<std::string>().empty())
        throw std::invalid_argument("group control without gid");
    return gid->get<std::string>();
}

struct Encoder {
    bool native;

    Encoded operator()(const TextPayload &p) const
    {
        Encoded e{nostr::Kind::CHAT_MESSAGE, p.text, {}};
        addTtl(e.tags, p.ttl);
        return e;
    }
    Encoded operator()(const EffectPayload &p) const
    {
        const auto caption = effectCaption(p.fx);
        if (!caption)
            throw std::invalid_argument("unknown effect: " + p.fx);
        return {nostr::Kind::CHAT_MESSAGE, std::string(*caption), {{"fx", p.fx}, {"berid", "fx"}}};
    }
    Encoded operator()(const SeenPayload &p) const
    {
        // A native seen is its own kind with empty content. The legacy form is a chat message
        // whose berid tag follows the e tags.
        Encoded e{native ? nostr::Kind::SEEN : nostr::Kind::CHAT_MESSAGE, {}, {}};
        addTargets(e.tags, p.ids, SEEN_MAX_IDS);
        if (!native)
            e.tags.push_back({"berid", "seen"});
        return e;
    }
    Encoded operator()(const TypingPayload &) const
    {
        if (native)
            return {nostr::Kind::TYPING, {}, {}};
        return {nostr::Kind::CHAT_MESSAGE, {}, {{"berid", "type"}}};
    }
    Encoded operator()(const ReactPayload &p) const
    {
        // Native reactions put the emoji in the content and add a k tag naming the reacted-to
        // kind. The legacy form leaves the content empty and carries the emoji as a tag.
        if (native)
            return {nostr::Kind::REACTION,
                    p.emoji,
                    {{"e", p.id}, {"k", std::to_string(nostr::Kind::CHAT_MESSAGE)}}};
        return {nostr::Kind::CHAT_MESSAGE, {}, {{"berid", "react"}, {"e", p.id}, {"emoji", p.emoji}}};
    }
    Encoded operator()(const DeletePayload &p) const
    {
        Encoded e{native ? nostr::Kind::DELETION : nostr::Kind::CHAT_MESSAGE, {}, {}};
        addTargets(e.tags, p.ids, p.ids.size());
        if (!native)
            e.tags.push_back({"berid", "del"});
        return e;
    }
    Encoded operator()(const InlineFilePayload &p) const
    {
        // ordered_json keeps insertion order, so the content always reads mime, name, bytes,
        // parts, seconds. seconds is written even when it is 0.
        ordered_json meta;
        meta["mime"] = p.meta.mime;
        meta["name"] = p.meta.name;
        meta["bytes"] = p.meta.bytes;
        meta["parts"] = p.meta.parts;
        meta["seconds"] = p.meta.seconds;
        Encoded e{nostr::Kind::CHAT_MESSAGE, dumpJson(meta), {{"fid", p.fid}, {"berid", "file"}}};
        addTtl(e.tags, p.ttl);
        return e;
    }
    Encoded operator()(const InlinePartPayload &p) const
    {
        // i and n travel as decimal strings, and the chunk itself is the content unchanged.
        Encoded e{
            nostr::Kind::CHAT_MESSAGE,
            p.data,
            {{"fid", p.fid}, {"i", std::to_string(p.i)}, {"n", std::to_string(p.n)}, {"berid", "part"}}};
        addTtl(e.tags, p.ttl);
        return e;
    }
    Encoded operator()(const FilePayload &p) const
    {
        const FileDescriptor &f = p.file;
        // The content is the file's URL; the key, nonce and hashes travel only in tags.
        Encoded e{nostr::Kind::FILE_MESSAGE, f.url, {}};
        e.tags.push_back({"file-type", f.mime});
        e.tags.push_back({"encryption-algorithm", "aes-gcm"});
        e.tags.push_back({"decryption-key", f.key});
        e.tags.push_back({"decryption-nonce", f.nonce});
        e.tags.push_back({"x", f.x});
        // Always present, empty when the plain file's hash is unknown: receivers read the tags
        // in this fixed order.
        e.tags.push_back({"ox", f.ox});
        e.tags.push_back({"size", std::to_string(f.size)});
        e.tags.push_back({"name", f.name});
        // Unlike ox, dim is left out when it is empty.
        if (!f.dim.empty())
            e.tags.push_back({"dim", f.dim});
        addTtl(e.tags, p.ttl);
        return e;
    }
    Encoded operator()(const CallOfferPayload &p) const
    {
        ordered_json c;
        c["type"] = "offer";
        c["sdp"] = p.sdp;
        return {nostr::Kind::CALL_OFFER, dumpJson(c), {{"call-id", p.callId}, {"media", p.media}}};
    }
    Encoded operator()(const CallAnswerPayload &p) const
    {
        ordered_json c;
        c["type"] = "answer";
        c["sdp"] = p.sdp;
        return {nostr::Kind::CALL_ANSWER, dumpJson(c), {{"call-id", p.callId}}};
    }
    Encoded operator()(const CallIcePayload &p) const
    {
        ordered_json list = ordered_json::array();
        // Candidates past CALL_ICE_MAX_CANDIDATES are dropped without error, and the earlier ones
        // keep their order.
        for (size_t i = 0; i < p.candidates.size() && i < CALL_ICE_MAX_CANDIDATES; ++i)
            list.push_back(p.candidates[i]);
        return {nostr::Kind::CALL_ICE, dumpJson(list), {{"call-id", p.callId}}};
    }
    Encoded operator()(const CallEndPayload &p) const
    {
        return {nostr::Kind::CALL_END, p.reason, {{"call-id", p.callId}}};
    }
    Encoded operator()(const RelayOfferPayload &p) const
    {
        ordered_json c;
        ordered_json urls = ordered_json::array();
        // URLs past RELAY_OFFER_MAX_URLS are dropped the same way. This rumor has no payload tags,
        // only JSON content.
        for (size_t i = 0; i < p.urls.size() && i < RELAY_OFFER_MAX_URLS; ++i)
            urls.push_back(p.urls[i]);
        c["urls"] = std::move(urls);
        c["username"] = p.username;
        c["credential"] = p.credential;
        c["until"] = p.until;
        return {nostr::Kind::RELAY_OFFER, dumpJson(c), {}};
    }
    Encoded operator()(const GroupControlPayload &p) const
    {
        // The gid is copied out of the control into a tag, while the whole control, gid included,
        // is also the content.
        const std::string gid = controlGid(p.control);
        return {nostr::Kind::GROUP_CONTROL, dumpJson(p.control), {{"gid", gid}}};
    }
};

// `p` tags first: one per distinct, non-empty recipient, in the order given.
Tags recipientTags(const std::vector<std::string> &recipients)
{
    Tags tags;
    for (const auto &r : recipients) {
        if (r.empty())
            continue;
        bool seen = false;
        // A linear scan over the tags built so far: recipients {a, "", a, b} give p a, then p b.
        for (const auto &t : tags)
            seen = seen || t[1] == r;
        if (!seen)
            tags.push_back({"p", r});
    }
    return tags;
}

nostr::Event build(const Bytes32 &secretKey, const std::vector<std::string> &recipients, Encoded encoded,
                   const Tags &groupTags, const Clock &clock)
{
    // The order matters because makeRumor hashes the tags as given, and the client tag it appends
    // always lands last.
    Tags tags = recipientTags(recipients);
    for (auto &t : encoded.tags)
        tags.push_back(std::move(t));
    for (const auto &t : groupTags)
        tags.push_back(t);
    return makeRumor(secretKey, encoded.kind, std::move(encoded.content), std::move(tags), clock);
}

} // namespace

// The id is hashed last, over every field including the client tag, so any change to the event
// afterwards leaves the id stale.
nostr::Event makeRumor(const Bytes32 &secretKey, int kind, std::string content, nostr::Tags tags,
                       const Clock &clock)
{
    nostr::Event rumor;
    rumor.pubkey = nostr::getPublicKey(secretKey);
    rumor.created_at = clock.nowS();
    rumor.kind = kind;
    rumor.tags = std::move(tags);
    rumor.tags.push_back({CLIENT_TAG_NAME, CLIENT_TAG_VALUE});
    rumor.content = std::move(content);
    rumor.id = nostr::getEventHash(rumor);
    return rumor;
}

nostr::Event directRumor(const Bytes32 &secretKey, const std::string &peer, const OutgoingPayload &payload,
                         bool native, const Clock &clock)
{
    // An empty peer yields no p tag, since recipientTags skips empty strings.
    return build(secretKey, {peer}, std::visit(Encoder{native}, payload), {}, clock);
}

nostr::Event groupRumor(const Bytes32 &secretKey, const std::vector<std::string> &recipients,
                        const OutgoingPayload &payload, const std::string &gid, const std::string &name,
                        const std::string &topic, const Clock &clock)
{
    // Control payloads ignore the gid, name and topic arguments. Their only gid tag comes from the
    // control itself, even when it differs from `gid`.
    if (const auto *control = std::get_if<GroupControlPayload>(&payload))
        return groupControlRumor(secretKey, recipients, control->control, clock);
    Tags groupTags;
    if (!gid.empty())
        groupTags.push_back({"gid", gid});
    // subject and t are added only to texts. Other group payloads carry just the gid tag, or no
    // group tag when gid is empty.
    if (std::holds_alternative<TextPayload>(payload)) {
        if (!name.empty())
            groupTags.push_back({"subject", name});
        if (!topic.empty())
            groupTags.push_back({"t", topic});
    }
    return build(secretKey, recipients, std::visit(Encoder{true}, payload), groupTags, clock);
}

nostr::Event groupControlRumor(const Bytes32 &secretKey, const std::vector<std::string> &recipients,
                               const nlohmann::ordered_json &control, const Clock &clock)
{
    return build(secretKey, recipients, Encoder{true}(GroupControlPayload{control}), {}, clock);
}

} // namespace vestrel::messaging
