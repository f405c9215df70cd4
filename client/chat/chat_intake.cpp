// What becomes of each opened private message of the inbox.
#include "client/chat/chat_store.h"

#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/messaging/conversation.h"
#include "client/store/sealed_data.h"

namespace vestrel::chat {

namespace {

using messaging::MessageType;

// The four call kinds that absorbDm diverts before the normal intake.
bool isCallSignal(MessageType type)
{
    return type == MessageType::CallOffer || type == MessageType::CallAnswer ||
           type == MessageType::CallIce || type == MessageType::CallEnd;
}

// The call line shown for an offer from someone the user neither follows nor ever wrote to.
constexpr const char *kStrangerCallLine =
    "📞 Appel d'un inconnu, ignoré (suis cette personne pour qu'elle puisse t'appeler)";

} // namespace

// Returns a copy dated now when the rumor claims a time beyond now plus kFutureSlackS; otherwise
// nullopt, so callers keep the original. Example with a slack of 60 and now at 1000: created_at
// 1061 becomes 1000, while 1060 stays.
std::optional<messaging::UnwrappedMessage>
ChatStore::broughtBack(const messaging::UnwrappedMessage &message) const
{
    const int64_t now = m_clock.nowS();
    if (message.rumor.created_at <= now + kFutureSlackS)
        return std::nullopt;
    messaging::UnwrappedMessage copy = message;
    copy.rumor.created_at = now;
    return copy;
}

void ChatStore::absorbDm(const messaging::UnwrappedMessage &given)
{
    // Before hydration, messages are parked in m_early, up to 5000; any beyond that are dropped.
    if (!m_hydrated) {
        if (m_early.size() < 5000)
            m_early.push_back(given);
        return;
    }
    const auto clamped = broughtBack(given);
    const messaging::UnwrappedMessage &message = clamped ? *clamped : given;
    const MessageType type = message.cls.type;
    if (isCallSignal(type)) {
        // Call signals are dropped when either the rumor's author or the conversation's peer is
        // blocked.
        if (m_blocked.count(message.rumor.pubkey) || m_blocked.count(message.peer))
            return;
        // Calls are not handled yet; only a stranger's offer leaves a trace, once per offer.
        if (type == MessageType::CallOffer && !message.mine && isStranger(message.peer) &&
            !m_known.count(message.rumor.id) && !m_hidden.contains(message.rumor.id)) {
            // The offer's rumor id becomes the line id, the same id tested against m_known and
            // m_hidden above.
            addCallLine(message.peer, kStrangerCallLine, false, message.rumor.created_at, message.rumor.id,
                        "stranger");
        }
        return;
    }
    // Relay offers never reach absorb.
    if (type == MessageType::RelayOffer)
        return; // kept by the relay offers once they exist
    absorb(message);
}

// Filters run in this order: blocked peer or author, hidden rumor id, hidden id carried in the fid
// tag, then anything dated at or before the conversation's clear time. Example: cleared at 500
// drops a rumor at 500 and keeps one at 501.
void ChatStore::absorb(const messaging::UnwrappedMessage &given)
{
    const auto clamped = broughtBack(given);
    const messaging::UnwrappedMessage &message = clamped ? *clamped : given;
    const nostr::Event &rumor = message.rumor;
    const std::string &key = message.peer;
    const std::string &author = rumor.pubkey;
    if (m_blocked.count(key) || m_blocked.count(author))
        return;
    if (m_hidden.contains(rumor.id))
        return;
    if (auto fid = rumor.tagValue("fid"); fid && m_hidden.contains(*fid))
        return;
    if (auto cleared = m_cleared.find(key); cleared != m_cleared.end() && rumor.created_at <= cleared->second)
        return;
    if (key.rfind(messaging::GROUP_KEY_PREFIX, 0) == 0) {
        // Group conversations pass through the group logic first.
        if (!m_groups)
            return;
        // insert's second member is true only the first time an id is seen, so a redelivered
        // control is not applied twice.
        if (message.cls.type == MessageType::GroupControl) {
            // Each control once, whatever relays bring it again.
            if (m_known.insert(rumor.id).second)
                m_groups->control(message);
            m_patches.flush();
            return;
        }
        // The user's own group messages skip admission.
        if (!message.mine) {
            switch (m_groups->admit(message)) {
            // Held messages wait in m_orphans until flushOrphanGroup replays them; ids already
            // known are not held.
            case GroupAdmission::Hold:
                if (!m_known.count(rumor.id))
                    m_orphans.hold(message, m_clock.nowS());
                return;
            case GroupAdmission::Drop:
                return;
            case GroupAdmission::Accept:
                break;
            }
        }
    }

    // The first native message from an author records them in m_vestrel. prepare later reads this
    // to build native rumors for that peer.
    if (message.vestrel && !message.mine && !m_vestrel.count(author)) {
        m_vestrel[author] = true;
        m_patches.put("vestrel", author, true, false);
        saveVestrel();
    }

    const auto &cls = message.cls;
    const int64_t now = m_clock.nowMs();
    switch (cls.type) {
    case MessageType::Text:
    case MessageType::Effect: {
        // A known id or a display of "none" adds no line and also skips the typing reset and the
        // alerts below.
        if (m_known.count(rumor.id) || cls.display == "none")
            break;
        Message line;
        line.id = rumor.id;
        line.peer = key;
        line.from = author;
        line.to = message.mine ? key : "";
        line.mine = message.mine;
        line.created_at = rumor.created_at;
        line.type = cls.type == MessageType::Effect ? "effect" : "text";
        line.text = rumor.content;
        line.fx = cls.fx.value_or("");
        line.ttl = cls.ttl;
        line.topic = cls.topic;
        // The user's own lines can arrive from their other devices; they come in already sent.
        line.status = message.mine ? store::MessageStatus::Sent : store::MessageStatus::None;
        insertLine(std::move(line));
        if (message.mine)
            break;
        if (m_typing.count(key))
            setTyping(key, 0);
        // Fresh means within kAlertFreshS of now and no earlier than 2 s before the subscription
        // started. Example with kAlertFreshS of 60 and now at 1,000,000 ms: created_at 940 is
        // fresh, 939 is not.
        const bool fresh = rumor.created_at * 1000 >= now - kAlertFreshS * 1000 &&
                           rumor.created_at >= m_subscriptionStartS - 2;
        if (fresh) {
            // An effect plays only when the app is visible; otherwise, like a text, it only
            // signals an arrival.
            if (cls.type == MessageType::Effect && visible())
                event("effect", {{"name", *cls.fx}, {"key", key}, {"from", author}});
            else
                signalArrival(key);
        }
        if (cls.type == MessageType::Effect && m_active == key && visible())
            markViewed(key);
        break;
    }
    // Only the peer's receipts count, and only for the user's own lines not yet seen. For a line
    // with a TTL, the read time starts its countdown, and media gets kMediaReadDelayMs more.
    // Example: a text with ttl 60 seen at 10,000 ms gets readAt 10,000 and expiresAt 70,000.
    case MessageType::Seen: {
        if (message.mine)
            break;
        for (const auto &target : cls.targets) {
            const Message *line = find(key, target);
            if (!line || !line->mine || line->status == store::MessageStatus::Seen)
                continue;
            changeLine(key, target,
                       [&](Message &m) {
                           m.status = store::MessageStatus::Seen;
                           if (m.ttl > 0) {
                               m.readAt = now + (m.type == "media" ? kMediaReadDelayMs : 0);
                               m.expiresAt = *m.readAt + m.ttl * 1000;
                           }
                       },
                       {{"status", ""}, {"readAt", 0}, {"expiresAt", 0}});
        }
        break;
    }
    case MessageType::Typing:
        // Typing signals older than kTypingFreshS seconds are ignored.
        if (message.mine || rumor.created_at < m_clock.nowS() - kTypingFreshS)
            break;
        setTyping(key, now);
        break;
    // Reactions are kept per author, so a later reaction from the same author replaces the earlier
    // one. Targets not loaded are skipped.
    case MessageType::Reaction: {
        for (const auto &target : cls.targets) {
            if (!find(key, target))
                continue;
            changeLine(key, target, [&](Message &m) { m.reacts[author] = *cls.emoji; },
                       {{"reacts", nullptr}});
        }
        break;
    }
    case MessageType::Delete: {
        // Only the author of a line may delete it for everyone.
        std::vector<std::string> ids;
        // Targets that are not loaded, or that were written by someone else, are ignored.
        for (const auto &target : cls.targets)
            if (const Message *line = find(key, target); line && line->from == author)
                ids.push_back(target);
        removeLines(key, ids);
        break;
    }
    default:
        break; // media and group controls are handled elsewhere
    }
    // A single flush carries every operation this message produced.
    m_patches.flush();
}

// Replays go through absorb again, so they re-run the filters and group admission and may be held
// once more.
void ChatStore::flushOrphanGroup(const std::string &key)
{
    for (const auto &message : m_orphans.take(key))
        absorb(message);
}

// Draws a random id when none is given. The outcome is stored in the fx field. A TTL of 0 keeps
// the Seen handling from ever setting an expiry on the line. Returns the line's id.
std::string ChatStore::addCallLine(const std::string &key, const std::string &text, bool mine, int64_t timeS,
                                   std::optional<std::string> id, std::string outcome)
{
    Message line;
    line.id = id ? *id : toHex(randomBytes32());
    line.peer = key;
    line.from = mine ? ownPubkey() : key;
    line.to = mine ? key : "";
    line.mine = mine;
    line.created_at = timeS;
    line.type = "call";
    line.text = text;
    line.fx = std::move(outcome);
    line.viewed = true;
    line.ttl = 0;
    const std::string out = line.id;
    insertLine(std::move(line));
    m_patches.flush();
    return out;
}

} // namespace vestrel::chat
