/*
 * Registers the three discreet bridge operations on a router, turning JSON arguments into calls on
 * DiscreetMode and the hide estimates. The argument helpers check lang and style through require.
 * keyArg turns either a phrase or a pasted contact public key into a Key, and derives the
 * conversation key from the account secret only when no phrase is given. Hide and reveal are
 * asynchronous handlers that hold the mode by reference, so the mode must outlive the router's use
 * of them. Estimate runs synchronously and needs no key.
 */
#include "client/discreet/discreet_operations.h"

#include "client/bridge/bridge_args.h"
#include "client/bridge/bridge_router.h"
#include "client/common/user_error.h"
#include "client/discreet/discreet_mode.h"
#include "client/discreet/format.h"
#include "client/nostr/nip19.h"
#include "client/nostr/nip44.h"

namespace vestrel::discreet {

namespace {

using bridge::Json;
using SecretKeySource = std::function<Bytes32()>;

using bridge::optionalStringArg;
using bridge::require;

Language languageArg(const Json &args)
{
    // An absent lang falls back to French. Any value other than fr or en fails require, which
    // names the argument.
    const std::string lang = optionalStringArg(args, "lang").value_or("fr");
    require(lang == "fr" || lang == "en", "lang");
    return lang == "fr" ? Language::French : Language::English;
}

std::optional<Style> styleArg(const Json &args)
{
    // Style stays optional so a caller can tell an explicit choice from none. Hide passes the
    // empty value on to the mode, while estimate picks a style with chooseStyle.
    const auto style = optionalStringArg(args, "style");
    if (!style)
        return std::nullopt;
    require(*style == "chat" || *style == "roman", "style");
    return *style == "chat" ? Style::Chat : Style::Roman;
}

const char *styleName(Style style)
{
    return style == Style::Chat ? "chat" : "roman";
}

// The key of a call: a secret phrase, or the conversation key with a contact. Nothing when
// neither is usable (blank phrase, malformed public key, locked account).
std::optional<Key> keyArg(const Json &args, const SecretKeySource &accountSecretKey)
{
    // A phrase wins when both phrase and key are present. A blank phrase returns nothing from
    // fromPhrase here instead of falling through to the key.
    if (const auto phrase = optionalStringArg(args, "phrase"))
        return Key::fromPhrase(*phrase);
    const auto typed = optionalStringArg(args, "key");
    if (!typed)
        return std::nullopt;
    const auto pubkey = nostr::parsePastedPubkey(*typed);
    if (!pubkey)
        return std::nullopt;
    // Any exception from reading the account secret or deriving the conversation key becomes no
    // key. Hide then reports no-key and reveal answers null.
    try {
        Wiped<Bytes32> secret(accountSecretKey());
        Wiped<Bytes32> shared(nostr::nip44::getConversationKey(*secret, *pubkey));
        Wiped<Bytes> material(Bytes(shared->begin(), shared->end()));
        // The 32-byte conversation key is above fromBinary's 16-byte minimum, so this branch
        // yields a key whenever the derivation succeeds.
        return Key::fromBinary(*material);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

void registerDiscreetOperations(bridge::BridgeRouter &router, DiscreetMode &mode,
                                SecretKeySource accountSecretKey)
{
    // The secret-key callable is captured by value, so each handler keeps its own copy, while the
    // mode is shared by reference.
    router.addAsync("discreet.hide", [&mode, accountSecretKey](Json args) -> QCoro::Task<Json> {
        std::string text = bridge::stringArg(args, "text");
        const Language language = languageArg(args);
        const std::optional<Style> style = styleArg(args);
        auto key = keyArg(args, accountSecretKey);
        // A missing key is a user error when hiding, unlike reveal, which answers null instead.
        if (!key)
            throw UserError(kNoKey);
        // Text and key are moved into the mode's call, since a Key cannot be copied.
        const std::string cover = co_await mode.hide(std::move(text), std::move(*key), language, style);
        co_return Json{{"cover", cover}};
    });
    router.addAsync("discreet.reveal", [&mode, accountSecretKey](Json args) -> QCoro::Task<Json> {
        std::string text = bridge::stringArg(args, "text");
        auto key = keyArg(args, accountSecretKey);
        if (!key)
            co_return Json{{"secret", nullptr}};
        const auto secret = co_await mode.reveal(std::move(text), std::move(*key));
        co_return Json{{"secret", secret ? Json(*secret) : Json(nullptr)}};
    });
    router.add("discreet.estimate", [](const Json &args) {
        const std::string text = bridge::stringArg(args, "text");
        const Language language = languageArg(args);
        // chooseStyle runs its chat estimate even when a style is given, because value_or's
        // argument is evaluated first. The given style still wins.
        const Style style = styleArg(args).value_or(chooseStyle(text, language));
        const auto sentences = estimateSentences(text, language, style);
        // sentences is null when the secret cannot be packed. The style is reported either way, so
        // the page knows which style the count belongs to.
        return Json{{"sentences", sentences ? Json(*sentences) : Json(nullptr)}, {"style", styleName(style)}};
    });
}

} // namespace vestrel::discreet
