// What leaves: the user's lines, receipts, typing, reactions, deletions and call signals.
#include "client/chat/chat_store.h"

#include "client/chat/chat_sender.h"
#include "client/chat/rumor_keeper.h"
#include "client/common/user_error.h"
#include "client/messaging/conversation.h"
#include "client/messaging/effects.h"
#include "client/messaging/rumor_builder.h"
#include "client/messaging/wrap_limit.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"
#include "client/store/sealed_data.h"
#include "client/store/sealing.h"

namespace vestrel::chat {

namespace {
// Message thrown when the group has no target to send to.
constexpr const char *kUnknownGroupText = "groupe inconnu";
} // namespace

// Throws the vault-locked error when there is no secret. For a group, peer is the first recipient,
// or the user's own key when there are no others; send counts acceptance for that peer. A direct
// rumor is native when the key is recorded in m_vestrel.
ChatStore::Prepared ChatStore::prepare(const std::string &key, const messaging::OutgoingPayload &payload,
                                       const std::string &topic)
{
    const auto sec = m_secretKey();
    if (!sec)
        throw UserError(store::kVaultLockedText);
    Wiped<Bytes32> key32(*sec);
    Prepared out;
    if (key.rfind(messaging::GROUP_KEY_PREFIX, 0) == 0) {
        // One wrap for every other member plus the user's own copy.
        const auto target = m_groups ? m_groups->target(key) : std::nullopt;
        if (!target)
            throw UserError(kUnknownGroupText);
        out.rumor = messaging::groupRumor(*key32, target->recipients, payload, target->gid, target->name,
                                          topic, m_clock);
        out.wraps = nostr::wrapGroup(out.rumor, *key32, target->recipients, m_clock);
        out.peer = target->recipients.empty() ? out.rumor.pubkey : target->recipients.front();
        return out;
    }
    const bool native = m_vestrel.count(key) > 0;
    out.rumor = messaging::directRumor(*key32, key, payload, native, m_clock);
    out.wraps = nostr::wrapDirect(out.rumor, *key32, key, m_clock);
    return out;
}

QCoro::Task<int> ChatStore::deliver(Prepared prepared, std::string key, bool durable)
{
    // Durable sends are kept first, so wrapDelivered can later match the delivered wraps.
    if (durable && m_keeper)
        m_keeper->keep(prepared.rumor, prepared.wraps);
    // Copied so the sender stays alive through the await even if m_sender is replaced.
    const std::shared_ptr<ChatSender> sender = m_sender;
    // Direct sends leave peer empty, so the conversation key is used instead.
    std::string peer = prepared.peer.empty() ? std::move(key) : std::move(prepared.peer);
    co_return co_await sender->send(std::move(prepared.wraps), std::move(peer), durable);
}

// Fire and forget: live signals go non-durable, and failures while preparing are swallowed.
void ChatStore::sendInBackground(const std::string &key, const messaging::OutgoingPayload &payload)
{
    try {
        Prepared prepared = prepare(key, payload);
        const bool durable = !nostr::isLiveSignal(prepared.rumor);
        m_tasks.start(deliver(std::move(prepared), key, durable));
    } catch (const std::exception &) {
        // Locked, or a payload that cannot be encoded: nothing leaves.
    }
}

// Returns the rumor id together with the number of relays that accepted the first wrap.
QCoro::Task<ChatStore::SentText> ChatStore::sendPayload(std::string key, messaging::OutgoingPayload payload)
{
    Prepared prepared = prepare(key, payload);
    // Wraps other clients could not read would be queued for ever and never arrive.
    if (!messaging::fitsInWraps(prepared.rumor))
        throw UserError(messaging::kTooLongText);
    const bool durable = !nostr::isLiveSignal(prepared.rumor);
    std::string id = prepared.rumor.id;
    const int accepted = co_await deliver(std::move(prepared), std::move(key), durable);
    co_return SentText{std::move(id), accepted};
}

// A line the user sends, as it shows while its wraps leave.
Message ChatStore::ownLine(const Prepared &prepared, const std::string &key, std::string type,
                           std::string text)
{
    Message line;
    line.id = prepared.rumor.id;
    line.peer = key;
    line.from = prepared.rumor.pubkey;
    line.to = key;
    line.mine = true;
    line.created_at = prepared.rumor.created_at;
    line.type = std::move(type);
    line.text = std::move(text);
    return line;
}

// "sent" when a relay took the first wrap, else "failed"; a line already seen stays seen.
void ChatStore::settleStatus(const std::string &key, const std::string &id, int accepted)
{
    // A receipt can arrive before the send finishes; a line already seen keeps that status.
    const Message *sent = find(key, id);
    if (!sent || sent->status == store::MessageStatus::Seen)
        return;
    changeLine(key, id,
               [accepted](Message &m) {
                   m.status = accepted > 0 ? store::MessageStatus::Sent : store::MessageStatus::Failed;
               },
               {{"status", ""}});
    m_patches.flush();
}

namespace {
// Failed counts as awaiting delivery, so a later outbox delivery turns a failed line into sent.
bool awaitsDelivery(store::MessageStatus status)
{
    return status == store::MessageStatus::Sending || status == store::MessageStatus::Failed;
}
} // namespace

void ChatStore::wrapDelivered(const nostr::Event &wrap)
{
    if (!m_keeper)
        return;
    // Only wraps held by the keeper count. Each is forgotten on delivery, so a repeat delivery
    // does nothing.
    const auto kept = m_keeper->kept(wrap.id);
    if (!kept)
        return;
    m_keeper->forget(wrap.id);
    const std::string me = ownPubkey();
    if (me.empty() || kept->rumor.pubkey != me)
        return;
    const std::string key = messaging::conversationKey(kept->rumor, me);
    // A note to self has the user's own key as its conversation key, so it passes this check.
    if (kept->to == me && key != me)
        return; // the copy for the user's other devices says nothing of the peer's
    markSent(key, kept->rumor.id);
}

// When the line is loaded, it is changed and flushed. Otherwise the stored row is updated and the
// id waits in m_sentEarly until applySentEarly sees the loaded line. Read or write errors are
// ignored.
void ChatStore::markSent(const std::string &key, const std::string &id)
{
    if (const Message *line = find(key, id)) {
        if (!line->mine || !awaitsDelivery(line->status))
            return;
        changeLine(key, id, [](Message &m) { m.status = store::MessageStatus::Sent; }, {{"status", ""}});
        m_patches.flush();
        return;
    }
    // Not loaded yet (the outbox runs while the conversations load): the row now, the line once in.
    try {
        const auto row = m_data.message(id);
        if (!row || !row->mine || !awaitsDelivery(row->status))
            return;
        m_rows.update(id, {{"status", store::messageStatusText(store::MessageStatus::Sent)}});
        m_sentEarly[key].insert(id);
    } catch (const std::exception &) {
    }
}

// When wholeFollows is true the whole conversation is pushed afterwards, so lines are changed
// directly without patches. Ids whose line is not found stay for a later call.
void ChatStore::applySentEarly(const std::string &key, bool wholeFollows)
{
    const auto it = m_sentEarly.find(key);
    if (it == m_sentEarly.end())
        return;
    for (auto id = it->second.begin(); id != it->second.end();) {
        Message *line = findLine(key, *id);
        if (!line) {
            ++id;
            continue;
        }
        if (line->mine && awaitsDelivery(line->status)) {
            if (wholeFollows) {
                line->status = store::MessageStatus::Sent; // the row is already written
            } else {
                changeLine(key, *id, [](Message &m) { m.status = store::MessageStatus::Sent; },
                           {{"status", ""}});
            }
        }
        id = it->second.erase(id);
    }
    if (it->second.empty())
        m_sentEarly.erase(it);
}

QCoro::Task<std::string> ChatStore::sendText(std::string key, std::string text, std::optional<int> ttl,
                                             std::optional<std::string> topic)
{
    const SentText sent = co_await sendTextCounted(std::move(key), std::move(text), ttl, std::move(topic));
    co_return sent.id;
}

QCoro::Task<ChatStore::SentText> ChatStore::sendTextCounted(std::string key, std::string text,
                                                            std::optional<int> ttl,
                                                            std::optional<std::string> topic)
{
    const std::weak_ptr<int> life = m_life;
    int lifetime = 0;
    // An explicit ttl is normalized; without one, the conversation's vanish setting applies, else
    // 0.
    if (ttl)
        lifetime = messaging::normalizeTtl(*ttl);
    else if (auto it = m_vanish.find(key); it != m_vanish.end())
        lifetime = it->second;
    Prepared prepared = prepare(key, messaging::TextPayload{text, lifetime}, topic.value_or(""));
    if (!messaging::fitsInWraps(prepared.rumor))
        throw UserError(messaging::kTooLongText);
    const std::string id = prepared.rumor.id;

    Message line = ownLine(prepared, key, "text", std::move(text));
    line.ttl = lifetime;
    line.topic = std::move(topic);
    line.status = store::MessageStatus::Sending;
    // The line is inserted as Sending and flushed before the await, so it shows while its wraps
    // leave.
    insertLine(std::move(line));
    m_patches.flush();
    event("sound", {{"name", "send"}});

    const int accepted = co_await deliver(std::move(prepared), key, true);
    // If the store is gone by now, the status is not settled, but the id and count are still
    // returned.
    if (life.expired())
        co_return SentText{id, accepted};
    settleStatus(key, id, accepted);
    co_return SentText{id, accepted};
}

QCoro::Task<bool> ChatStore::sendEffect(std::string key, std::string fx)
{
    const std::weak_ptr<int> life = m_life;
    const int64_t now = m_clock.nowMs();
    // The throttle is checked before the effect name is validated; a throttled send only raises a
    // toast and returns false.
    if (now - m_lastEffectSentMs < kEffectThrottleMs) {
        event("toast", {{"key", "chat.wizz.slow"}, {"text", "Doucement avec les wizz 😄"}, {"kind", "error"}});
        co_return false;
    }
    const auto caption = messaging::effectCaption(fx);
    if (!caption)
        throw UserError("effet inconnu");
    Prepared prepared = prepare(key, messaging::EffectPayload{fx});
    // Set only after prepare succeeds, so a locked vault does not start the throttle.
    m_lastEffectSentMs = now;
    event("effect", {{"name", fx}, {"key", key}, {"from", prepared.rumor.pubkey}});
    const std::string id = prepared.rumor.id;
    Message line = ownLine(prepared, key, "effect", std::string(*caption));
    line.fx = fx;
    line.status = store::MessageStatus::Sending;
    insertLine(std::move(line));
    m_patches.flush();
    const int accepted = co_await deliver(std::move(prepared), key, true);
    if (life.expired())
        co_return accepted > 0;
    settleStatus(key, id, accepted);
    co_return accepted > 0;
}

void ChatStore::react(const std::string &key, const std::string &id, const std::string &emoji)
{
    // Reactions to unknown lines are ignored silently. The local change is flushed before the
    // payload leaves.
    if (!find(key, id))
        return;
    const std::string me = ownPubkey();
    if (me.empty())
        throw UserError(store::kVaultLockedText);
    changeLine(key, id, [&](Message &m) { m.reacts[me] = emoji; }, {{"reacts", nullptr}});
    m_patches.flush();
    sendInBackground(key, messaging::ReactPayload{id, emoji});
}

void ChatStore::typingPulse(const std::string &key)
{
    const int64_t now = m_clock.nowMs();
    if (now - m_lastTypingSentMs < kTypingThrottleMs)
        return;
    // The time is recorded before sending, so a pulse that fails in prepare still throttles the
    // next one.
    m_lastTypingSentMs = now;
    sendInBackground(key, messaging::TypingPayload{});
}

QCoro::Task<int> ChatStore::sendCallSignal(std::string peer, messaging::OutgoingPayload payload)
{
    try {
        const auto sec = m_secretKey();
        if (!sec)
            co_return 0;
        // The key copy is scoped to this block, so its Wiped holder ends before the await. Signals
        // are not durable, so the keeper never holds them. A locked vault or any exception yields
        // 0.
        Prepared prepared;
        {
            // Call signals always travel in their own kinds, whatever the peer runs.
            Wiped<Bytes32> key32(*sec);
            prepared.rumor = messaging::directRumor(*key32, peer, payload, true, m_clock);
            prepared.wraps = nostr::wrapDirect(prepared.rumor, *key32, peer, m_clock);
        }
        co_return co_await deliver(std::move(prepared), std::move(peer), false);
    } catch (const std::exception &) {
        co_return 0;
    }
}

} // namespace vestrel::chat
