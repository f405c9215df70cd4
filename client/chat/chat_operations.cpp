/*
 * Connects the chat store to the bridge router. Store patches are pushed as "useChat" state and
 * store events are forwarded by name, while each "useChat.*" operation checks its JSON arguments
 * before calling the matching store method. A bad conversation key raises an ArgumentError, and
 * require refuses other bad values before the store sees them. Async operations run as coroutine
 * tasks whose result becomes the reply; the others return null or the store's own result.
 */
#include "client/chat/chat_operations.h"

#include "client/bridge/bridge_args.h"
#include "client/bridge/bridge_router.h"
#include "client/chat/chat_store.h"

namespace vestrel::chat {

namespace {

using bridge::Json;

constexpr const char *kBadKey =
    "clé de conversation invalide : 64 caractères hexadécimaux ou une npub attendus";

// conversationKeyOf accepts the forms listed in kBadKey; anything it rejects becomes an
// ArgumentError.
std::string keyArg(const Json &args)
{
    const auto key = conversationKeyOf(bridge::stringArg(args, "key"));
    if (!key)
        throw bridge::ArgumentError(kBadKey);
    return *key;
}

// An absent "key" means no conversation; a key that is present but invalid still throws.
std::optional<std::string> optionalKeyArg(const Json &args)
{
    if (!bridge::optionalStringArg(args, "key"))
        return std::nullopt;
    return keyArg(args);
}

// The integer is narrowed to int, and an absent ttl stays nullopt.
std::optional<int> optionalTtl(const Json &args)
{
    const auto ttl = bridge::optionalIntegerArg(args, "ttl");
    return ttl ? std::optional<int>(int(*ttl)) : std::nullopt;
}

} // namespace

void registerChatOperations(bridge::BridgeRouter &router, ChatStore &chat)
{
    using bridge::stringArg;
    // Both callbacks hold the router by reference, so the router must outlive the store's use of
    // them.
    chat.setOnPatch([&router](const Json &patch) { router.pushState("useChat", patch); });
    chat.setOnEvent([&router](const std::string &name, const Json &fields) { router.push(name, fields); });
    router.add("useChat.state", [&chat](const Json &) { return chat.state(); });
    router.addAsync("useChat.sendText", [&chat](Json args) -> QCoro::Task<Json> {
        const std::string key = keyArg(args);
        std::string text = stringArg(args, "text");
        // Text made only of whitespace is refused; accepted text is sent untrimmed.
        bridge::require(text.find_first_not_of(" \t\r\n") != std::string::npos, "text");
        const auto ttl = optionalTtl(args);
        // A nonzero ttl that normalizeTtl maps to 0 is refused. An absent ttl lets sendTextCounted
        // fall back to the conversation's vanish setting.
        bridge::require(!(ttl && *ttl != 0 && messaging::normalizeTtl(*ttl) == 0), "ttl");
        co_return Json(
            co_await chat.sendText(key, std::move(text), ttl, bridge::optionalStringArg(args, "topic")));
    });
    router.addAsync("useChat.sendDiscreet", [&chat](Json args) -> QCoro::Task<Json> {
        const std::string key = keyArg(args);
        std::string text = stringArg(args, "text");
        bridge::require(text.find_first_not_of(" \t\r\n") != std::string::npos, "text");
        co_return Json(co_await chat.sendDiscreet(key, std::move(text)));
    });
    router.addAsync("useChat.sendEffect", [&chat](Json args) -> QCoro::Task<Json> {
        const std::string key = keyArg(args);
        // The effect's id travels as "name"; "fx", the field of the line, is taken as well.
        const std::string name = args.contains("name") ? stringArg(args, "name") : stringArg(args, "fx");
        co_return Json(co_await chat.sendEffect(key, name));
    });
    router.add("useChat.react", [&chat](const Json &args) {
        const std::string emoji = stringArg(args, "emoji");
        // What peers would drop as malformed is refused here.
        const auto points = messaging::codePointCount(emoji);
        // Requires between 1 and EMOJI_MAX_CODE_POINTS code points; text whose code points cannot
        // be counted is refused.
        bridge::require(points && *points != 0 && *points <= messaging::EMOJI_MAX_CODE_POINTS, "emoji");
        chat.react(keyArg(args), stringArg(args, "id"), emoji);
        return Json(nullptr);
    });
    router.add("useChat.remove",
               [&chat](const Json &args) { return Json(chat.remove(keyArg(args), stringArg(args, "id"))); });
    router.add("useChat.hideMessage", [&chat](const Json &args) {
        return Json(chat.hideMessage(keyArg(args), stringArg(args, "id")));
    });
    router.add("useChat.setActive", [&chat](const Json &args) {
        chat.setActive(optionalKeyArg(args));
        return Json(nullptr);
    });
    router.add("useChat.markViewed", [&chat](const Json &args) {
        chat.markViewed(keyArg(args));
        return Json(nullptr);
    });
    router.add("useChat.mediaDisplayed", [&chat](const Json &args) {
        chat.mediaDisplayed(keyArg(args), stringArg(args, "id"));
        return Json(nullptr);
    });
    router.add("useChat.typingPulse", [&chat](const Json &args) {
        chat.typingPulse(keyArg(args));
        return Json(nullptr);
    });
    router.add("useChat.clearConversation", [&chat](const Json &args) {
        chat.clearConversation(keyArg(args));
        return Json(nullptr);
    });
    router.add("useChat.tidyConversation",
               [&chat](const Json &args) { return Json(chat.tidyConversation(keyArg(args))); });
    router.add("useChat.block", [&chat](const Json &args) {
        chat.block(keyArg(args));
        return Json(nullptr);
    });
    router.add("useChat.unblock", [&chat](const Json &args) {
        chat.unblock(keyArg(args));
        return Json(nullptr);
    });
    router.add("useChat.setVanish", [&chat](const Json &args) {
        const std::string key = keyArg(args);
        const int64_t ttl = bridge::integerArg(args, "ttl");
        // Any ttl other than 0, 60 or 300 is passed as -1. A false return from setVanish raises
        // the ttl error.
        bridge::require(chat.setVanish(key, int(ttl == 0 || ttl == 60 || ttl == 300 ? ttl : -1)),
                        "ttl (0, 60 ou 300)");
        return Json(nullptr);
    });
    router.add("useChat.setVanishAnimator", [&chat](const Json &args) {
        chat.setVanishAnimator(bridge::boolArg(args, "on"));
        return Json(nullptr);
    });
    router.add("useChat.vanishDone", [&chat](const Json &args) {
        chat.vanishDone(keyArg(args), bridge::stringsArg(args, "ids"));
        return Json(nullptr);
    });
}

} // namespace vestrel::chat
