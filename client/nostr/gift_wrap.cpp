/*
 * Seals rumors into gift wraps and opens them again. wrapFor encrypts the rumor's JSON for the
 * recipient under the sender's key as a signed seal, then encrypts that seal under a freshly
 * generated one-time key as a gift wrap tagged with the recipient. unwrap reverses both layers,
 * checking kinds, the seal signature, agreement between rumor and seal authors, and the rumor id.
 * The classification helpers read a rumor's kind or its "berid" tag to decide who gets a copy,
 * whether a wrap expires and when. wrapDirect and wrapGroup combine these with one clock reading
 * per call.
 */
#include "client/nostr/gift_wrap.h"

#include "client/nostr/keys.h"
#include "client/nostr/nip44.h"

#include <algorithm>

namespace vestrel::nostr {

namespace {

// Rumor kinds whose wraps are short-lived or not copied to the sender.
constexpr int kDeletion = 5;
constexpr int kReaction = 7;
constexpr int kSeen = 21410;
constexpr int kTyping = 21411;
constexpr int kInlinePart = 21416;
constexpr int kCallOffer = 21420;
constexpr int kCallAnswer = 21421;
constexpr int kCallCandidates = 21422;
constexpr int kCallEnd = 21423;
constexpr int kRelayOffer = 21430;

constexpr int64_t kWeek = 604800;

// A signal can also be carried as a "berid" tag whose value names it, so the checks below test
// both the kind and this tag.
bool hasSignalWord(const Event &rumor, std::string_view word)
{
    return rumor.hasTag("berid", word);
}

std::string rumorJsonText(const Event &rumor)
{
    // An existing id is sent as given and not recomputed here.
    if (!rumor.id.empty())
        return eventToJsonText(rumor);
    // A rumor without its id would be refused by every receiver; name it as its author should have.
    Event named = rumor;
    named.id = getEventHash(named);
    return eventToJsonText(named);
}

Event parseLayer(const std::string &text, const char *what)
{
    auto event = eventFromJsonText(text);
    if (!event)
        throw UnwrapError(std::string("malformed ") + what);
    return std::move(*event);
}

} // namespace

bool isTypingRumor(const Event &rumor)
{
    return rumor.kind == kTyping || hasSignalWord(rumor, "type");
}

bool isTransientRumor(const Event &rumor)
{
    return isTypingRumor(rumor) || rumor.kind == kCallOffer || rumor.kind == kCallCandidates ||
           rumor.kind == kRelayOffer;
}

bool isLiveSignal(const Event &rumor)
{
    return isTypingRumor(rumor) || (rumor.kind >= kCallOffer && rumor.kind <= kCallEnd) ||
           rumor.kind == kRelayOffer;
}

std::optional<int64_t> wrapLifetime(const Event &rumor)
{
    // Call signalling gets the shortest lives: an offer 75 seconds, an end 110, an answer or
    // candidates 120.
    switch (rumor.kind) {
    case kCallOffer:
        return 75;
    case kCallEnd:
        return 110;
    case kCallAnswer:
    case kCallCandidates:
        return 120;
    default:
        break;
    }
    // Typing is checked after the call kinds, so a call rumor that also carries a typing tag keeps
    // its call lifetime.
    if (isTypingRumor(rumor))
        return 120;
    switch (rumor.kind) {
    case kSeen:
    case kDeletion:
    case kReaction:
    case kInlinePart:
    case kRelayOffer:
        return kWeek;
    default:
        break;
    }
    // These tag words mirror the kinds above and get the same week; any other rumor gets no
    // expiration tag.
    for (const char *word : {"seen", "del", "react", "part"})
        if (hasSignalWord(rumor, word))
            return kWeek;
    return std::nullopt;
}

std::optional<int64_t> wrapExpiry(const Event &rumor, int64_t wrappingTime)
{
    const auto lifetime = wrapLifetime(rumor);
    if (!lifetime)
        return std::nullopt;
    // For example, a call offer wrapped at t = 1000 expires at 1075.
    return wrappingTime + *lifetime;
}

Event wrapFor(const Event &rumor, const Bytes32 &senderSecretKey, std::string_view recipientPubkey,
              std::optional<int64_t> expiration, std::optional<int64_t> wrappingTime)
{
    const int64_t t = wrappingTime ? *wrappingTime : systemClock().nowS();
    const std::string recipient(recipientPubkey);

    EventTemplate seal;
    seal.kind = Kind::SEAL;
    // The seal and the wrap share created_at t, while the rumor keeps its own time inside.
    seal.created_at = t;
    {
        // Each conversation key is scoped to its block so it does not outlive the encryption that
        // uses it.
        const Wiped<Bytes32> key(nip44::getConversationKey(senderSecretKey, recipient));
        seal.content = nip44::encrypt(rumorJsonText(rumor), *key);
    }
    // The seal is signed with the sender's real key, which is what lets unwrap match the rumor's
    // author to the seal's signer.
    const Event sealed = finalizeEvent(seal, senderSecretKey);

    EventTemplate wrap;
    wrap.kind = Kind::GIFT_WRAP;
    wrap.created_at = t;
    // The p tag names the recipient in the clear; the expiration tag goes only on this outer
    // layer.
    wrap.tags.push_back({"p", recipient});
    if (expiration)
        wrap.tags.push_back({"expiration", std::to_string(*expiration)});
    // The one-time key signs this wrap only and is wiped as soon as it has.
    const Wiped<Bytes32> oneTime(generateSecretKey());
    {
        const Wiped<Bytes32> key(nip44::getConversationKey(*oneTime, recipient));
        wrap.content = nip44::encrypt(eventToJsonText(sealed), *key);
    }
    // The wrap's author is the one-time key, so wraps of one rumor to different recipients show
    // different authors.
    return finalizeEvent(wrap, *oneTime);
}

std::vector<std::string> directRecipients(const Event &rumor, const std::string &senderPubkey,
                                          const std::string &peerPubkey)
{
    std::vector<std::string> out{peerPubkey};
    // Transient rumors go to the peer only, and messaging oneself yields a single wrap rather than
    // two to the same key.
    if (!isTransientRumor(rumor) && peerPubkey != senderPubkey)
        out.push_back(senderPubkey);
    return out;
}

std::vector<std::string> groupRecipients(const Event &rumor, const std::string &senderPubkey,
                                         const std::vector<std::string> &members)
{
    std::vector<std::string> out;
    for (const auto &member : members) {
        if (member.empty() || member == senderPubkey ||
            std::find(out.begin(), out.end(), member) != out.end())
            continue;
        out.push_back(member);
    }
    // The sender is appended last and only once, even if listed among the members; only typing
    // rumors skip this copy.
    if (!isTypingRumor(rumor))
        out.push_back(senderPubkey);
    return out;
}

std::vector<Event> wrapAll(const Event &rumor, const Bytes32 &senderSecretKey,
                           const std::vector<std::string> &recipients, std::optional<int64_t> expiration,
                           int64_t wrappingTime)
{
    std::vector<Event> wraps;
    wraps.reserve(recipients.size());
    for (const auto &recipient : recipients)
        wraps.push_back(wrapFor(rumor, senderSecretKey, recipient, expiration, wrappingTime));
    return wraps;
}

std::vector<Event> wrapDirect(const Event &rumor, const Bytes32 &senderSecretKey,
                              const std::string &peerPubkey, const Clock &clock)
{
    const int64_t t = clock.nowS();
    // The time is read once, so every wrap's created_at and expiration agree.
    return wrapAll(rumor, senderSecretKey, directRecipients(rumor, getPublicKey(senderSecretKey), peerPubkey),
                   wrapExpiry(rumor, t), t);
}

std::vector<Event> wrapGroup(const Event &rumor, const Bytes32 &senderSecretKey,
                             const std::vector<std::string> &members, const Clock &clock)
{
    const int64_t t = clock.nowS();
    return wrapAll(rumor, senderSecretKey, groupRecipients(rumor, getPublicKey(senderSecretKey), members),
                   wrapExpiry(rumor, t), t);
}

Event unwrap(const Event &wrap, const Bytes32 &ownSecretKey)
{
    if (wrap.kind != Kind::GIFT_WRAP)
        throw UnwrapError("unexpected wrap kind " + std::to_string(wrap.kind) + ", expected " +
                          std::to_string(Kind::GIFT_WRAP));
    Event seal;
    {
        const Wiped<Bytes32> key(nip44::getConversationKey(ownSecretKey, wrap.pubkey));
        // The wrap's pubkey is its one-time key, so the first conversation key pairs our secret
        // with it; decryption may throw before any parsing.
        seal = parseLayer(nip44::decrypt(wrap.content, *key), "seal");
    }
    if (seal.kind != Kind::SEAL)
        throw UnwrapError("unexpected seal kind " + std::to_string(seal.kind) + ", expected " +
                          std::to_string(Kind::SEAL));
    // The seal's signature must hold before its pubkey is used as the author for the second
    // decryption and the author check.
    if (!verifyEvent(seal))
        throw UnwrapError("seal signature is invalid");
    Event rumor;
    {
        const Wiped<Bytes32> key(nip44::getConversationKey(ownSecretKey, seal.pubkey));
        rumor = parseLayer(nip44::decrypt(seal.content, *key), "rumor");
    }
    // The rumor is unsigned, so its author is accepted only when it equals the seal's signer.
    if (rumor.pubkey != seal.pubkey)
        throw UnwrapError("rumor pubkey " + rumor.pubkey + " does not match seal pubkey " + seal.pubkey);
    // The id is how receipts, reactions and deletions name a message: a wrong one would let a
    // sender make one message stand for another.
    if (rumor.id.empty())
        throw UnwrapError("rumor has no id");
    if (rumor.id != getEventHash(rumor))
        throw UnwrapError("rumor id " + rumor.id + " does not match its content");
    return rumor;
}

std::optional<Event> openWrap(const Event &event, const Bytes32 &ownSecretKey)
{
    if (event.kind != Kind::GIFT_WRAP)
        return std::nullopt;
    try {
        Event rumor = unwrap(event, ownSecretKey);
        const std::string own = getPublicKey(ownSecretKey);
        // A rumor that decrypts is still dropped unless we wrote it or a p tag names us; any
        // exception from unwrap also yields nullopt.
        if (rumor.pubkey != own && !rumor.hasTag("p", own))
            return std::nullopt;
        return rumor;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace vestrel::nostr
