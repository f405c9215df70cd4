/*
 * Exposes the feed's `useApp` operations on the bridge router. Each handler checks its JSON
 * arguments through the bridge helpers and `require`, calls the matching FeedStore method and
 * answers null. Handlers that only change view state are plain; those that load a thread or
 * publish are asynchronous and answer once the FeedStore coroutine finishes. Every handler holds
 * the FeedStore by reference, so it must outlive the router's use of them.
 */
#include "client/social/feed/feed_operations.h"

#include "client/bridge/bridge_args.h"
#include "client/bridge/bridge_router.h"
#include "client/common/hex.h"
#include "client/nostr/nip19.h"
#include "client/social/feed/feed_store.h"

namespace vestrel::social {

namespace {

using bridge::Json;

// Caps on caller input: text up to 64 KiB, and at most 32 extra tags of 1 to 8 strings each, every
// string up to 4096 bytes.
constexpr size_t kMaxTextBytes = 64 * 1024;
constexpr size_t kMaxExtraTags = 32;
constexpr size_t kMaxTagValues = 8;
constexpr size_t kMaxTagValueBytes = 4096;

using bridge::require;

std::string idArg(const Json &args, const char *name)
{
    return bridge::hexIdArg(args, name);
}

// The pubkey argument is parsed by nostr::parsePastedPubkey before it reaches the feed.
std::string pubkeyArg(const Json &args)
{
    return bridge::keyArg(args, "pubkey", nostr::parsePastedPubkey);
}

std::string textArg(const Json &args)
{
    std::string text = bridge::stringArg(args, "text");
    // Text longer than the cap is refused, with "text" named as the bad argument.
    require(text.size() <= kMaxTextBytes, "text");
    return text;
}

std::optional<std::string> optionalId(const Json &args, const char *name)
{
    return bridge::optionalHexIdArg(args, name);
}

// A missing or null "tags" gives no extra tags; otherwise every tag must be a non-empty array of
// strings within the caps, and any breach rejects the whole call naming "tags".
nostr::Tags tagsArg(const Json &args)
{
    nostr::Tags tags;
    const auto it = args.find("tags");
    if (it == args.end() || it->is_null())
        return tags;
    // Size is checked before iterating, so an oversized array is refused without reading its
    // members.
    require(it->is_array() && it->size() <= kMaxExtraTags, "tags");
    for (const auto &tag : *it) {
        require(tag.is_array() && !tag.empty() && tag.size() <= kMaxTagValues, "tags");
        nostr::Tag values;
        for (const auto &value : tag) {
            require(value.is_string() && value.get<std::string>().size() <= kMaxTagValueBytes, "tags");
            values.push_back(value.get<std::string>());
        }
        // The proof of work is the miner's to write.
        require(values[0] != "nonce", "tags");
        tags.push_back(std::move(values));
    }
    return tags;
}

} // namespace

void registerFeedOperations(bridge::BridgeRouter &router, FeedStore &feed)
{
    router.add("useApp.reloadFeed", [&feed](const Json &) {
        feed.reloadFeed();
        return Json(nullptr);
    });
    router.add("useApp.setSort", [&feed](const Json &args) {
        // setSort returns false for a mode it does not know, which becomes an error naming "mode".
        require(feed.setSort(bridge::stringArg(args, "mode")), "mode");
        return Json(nullptr);
    });
    router.add("useApp.setWeights", [&feed](const Json &args) {
        feed.setWeights(args);
        return Json(nullptr);
    });
    router.add("useApp.setSearch", [&feed](const Json &args) {
        std::string text = bridge::stringArg(args, "text");
        // Search text has its own cap of 1024 bytes, far below the note limit.
        require(text.size() <= 1024, "text");
        feed.setSearch(text);
        return Json(nullptr);
    });
    router.add("useApp.openPerson", [&feed](const Json &args) {
        feed.openPerson(pubkeyArg(args));
        return Json(nullptr);
    });
    router.add("useApp.closePerson", [&feed](const Json &) {
        feed.closePerson();
        return Json(nullptr);
    });
    router.addAsync("useApp.openThread", [&feed](Json args) -> QCoro::Task<Json> {
        std::string id = idArg(args, "id");
        // Without "mode" the thread opens for reading; only "read" and "reply" pass.
        std::string mode = args.contains("mode") ? bridge::stringArg(args, "mode") : std::string("read");
        require(mode == "read" || mode == "reply", "mode");
        // "parent" is optional; when given it must be a hex id like "id".
        co_await feed.openThread(std::move(id), std::move(mode), optionalId(args, "parent"));
        co_return Json(nullptr);
    });
    router.add("useApp.closeThread", [&feed](const Json &) {
        feed.closeThread();
        return Json(nullptr);
    });
    router.add("useApp.setThreadParent", [&feed](const Json &args) {
        feed.setThreadParent(optionalId(args, "parent"));
        return Json(nullptr);
    });
    router.add("useApp.markFeedSeen", [&feed](const Json &) {
        feed.markSeen();
        return Json(nullptr);
    });
    router.addAsync("useApp.publishNote", [&feed](Json args) -> QCoro::Task<Json> {
        co_await feed.publishNote(textArg(args), tagsArg(args));
        co_return Json(nullptr);
    });
    router.addAsync("useApp.replyTo", [&feed](Json args) -> QCoro::Task<Json> {
        co_await feed.replyTo(textArg(args));
        co_return Json(nullptr);
    });
    router.addAsync("useApp.repost", [&feed](Json args) -> QCoro::Task<Json> {
        // The author's pubkey travels with the id so the repost can name the person reposted.
        co_await feed.repost(idArg(args, "id"), pubkeyArg(args));
        co_return Json(nullptr);
    });
    router.addAsync("useApp.react", [&feed](Json args) -> QCoro::Task<Json> {
        co_await feed.react(idArg(args, "id"), pubkeyArg(args));
        co_return Json(nullptr);
    });
    router.addAsync("useApp.deleteNote", [&feed](Json args) -> QCoro::Task<Json> {
        co_await feed.deleteNote(idArg(args, "id"));
        co_return Json(nullptr);
    });
}

} // namespace vestrel::social
