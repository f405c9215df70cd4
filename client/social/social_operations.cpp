/*
 * Binds the page's bridge operations to the social core. Each name gets a lambda that reads its
 * arguments, calls SocialCore or its status store, and answers with JSON, which is null for the
 * operations that only act. Keys go through parsePastedPubkey, so both hex of any case and npub
 * are accepted. Async operations await the core's coroutine before answering, so the reply comes
 * only after the follow, publish or fetch has finished.
 */
#include "client/social/social_operations.h"

#include "client/bridge/bridge_args.h"
#include "client/bridge/bridge_router.h"
#include "client/bridge/state_feed.h"
#include "client/nostr/nip19.h"
#include "client/social/communities.h"
#include "client/social/identicon.h"
#include "client/social/social_core.h"

namespace vestrel::social {

namespace {

using bridge::Json;

using bridge::optionalStringArg;
using bridge::require;

// A key as the page may give it: 64 hex digits (any case) or an npub.
std::string pubkeyArg(const Json &args)
{
    return bridge::keyArg(args, "pubkey", nostr::parsePastedPubkey);
}

// Keys that are neither hex nor npub are left out.
std::vector<std::string> pubkeysArg(const Json &args)
{
    // At most 1000 strings are read, the limit being handed to stringsArg. An entry that does not
    // parse is skipped rather than failing the call, so a list of one bad string and one valid
    // npub gives one key.
    std::vector<std::string> keys;
    for (const auto &entry : bridge::stringsArg(args, "pubkeys", 1000)) {
        if (auto key = nostr::parsePastedPubkey(entry))
            keys.push_back(*key);
    }
    return keys;
}

} // namespace

void registerSocialOperations(bridge::BridgeRouter &router, SocialCore &social, bridge::StateFeed &statusFeed)
{
    // Each change of the status store sends its whole state() to the feed. The lambda holds
    // statusFeed by reference, so the feed must outlive the store's callback.
    social.status().setOnChange(
        [&statusFeed](const nlohmann::json &state) { statusFeed.publish(Json(state)); });

    router.addAsync("useApp.follow", [&social](Json args) -> QCoro::Task<Json> {
        co_await social.follow(pubkeyArg(args));
        co_return Json(nullptr);
    });
    router.addAsync("useApp.unfollow", [&social](Json args) -> QCoro::Task<Json> {
        co_await social.unfollow(pubkeyArg(args));
        co_return Json(nullptr);
    });
    router.add("useApp.mutePerson", [&social](const Json &args) {
        social.mutePerson(pubkeyArg(args));
        return Json(nullptr);
    });
    router.add("useApp.unmutePerson", [&social](const Json &args) {
        social.unmutePerson(pubkeyArg(args));
        return Json(nullptr);
    });
    router.addAsync("useApp.updateProfile", [&social](Json args) -> QCoro::Task<Json> {
        // The name is required, while the picture may be absent. Both pass straight to
        // updateProfile, which is awaited before the null answer.
        co_await social.updateProfile(bridge::stringArg(args, "name"), optionalStringArg(args, "picture"));
        co_return Json(nullptr);
    });

    router.add("people.displayName", [&social](const Json &args) {
        // Without a key there is no one to name: "anonyme".
        const std::optional<std::string> key = nostr::parsePastedPubkey(bridge::stringArg(args, "pubkey"));
        return Json(social.displayName(key.value_or("")));
    });
    router.add("people.identicon", [](const Json &args) {
        const int64_t size = bridge::integerArg(args, "size");
        // The bounds are checked on the 64-bit value before it is narrowed to int, so an
        // out-of-range size is refused rather than truncated.
        require(size >= kIdenticonMinSize && size <= kIdenticonMaxSize, "size");
        return Json(identiconAddress(pubkeyArg(args), int(size)));
    });
    router.add("people.watch", [&social](const Json &args) {
        social.watch(pubkeysArg(args));
        return Json(nullptr);
    });
    router.add("people.search", [&social](const Json &args) {
        return Json(social.profiles().search(bridge::stringArg(args, "text")));
    });
    router.add("people.close", [&social](const Json &) { return Json(social.closePeople()); });
    router.add("people.packs", [](const Json &) {
        Json packs = Json::array();
        for (const TopicPack &pack : kTopicPacks)
            packs.push_back({{"id", pack.id}, {"title", pack.title}, {"description", pack.description}});
        return packs;
    });

    router.add("status.state", [&social](const Json &) { return Json(social.status().state()); });
    router.addAsync("status.publish", [&social](Json args) -> QCoro::Task<Json> {
        // A missing mood or music becomes empty, and an empty value clears that status when it is
        // published.
        co_await social.publishStatus(optionalStringArg(args, "mood").value_or(""),
                                      optionalStringArg(args, "music").value_or(""));
        co_return Json(nullptr);
    });
    router.addAsync("status.fetch", [&social](Json args) -> QCoro::Task<Json> {
        co_await social.status().fetch(pubkeysArg(args));
        co_return Json(nullptr);
    });
}

} // namespace vestrel::social
