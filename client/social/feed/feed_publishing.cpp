// The user's own public words: notes, replies, reposts, reactions and deletions.
#include "client/common/user_error.h"
#include "client/identity/vault.h"
#include "client/nostr/kinds.h"
#include "client/nostr/network_tags.h"
#include "client/nostr/pow_miner.h"
#include "client/relays/publisher.h"
#include "client/social/feed/feed_store.h"
#include "client/store/database.h"

#include <QString>

namespace vestrel::social {

namespace {
// Texts shown to the user, in French, used both in toasts and in the published "error" field.
constexpr const char *kPublished = "Publié. Ta voix circule.";
constexpr const char *kPublishFailed = "publication impossible";
constexpr const char *kReplyFailed = "réponse impossible";
constexpr const char *kDeleteFailed = "suppression impossible";
// Only top-level notes from publishNote are mined, at 16 bits of proof of work; replies, reposts,
// reactions and deletions pass 0.
constexpr int kNoteBits = 16;

// QString::trimmed strips leading and trailing whitespace, so an all-whitespace text becomes empty
// and nothing is published.
std::string trimmed(const std::string &text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

// A UserError's own message is shown; any other std::exception gives an empty text, replaced by
// the fallback when one is given. With a null fallback the result stays empty.
std::string failureText(std::exception_ptr failure, const char *fallback)
{
    std::string text;
    try {
        std::rethrow_exception(failure);
    } catch (const UserError &error) {
        text = error.what();
    } catch (const std::exception &) {
    }
    return text.empty() && fallback ? fallback : text;
}
} // namespace

// Fills in created_at when unset, mines and signs with the vault's key, queues the event for
// relays and then feeds it through the local intake so it appears at once. The "mining" flag is
// raised only when bits > 0 and lowered on both success and failure.
QCoro::Task<nostr::Event> FeedStore::publish(nostr::EventTemplate tmpl, int bits)
{
    const LifeGuard alive = m_life.guard();
    relays::Publisher &publisher = m_parts.publisher;
    Wiped<Bytes32> secret(m_parts.vault.getSecretKey());
    if (!tmpl.created_at)
        tmpl.created_at = m_parts.clock.nowS();
    if (bits > 0)
        send({{"mining", true}});
    nostr::Event event;
    try {
        event = co_await nostr::mineAndSign(std::move(tmpl), m_self, *secret, bits, m_parts.miner);
    } catch (...) {
        if (alive)
            send({{"mining", false}});
        // The failure is rethrown so each caller can show its own message.
        throw;
    }
    if (alive && bits > 0)
        send({{"mining", false}});
    // A relay that refuses is no failure: the event waits in the outbox for the next delivery.
    co_await publisher.sendQueued(event);
    // After the awaits the store may be gone, so ingest runs only while alive.
    if (alive)
        ingest(event);
    co_return event;
}

// Adds one to the "interactions" counter kept in the database meta table and sends the new value;
// a non-integer stored value counts as 0 (stored 4 gives 5). On a database error nothing is sent.
void FeedStore::countInteraction()
{
    int64_t count = 0;
    try {
        const nlohmann::json stored = m_parts.db.getMeta("interactions", 0);
        count = (stored.is_number_integer() ? stored.get<int64_t>() : 0) + 1;
        m_parts.db.setMeta("interactions", count);
    } catch (const std::exception &) {
        return;
    }
    send({{"interactions", count}});
}

// Returns the new note's id, or an empty string when the text is blank. On failure it updates the
// error state, shows a toast and throws a UserError with the shown text; if the store died
// meanwhile it returns quietly.
QCoro::Task<std::string> FeedStore::publishNote(std::string text, nostr::Tags tags)
{
    const std::string body = trimmed(text);
    if (body.empty())
        co_return std::string();
    const LifeGuard alive = m_life.guard();
    send({{"publishing", true}, {"error", nullptr}});
    std::exception_ptr failure;
    std::string id;
    try {
        nostr::EventTemplate note;
        note.kind = nostr::Kind::NOTE;
        // Network tags are added to the caller's tags before signing.
        note.tags = nostr::withNetworkTags(std::move(tags));
        note.content = body;
        id = (co_await publish(std::move(note), kNoteBits)).id;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return id;
    if (failure) {
        const std::string shown = failureText(failure, kPublishFailed);
        send({{"publishing", false}, {"error", shown}});
        toast(shown, false);
        throw UserError(shown);
    }
    send({{"publishing", false}});
    toast(kPublished, true, "feed.published");
    countInteraction();
    reloadFeed();
    co_return id;
}

// Replies to the open thread: the root comes from threadId, and the parent is the root unless
// threadParent holds an object with a string pubkey. Tags mark the root as "root", the parent as
// "reply", and name the root author, plus the parent author when different. Example: root by A,
// replying to B's reply, gives p tags A and B.
QCoro::Task<> FeedStore::replyTo(std::string text)
{
    const std::string body = trimmed(text);
    if (body.empty())
        co_return;
    const LifeGuard alive = m_life.guard();
    std::exception_ptr failure;
    send({{"publishing", true}, {"error", nullptr}});
    try {
        // No open thread means nothing to reply to; this becomes the generic reply failure.
        if (m_state["threadId"].is_null())
            throw UserError(kReplyFailed);
        const std::optional<store::EventRecord> root = threadNote(m_state["threadId"].get<std::string>());
        if (!root)
            throw UserError(kReplyFailed);
        std::string parentId = root->id;
        std::string parentAuthor = root->pubkey;
        const nlohmann::ordered_json &parent = m_state["threadParent"];
        if (parent.is_object() && parent["pubkey"].is_string()) {
            parentId = parent["id"].get<std::string>();
            parentAuthor = parent["pubkey"].get<std::string>();
        }
        nostr::Tags tags = {{"e", root->id, "", "root"}, {"e", parentId, "", "reply"}, {"p", root->pubkey}};
        if (parentAuthor != root->pubkey)
            tags.push_back({"p", parentAuthor});
        nostr::EventTemplate reply;
        reply.kind = nostr::Kind::NOTE;
        reply.tags = nostr::withNetworkTags(std::move(tags));
        reply.content = body;
        co_await publish(std::move(reply), 0);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        const std::string shown = failureText(failure, kReplyFailed);
        send({{"publishing", false}, {"error", shown}});
        toast(shown, false);
        throw UserError(shown);
    }
    // Success also leaves reply focus, clears the chosen parent and refreshes the thread so the
    // new reply shows.
    send({{"publishing", false}, {"threadFocus", false}});
    toast(kPublished, true, "feed.published");
    countInteraction();
    setThreadParent(std::nullopt);
    refreshThread();
    reloadFeed();
}

// Reposts a note; when it is stored, the content carries its full JSON. Unlike the other actions,
// a failure that is not a UserError sets no error, shows no toast and is not rethrown.
QCoro::Task<> FeedStore::repost(std::string id, std::string pubkey)
{
    const LifeGuard alive = m_life.guard();
    std::exception_ptr failure;
    send({{"publishing", true}, {"error", nullptr}});
    try {
        nostr::EventTemplate repost;
        repost.kind = nostr::Kind::REPOST;
        repost.tags = nostr::withNetworkTags({{"e", id}, {"p", pubkey}});
        if (const std::optional<store::EventRecord> stored = storedNote(id))
            repost.content = nostr::eventToJsonText(stored->toEvent());
        co_await publish(std::move(repost), 0);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        // The null fallback gives an empty text for non-user errors, which leaves "error" null and
        // skips the toast.
        const std::string shown = failureText(failure, nullptr);
        send({{"publishing", false},
              {"error", shown.empty() ? nlohmann::json(nullptr) : nlohmann::json(shown)}});
        if (!shown.empty())
            toast(shown, false);
        co_return;
    }
    send({{"publishing", false}});
    toast(kPublished, true, "feed.published");
    countInteraction();
    reloadFeed();
}

// Flips one's own like in the index and on every shown copy of the note; the count never drops
// below 0. Example: 3 likes, not liked, becomes 4 and liked.
void FeedStore::flipLike(const std::string &id)
{
    const bool liked = m_indexes.liked(id, m_self);
    m_indexes.setReaction(id, m_self, !liked, m_parts.clock.nowS());
    changeShownNotes([&](nlohmann::ordered_json &item) {
        if (item.value("id", std::string()) == id) {
            item["likes"] = std::max(0, item.value("likes", 0) + (liked ? -1 : 1));
            item["liked"] = !liked;
        }
    });
}

// Flips the like on screen before sending; the reaction content is "-" when the note was liked
// before the flip and "+" otherwise. A failure to publish is swallowed here and only skips the
// interaction count.
QCoro::Task<> FeedStore::react(std::string id, std::string pubkey)
{
    // One reaction per note in flight: a second tap while it is sent changes nothing.
    if (!m_reacting.insert(id).second)
        co_return;
    const LifeGuard alive = m_life.guard();
    const bool liked = m_indexes.liked(id, m_self);
    flipLike(id);
    bool sent = false;
    try {
        nostr::EventTemplate reaction;
        reaction.kind = nostr::Kind::REACTION;
        reaction.tags = {{"e", id}, {"p", pubkey}};
        reaction.content = liked ? "-" : "+";
        co_await publish(std::move(reaction), 0);
        sent = true;
    } catch (const std::exception &) {
    }
    if (!alive)
        co_return;
    // Once the send ended, a new tap on this note may react again.
    m_reacting.erase(id);
    if (sent)
        countInteraction();
}

// Removes every item with this id from the shown notes, the person's notes and the thread replies,
// and closes the thread when it is this note's.
void FeedStore::dropEverywhere(const std::string &id)
{
    auto without = [&](const nlohmann::ordered_json &items) {
        nlohmann::ordered_json kept = nlohmann::ordered_json::array();
        for (const auto &item : items) {
            if (item.value("id", std::string()) != id)
                kept.push_back(item);
        }
        return kept;
    };
    send({{"notes", without(m_state["notes"])},
          {"personNotes", without(m_state["personNotes"])},
          {"threadReplies", without(m_state["threadReplies"])}});
    if (m_state["threadId"] == id)
        closeThread();
}

// Deletes one of one's own stored notes, reposts or channel messages: the note leaves the screen
// first, then a deletion naming it with an `e` tag and its kind with a `k` tag is published.
// Anything else fails with the delete message.
QCoro::Task<> FeedStore::deleteNote(std::string id)
{
    const LifeGuard alive = m_life.guard();
    std::exception_ptr failure;
    send({{"publishing", true}, {"error", nullptr}});
    try {
        const std::optional<store::EventRecord> note = storedNote(id);
        if (!note || note->pubkey != m_self ||
            (note->kind != nostr::Kind::NOTE && note->kind != nostr::Kind::REPOST &&
             note->kind != nostr::Kind::CHANNEL_MESSAGE))
            throw UserError(kDeleteFailed);
        dropEverywhere(id);
        nostr::EventTemplate deletion;
        deletion.kind = nostr::Kind::DELETION;
        deletion.tags = nostr::withNetworkTags({{"e", id}, {"k", std::to_string(note->kind)}});
        co_await publish(std::move(deletion), 0);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        const std::string shown = failureText(failure, kDeleteFailed);
        send({{"publishing", false}, {"error", shown}});
        toast(shown, false);
        throw UserError(shown);
    }
    send({{"publishing", false}});
    toast(kPublished, true, "feed.published");
    reloadFeed();
}

} // namespace vestrel::social
