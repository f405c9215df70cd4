/*
 * Binds the look store to the bridge. Each look.* setter checks the shape of its arguments with
 * require, hands them to the LookStore and answers null, while look.state answers the store's full
 * state. The store's change callback is pointed at the feed here, so every change the setters make
 * is also pushed to the page. The lambdas capture the store and the feed by reference, so both
 * must outlive the router's handlers.
 */
#include "client/look/look_operations.h"

#include "client/bridge/bridge_args.h"
#include "client/bridge/bridge_router.h"
#include "client/bridge/state_feed.h"
#include "client/look/look_store.h"

namespace vestrel::look {

namespace {

using bridge::require;

} // namespace

void registerLookOperations(bridge::BridgeRouter &router, LookStore &look, bridge::StateFeed &feed)
{
    using bridge::Json;
    // This replaces any earlier callback. The feed receives the same JSON that look.state answers.
    look.setOnChange([&feed](const Json &state) { feed.publish(state); });
    router.add("look.state", [&look](const Json &) { return look.state(); });
    router.add("look.setTheme", [&look](const Json &args) {
        // When the store returns false for a value it does not know, require fails, naming the
        // argument.
        require(look.setTheme(bridge::stringArg(args, "theme")), "theme");
        return Json(nullptr);
    });
    router.add("look.setStyle", [&look](const Json &args) {
        require(look.setStyle(bridge::stringArg(args, "style")), "style");
        return Json(nullptr);
    });
    router.add("look.setAccent", [&look](const Json &args) {
        const auto it = args.find("accent");
        // The accent must be present but may be null. Null clears the stored accent so the style's
        // own is used, and a string is lowercased and checked by the store.
        require(it != args.end() && (it->is_null() || it->is_string()), "accent");
        require(look.setAccent(it->is_null() ? std::nullopt : std::optional(it->get<std::string>())),
                "accent");
        return Json(nullptr);
    });
    router.add("look.setLang", [&look](const Json &args) {
        const auto it = args.find("lang");
        require(it != args.end() && (it->is_null() || it->is_string()), "lang");
        // Null is passed on as an empty string, which the store treats like "auto" by removing the
        // stored language.
        require(look.setLang(it->is_null() ? std::string() : it->get<std::string>()), "lang");
        return Json(nullptr);
    });
    // The page tells the system's colour scheme at every start and whenever it changes.
    router.add("look.setSystemTheme", [&look](const Json &args) {
        look.setSystemLight(bridge::boolArg(args, "light"));
        return Json(nullptr);
    });
    // The frame's layout, written on every change: {"railCompact"?, "contextCollapsed"?}.
    router.add("look.setLayout", [&look](const Json &args) {
        // A missing key gives nullopt, which leaves that stored flag unchanged. A present
        // non-boolean fails the call before setLayout runs, so nothing is written.
        auto flag = [&args](const char *name) -> std::optional<bool> {
            const auto it = args.find(name);
            if (it == args.end())
                return std::nullopt;
            require(it->is_boolean(), name);
            return it->get<bool>();
        };
        look.setLayout(flag("railCompact"), flag("contextCollapsed"));
        return Json(nullptr);
    });
    router.add("look.setSounds", [&look](const Json &args) {
        look.setSounds(bridge::boolArg(args, "on"));
        return Json(nullptr);
    });
}

} // namespace vestrel::look
