/*
 * Maps the page's `useApp` operation names onto AppStore calls and decides which operations may
 * run while the vault is locked. registerAppOperations makes the feed publish every state the
 * store reports. It registers synchronous handlers that return a value at once, and asynchronous
 * ones that await the store and answer null. Arguments are read and checked through the bridge
 * helpers. lockedRefusal judges one operation name at a time.
 */
#include "client/app/app_operations.h"

#include "client/app/app_store.h"
#include "client/bridge/bridge_args.h"
#include "client/bridge/bridge_router.h"
#include "client/bridge/state_feed.h"
#include "client/store/sealing.h"

#include <algorithm>
#include <array>

namespace vestrel::app {

namespace {

using bridge::Json;

using bridge::require;

// The backup phrase may be left out or empty.
std::string optionalString(const Json &args, const char *name)
{
    // An absent and an empty argument both come back as the empty string, so callers cannot tell
    // them apart.
    return bridge::optionalStringArg(args, name).value_or(std::string());
}

} // namespace

// Answers nullopt to let the operation through, else the refusal text. For example, "useChat.send"
// matches no list and no prefix and contains a dot, so it is refused, while "look.theme" passes by
// its prefix.
std::optional<std::string> lockedRefusal(std::string_view op)
{
    // What the lock screen itself needs: its own operations, the look and language it is drawn
    // in, the state of the stores (emptied while locked) and the host's commands.
    static constexpr std::array<std::string_view, 6> kLockScreen = {
        "useApp.boot",      "useApp.unlock",         "useApp.unlockBiometric",
        "useApp.setHidden", "useApp.restoreAccount", bridge::BridgeRouter::kListOperations};
    // These state reads stay allowed because the stores are emptied while locked, so they expose
    // nothing.
    static constexpr std::array<std::string_view, 3> kEmptied = {"useApp.state", "useChat.state",
                                                                 "groups.state"};
    if (std::find(kLockScreen.begin(), kLockScreen.end(), op) != kLockScreen.end() ||
        std::find(kEmptied.begin(), kEmptied.end(), op) != kEmptied.end())
        return std::nullopt;
    // rfind with position 0 is a prefix test. A name without any dot also passes.
    if (op.rfind("look.", 0) == 0 || op.rfind("i18n.", 0) == 0 || op.find('.') == std::string_view::npos)
        return std::nullopt;
    return std::string(store::kVaultLockedText);
}

void registerAppOperations(bridge::BridgeRouter &router, AppStore &app, bridge::StateFeed &feed)
{
    using bridge::stringArg;
    // The lambda holds the feed by reference, so the feed must outlive every state change the
    // store reports.
    app.setOnChange([&feed](const Json &state) { feed.publish(state); });
    router.add("useApp.state", [&app](const Json &) { return app.state(); });
    router.addAsync("useApp.boot", [&app](Json) -> QCoro::Task<Json> {
        co_await app.boot();
        co_return Json(nullptr);
    });
    router.addAsync("useApp.completeOnboarding", [&app](Json args) -> QCoro::Task<Json> {
        auto packs = bridge::stringsArg(args, "packs");
        co_await app.completeOnboarding(std::move(packs), stringArg(args, "code"),
                                        stringArg(args, "panicCode"));
        co_return Json(nullptr);
    });
    router.addAsync("useApp.restoreAccount", [&app](Json args) -> QCoro::Task<Json> {
        co_await app.restoreAccount(stringArg(args, "phrase"), optionalString(args, "backupPhrase"),
                                    stringArg(args, "code"), stringArg(args, "panicCode"));
        co_return Json(nullptr);
    });
    router.addAsync("useApp.finishLaunchPins", [&app](Json args) -> QCoro::Task<Json> {
        co_await app.finishLaunchPins(stringArg(args, "code"), stringArg(args, "panicCode"));
        co_return Json(nullptr);
    });
    router.addAsync("useApp.unlock", [&app](Json args) -> QCoro::Task<Json> {
        co_await app.unlock(stringArg(args, "code"));
        co_return Json(nullptr);
    });
    router.addAsync("useApp.unlockBiometric", [&app](Json) -> QCoro::Task<Json> {
        co_await app.unlockBiometric();
        co_return Json(nullptr);
    });
    router.addAsync("useApp.setPinPair", [&app](Json args) -> QCoro::Task<Json> {
        co_await app.setPinPair(stringArg(args, "code"), stringArg(args, "panicCode"));
        co_return Json(nullptr);
    });
    router.addAsync("useApp.enableWebAuthn", [&app](Json) -> QCoro::Task<Json> {
        co_await app.enableWebAuthn();
        co_return Json(nullptr);
    });
    router.add("useApp.lockIfProtected", [&app](const Json &) { return Json(app.lockIfProtected()); });
    router.addAsync("useApp.revealMnemonic", [&app](Json args) -> QCoro::Task<Json> {
        const std::string code = optionalString(args, "code");
        // A missing or empty code becomes nullopt, so revealMnemonic gets no code at all rather
        // than an empty one.
        co_return co_await app.revealMnemonic(code.empty() ? std::nullopt : std::optional<std::string>(code));
    });
    router.add("useApp.setLockDelay", [&app](const Json &args) {
        const int64_t seconds = bridge::integerArg(args, "seconds");
        // The range check runs first, so setLockDelay is only called with 0 to 3600. A false
        // return from it also fails the check on "seconds".
        require(seconds >= 0 && seconds <= 3600 && app.setLockDelay(int(seconds)), "seconds");
        return Json(nullptr);
    });
    router.add("useApp.setTab", [&app](const Json &args) {
        // A tab that setTab rejects (false) fails the check on "tab".
        require(app.setTab(stringArg(args, "tab")), "tab");
        return Json(nullptr);
    });
    router.add("useApp.setHidden", [&app](const Json &args) {
        app.setHidden(bridge::boolArg(args, "hidden"));
        return Json(nullptr);
    });
}

} // namespace vestrel::app
