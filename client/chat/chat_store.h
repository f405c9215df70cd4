#pragma once
#include "client/chat/chat_patches.h"
#include "client/chat/discreet_finds.h"
#include "client/chat/group_hooks.h"
#include "client/chat/hidden_ids.h"
#include "client/chat/message_rows.h"
#include "client/chat/orphan_buffer.h"
#include "client/common/async.h"
#include "client/common/bytes.h"
#include "client/common/clock.h"
#include "client/discreet/template_set.h"
#include "client/messaging/open_message.h"
#include "client/messaging/payload.h"
#include "client/store/records.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vestrel::store {
class SealedData;
}
namespace vestrel::discreet {
class DiscreetMode;
}

namespace vestrel::chat {

class ChatSender;
class RumorKeeper;

using Message = store::DirectMessageRecord;

// What the chat store works with. The sender and the stored data must outlive the store; the
// sender is shared so that a send under way keeps it.
struct ChatDeps {
    store::SealedData &data;
    std::shared_ptr<ChatSender> sender;
    // The user's secret key, nothing while the vault is locked.
    std::function<std::optional<Bytes32>()> secretKey;
    const Clock &clock = systemClock();
    // Kept rumors of queued wraps (may be null: then a late wrap is sent as it is).
    RumorKeeper *keeper = nullptr;
    // Where background sends run: the owner of the parts the sender uses keeps them alive
    // until these tasks have ended.
    TaskSet tasks = {};
};

// The private conversations of the signed-in account (`useChat` on the bridge): direct
// conversations keyed by the peer's key. It turns the user's actions into private payloads and
// sends them, applies every incoming private rumor (lines, receipts, typing, reactions,
// deletions, effects), keeps the lines sealed at rest, hides for good what was removed, cleared
// or blocked, and makes vanishing lines disappear on time.
//
// State as the page sees it (`state()`; changes go out as precise JSON Patch operations):
//   {"threads":{key:[line…]},"typing":{key:ms},"vestrel":{peer:true},"vanish":{key:60|300},
//    "blocked":{key:s},"cleared":{key:s},"active":key|null,"discreet":{key:[find…]}}
// `vanish` holds only conversations whose setting is on (absent means 0); `discreet` only
// conversations with secrets found by discreet mode (DiscreetFinds gives a find's form).
//
// Lifetime: sends run as tasks of the store's TaskSet and check, after every wait, that the
// store still lives (a weak token); the sender they use is shared with them.
class ChatStore {
public:
    using Json = nlohmann::ordered_json;
    using EventSink = std::function<void(const std::string &event, const Json &fields)>;

    static constexpr int64_t kTypingThrottleMs = 2500;
    static constexpr int64_t kEffectThrottleMs = 2500;
    static constexpr int64_t kTypingShownMs = 6000;
    static constexpr int64_t kTypingFreshS = 30;
    static constexpr int64_t kMediaReadDelayMs = 1400;
    static constexpr int64_t kVanishAnimationMs = 4000;
    static constexpr int64_t kAlertFreshS = 90;
    // A message dated further ahead than this is taken as dated when it arrived.
    static constexpr int64_t kFutureSlackS = 600;
    // A discreet message: at most this many characters, sent as a text vanishing 60 s after reading.
    static constexpr size_t kDiscreetMaxChars = 280;
    static constexpr int kDiscreetTtl = 60;

    explicit ChatStore(ChatDeps deps);
    ~ChatStore();
    ChatStore(const ChatStore &) = delete;
    ChatStore &operator=(const ChatStore &) = delete;

    Json state() const;
    void setOnPatch(ChatPatches::Sink sink) { m_patches.setSink(std::move(sink)); }
    // Named events for the page: "sound", "toast", "effect", "chat.vanish".
    void setOnEvent(EventSink sink) { m_onEvent = std::move(sink); }
    // Whether the window is visible (true when never told).
    void setWindowVisible(std::function<bool()> visible) { m_visible = std::move(visible); }
    // Whether the user follows a key (for calls from strangers); nobody when never told.
    void setFollows(std::function<bool(const std::string &)> follows) { m_follows = std::move(follows); }
    // The group logic: group controls, group members and group recipients. Without it, group
    // messages are ignored and group conversations cannot be written to. Must outlive the store
    // or be unset first.
    void setGroupHooks(GroupHooks *hooks) { m_groups = hooks; }
    // Feeds the messages held for an unknown group back into the receive path.
    void flushOrphanGroup(const std::string &key);
    const OrphanBuffer &orphans() const { return m_orphans; }
    // When the inbox subscription started (seconds): older arrivals are not alerted.
    void setSubscriptionStart(int64_t seconds) { m_subscriptionStartS = seconds; }
    // The inbox subscription starts now, by the store's clock.
    void subscriptionStarted() { m_subscriptionStartS = m_clock.nowS(); }

    // Loads the conversations and settings, then starts the one-second sweep. The store is
    // usable (`hydrated`) once the settings and the newest lines of every conversation are in;
    // the rest of each conversation follows, newest conversations (and the one on screen) first,
    // and each goes to the page whole. The task ends when everything is loaded.
    QCoro::Task<> hydrate();
    // Lines of each conversation in the first usable state: the list and a first screen.
    static constexpr size_t kFirstLines = 20;
    bool hydrated() const { return m_hydrated; }
    // Empties everything in memory (the account changed).
    void reset();

    // An opened private message of the inbox: call signals and relay offers go to their own
    // handling, everything else to absorb(). Both take a rumor dated more than kFutureSlackS
    // ahead as dated now: one message from the far future must neither stay last for ever nor
    // carry a cleared conversation's mark into the future.
    void absorbDm(const messaging::UnwrappedMessage &message);
    void absorb(const messaging::UnwrappedMessage &message);

    void setActive(std::optional<std::string> key);
    void markViewed(const std::string &key);
    void mediaDisplayed(const std::string &key, const std::string &id);
    // The rumor id of the new line (shown at once as "sending"). Throws UserError "message trop
    // long" for a text whose wraps would exceed what a NIP-44 payload holds (nothing is shown or
    // sent).
    QCoro::Task<std::string> sendText(std::string key, std::string text,
                                      std::optional<int> ttl = std::nullopt,
                                      std::optional<std::string> topic = std::nullopt);
    // What became of a text sent: its line's id and the number of relays that took the peer's wrap.
    struct SentText {
        std::string id;
        int accepted = 0;
    };
    // Any private payload to `key`, as the store's own operations send theirs: queued first unless
    // it is a live signal, then published; the rumor's id and the relays that took the peer's wrap.
    // Nothing is shown. Throws UserError "message trop long" for wraps no client could read
    // (nothing is queued) and when the vault is locked.
    QCoro::Task<SentText> sendPayload(std::string key, messaging::OutgoingPayload payload);
    // sendText, telling how many relays took the peer's wrap (for the command line).
    QCoro::Task<SentText> sendTextCounted(std::string key, std::string text,
                                          std::optional<int> ttl = std::nullopt,
                                          std::optional<std::string> topic = std::nullopt);
    // False (and the toast "chat.wizz.slow") when the previous effect left less than 2.5 s ago.
    QCoro::Task<bool> sendEffect(std::string key, std::string fx);
    void react(const std::string &key, const std::string &id, const std::string &emoji);
    // Deletes one of the user's own lines for everyone; false for anyone else's line.
    bool remove(const std::string &key, const std::string &id);
    bool hideMessage(const std::string &key, const std::string &id);
    void typingPulse(const std::string &key);
    void clearConversation(const std::string &key);
    int tidyConversation(const std::string &key);
    void block(const std::string &key);
    void unblock(const std::string &key);
    // 0, 60 or 300; false for any other value.
    bool setVanish(const std::string &key, int ttl);

    // Discreet mode in direct conversations: `mode` hides and scans (it must outlive the store),
    // `language` gives the language of the covers. Without it nothing is scanned and nothing can
    // be sent discreetly.
    void setDiscreet(discreet::DiscreetMode *mode, std::function<discreet::Language()> language);
    // Hides `text` with the key shared with the peer and sends the cover text as a text that
    // vanishes 60 s after reading; the id of its line. Throws UserError with "discret:no-key"
    // (a group, a locked account, no discreet mode), "discret:too-long" (more than 280
    // characters, or too long once packed) or "discret:failed".
    QCoro::Task<std::string> sendDiscreet(std::string key, std::string text);
    const DiscreetFinds &discreetFinds() const { return m_finds; }

    // A local line of type "call" (never sent); its id, or `id` when given. `outcome` names what
    // happened ("stranger", "missed", …) in the line's `fx`, so that the page words it in its own
    // language; `text` is the French wording for readers without the catalogues.
    std::string addCallLine(const std::string &key, const std::string &text, bool mine, int64_t timeS,
                            std::optional<std::string> id = std::nullopt, std::string outcome = {});
    // A call payload to `peer`, never queued; relays that accepted the peer's wrap, 0 on any error.
    QCoro::Task<int> sendCallSignal(std::string peer, messaging::OutgoingPayload payload);

    // The page shows a conversation and animates vanishing lines ("chat.vanish" events).
    void setVanishAnimator(bool on);
    void vanishDone(const std::string &key, const std::vector<std::string> &ids);
    // Media received complete during this session, until the view played their reveal.
    const std::set<std::string> &freshMedia() const { return m_freshMedia; }
    void takeFreshMedia(const std::string &id) { m_freshMedia.erase(id); }

    // The window became visible: sweep at once.
    void windowShown();
    // The one-second step: due vanishing lines, stale typing indicators.
    void sweep();

    // Lookups for the command line and tests.
    const std::vector<Message> *thread(const std::string &key) const;
    const Message *find(const std::string &key, const std::string &id) const;
    bool isHidden(const std::string &id) const { return m_hidden.contains(id); }
    std::optional<Bytes> attachment(const Message &message)
    {
        return m_rows.attachment(MessageRows::cacheKeyOf(message));
    }
    std::string ownPubkey() const;
    // The direct conversations (no group, not the user's own notes) with the time of their
    // newest line, in seconds.
    std::vector<std::pair<std::string, int64_t>> directPartners() const;
    bool isBlocked(const std::string &key) const { return m_blocked.count(key) > 0; }

private:
    struct Prepared {
        nostr::Event rumor;
        std::vector<nostr::Event> wraps;
        std::string peer; // whose inbox relays are looked up (a group: its first recipient)
    };
    // The message with its time brought back to now when it lies too far ahead, else nothing.
    std::optional<messaging::UnwrappedMessage> broughtBack(const messaging::UnwrappedMessage &message) const;
    Prepared prepare(const std::string &key, const messaging::OutgoingPayload &payload,
                     const std::string &topic = {});
    // Sends in the background; `onAccepted` gets the count of the peer's wrap if the store lives.
    void sendInBackground(const std::string &key, const messaging::OutgoingPayload &payload);
    QCoro::Task<int> deliver(Prepared prepared, std::string key, bool durable);
    void event(const std::string &name, Json fields);
    bool visible() const { return !m_visible || m_visible(); }

    // Lines.
    Message *findLine(const std::string &key, const std::string &id, size_t *index = nullptr);
    void insertLine(Message line);
    Message ownLine(const Prepared &prepared, const std::string &key, std::string type, std::string text);
    void settleStatus(const std::string &key, const std::string &id, int accepted);
    // A queued wrap that a later run of the outbox delivered: the user's line it carries leaves
    // "failed" (or a "sending" cut short by the end of the program) for "sent", so that nobody
    // sends it again by hand.
    void wrapDelivered(const nostr::Event &wrap);
    void markSent(const std::string &key, const std::string &id);
    // Lines delivered before they were loaded, set once they are in; `wholeFollows` when the
    // conversation goes to the page whole next (no patch for each line).
    void applySentEarly(const std::string &key, bool wholeFollows = false);
    // Applies `change` to a line, persists the plain fields it names and tells the page.
    void changeLine(const std::string &key, const std::string &id,
                    const std::function<void(Message &)> &change, const nlohmann::json &stored);
    // The one way lines leave: their ids join the hidden ids (so no relay brings them back),
    // they leave the conversation and their rows go. `dropThread` also drops the conversation.
    void removeLines(const std::string &key, const std::vector<std::string> &ids, bool dropThread = false);
    void dropTyping(const std::string &key);
    // A conversation loaded but not yet sent to the page takes its changes silently: it goes
    // out whole when its turn comes.
    bool unpublished(const std::string &key) const { return m_unpublished.count(key) > 0; }
    Json threadJson(const std::string &key) const;
    // What loading does with a stored line: keep it, skip it (blocked, hidden, cleared), or let
    // it vanish now (already due). `rewrite` is set when its row needs writing again.
    enum class Stored { Keep, Skip, Due };
    Stored admitStored(Message &line, int64_t nowMs, bool migrated, bool &rewrite) const;
    // The rest of every conversation, then each one to the page whole.
    QCoro::Task<> loadRest(std::set<std::string> partial, bool migrated);
    // Lines read from the file joined to a conversation in memory, whose own copies win; true
    // when lines were added.
    bool mergeStored(const std::string &key, std::vector<Message> stored, bool migrated);
    void setTyping(const std::string &key, int64_t ms);
    std::optional<int64_t> dueAt(const Message &line) const;
    void signalArrival(const std::string &key);
    bool isStranger(const std::string &key) const;

    // Discreet mode: a direct conversation whose text lines changed is scanned again on a worker
    // thread (a few at once, coalesced); its finds go out as patches of `discreet`.
    void rescan(const std::string &key);
    void startScans();
    QCoro::Task<> scanThread(std::string key);
    void applyFinds(const std::string &key, const std::vector<discreet::Find> &found);
    void forgetFinds(const std::string &key);
    // The key this account shares with a peer, nothing while locked.
    std::optional<Bytes> sharedKey(const std::string &peer) const;

    // Settings.
    void saveVestrel();
    void saveVanish();
    void saveBlocked();
    void saveCleared();
    void saveHidden();

    store::SealedData &m_data;
    std::shared_ptr<ChatSender> m_sender;
    std::function<std::optional<Bytes32>()> m_secretKey;
    const Clock &m_clock;
    RumorKeeper *m_keeper;
    MessageRows m_rows;
    ChatPatches m_patches;
    EventSink m_onEvent;
    std::function<bool()> m_visible;
    std::function<bool(const std::string &)> m_follows;

    std::map<std::string, std::vector<Message>> m_threads;
    std::map<std::string, int64_t> m_typing;
    std::map<std::string, bool> m_vestrel;
    std::map<std::string, int> m_vanish;
    std::map<std::string, int64_t> m_blocked;
    std::map<std::string, int64_t> m_cleared;
    std::optional<std::string> m_active;
    HiddenIds m_hidden;
    GroupHooks *m_groups = nullptr;
    OrphanBuffer m_orphans;
    std::set<std::string> m_known;
    std::map<std::string, int64_t> m_animating; // line id → when its animation started (ms)
    std::set<std::string> m_freshMedia;
    std::set<std::string> m_unpublished;
    // Messages that arrived before the stored conversations were loaded.
    std::vector<messaging::UnwrappedMessage> m_early;
    bool m_animator = false;
    bool m_hydrated = false;
    int64_t m_lastTypingSentMs = -1'000'000;
    int64_t m_lastEffectSentMs = -1'000'000;
    int64_t m_subscriptionStartS = 0;

    discreet::DiscreetMode *m_discreet = nullptr;
    std::function<discreet::Language()> m_discreetLanguage;
    DiscreetFinds m_finds;
    std::set<std::string> m_scanDirty;
    std::set<std::string> m_scanning;
    // Conversations scanned since they were loaded: their removals are scanned again too.
    std::set<std::string> m_scanned;
    // Counts resets: a scan that started before one brings nothing back.
    uint64_t m_generation = 0;
    QTimer m_scanTimer;

    std::map<std::string, std::set<std::string>> m_sentEarly; // key → line ids
    std::function<void()> m_stopDelivered;

    QTimer m_sweepTimer;
    TaskSet m_tasks;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

// A conversation key as the page or the command line gives it: 64 hex characters (any case),
// an npub, or a group's "g:" and 32 hex characters; the store keeps lowercase hex. Nothing for
// anything else.
std::optional<std::string> conversationKeyOf(const std::string &given);

} // namespace vestrel::chat
