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

void require(bool accepted, const char *argument)
{
    if (!accepted)
        throw bridge::ArgumentError(std::string("argument manquant ou invalide : ") + argument);
}

// A key as the page may give it: 64 hex digits (any case) or an npub.
std::string pubkeyArg(const Json &args)
{
    const std::optional<std::string> key = nostr::parsePastedPubkey(bridge::stringArg(args, "pubkey"));
    require(key.has_value(), "pubkey");
    return *key;
}

std::vector<std::string> pubkeysArg(const Json &args)
{
    const auto it = args.find("pubkeys");
    require(it != args.end() && it->is_array() && it->size() <= 1000, "pubkeys");
    std::vector<std::string> keys;
    for (const auto &entry : *it) {
        require(entry.is_string(), "pubkeys");
        if (auto key = nostr::parsePastedPubkey(entry.get<std::string>()))
            keys.push_back(*key);
    }
    return keys;
}

std::optional<std::string> optionalString(const Json &args, const char *name)
{
    const auto it = args.find(name);
    if (it == args.end() || it->is_null())
        return std::nullopt;
    require(it->is_string(), name);
    return it->get<std::string>();
}

} // namespace

void registerSocialOperations(bridge::BridgeRouter &router, SocialCore &social, bridge::StateFeed &statusFeed)
{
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
        co_await social.updateProfile(bridge::stringArg(args, "name"), optionalString(args, "picture"));
        co_return Json(nullptr);
    });

    router.add("people.displayName", [&social](const Json &args) {
        // Without a key there is no one to name: "anonyme".
        const std::optional<std::string> key = nostr::parsePastedPubkey(bridge::stringArg(args, "pubkey"));
        return Json(social.displayName(key.value_or("")));
    });
    router.add("people.identicon", [](const Json &args) {
        const int64_t size = bridge::integerArg(args, "size");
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
        co_await social.publishStatus(optionalString(args, "mood").value_or(""),
                                      optionalString(args, "music").value_or(""));
        co_return Json(nullptr);
    });
    router.addAsync("status.fetch", [&social](Json args) -> QCoro::Task<Json> {
        co_await social.status().fetch(pubkeysArg(args));
        co_return Json(nullptr);
    });
}

} // namespace vestrel::social
