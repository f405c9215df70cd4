// Payload encryption, gift wraps and proof of work: pure commands with no profile and no network.
#include "src/cli/args.h"

#include "client/common/clock.h"
#include "client/common/hex.h"
#include "client/nostr/event.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"
#include "client/nostr/nip44.h"
#include "client/nostr/pow.h"

#include <charconv>
#include <iostream>

namespace vestrel::cli {
namespace {

namespace nip44 = nostr::nip44;

// Reads the whole text as a base-10 int64 with std::from_chars: a leading plus, spaces, trailing
// characters such as "12x" or a value outside int64 each throw a CliError that names what.
int64_t parseInteger(const std::string &text, const char *what)
{
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw CliError(std::string("invalid ") + what + ": " + text);
    return value;
}

std::string trimmed(const std::string &text)
{
    // Strips spaces, tabs and line ends at both ends: for "  ab \n" first is 2 and last is 3,
    // giving substr(2, 2) = "ab"; text of only whitespace gives an empty string.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<std::string> splitRecipients(const std::string &list)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The <= lets the piece after the last comma be read too: "a,,b" gives a, an empty piece, and
    // b; empty pieces are skipped, so an empty list gives no key and wrap then fails with no
    // recipient.
    while (start <= list.size()) {
        // find returns npos when no comma is left; the min turns that into the end of the text.
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = trimmed(list.substr(start, comma - start));
        if (!item.empty())
            out.push_back(parsePubkeyArg(item));
        start = comma + 1;
    }
    return out;
}

int conversationKey(const Args &args)
{
    const Wiped<Bytes32> sec(requireSecretKey(args));
    // The secret and the derived key are both held in Wiped, as the header leaves wiping the
    // secret copy to the caller.
    const Wiped<Bytes32> key(nip44::getConversationKey(*sec, parsePubkeyArg(args.require("pub"))));
    printJson({{"key", toHex(*key)}});
    return 0;
}

int encrypt(const Args &args)
{
    const Wiped<Bytes32> sec(requireSecretKey(args));
    const Wiped<Bytes32> key(nip44::getConversationKey(*sec, parsePubkeyArg(args.require("pub"))));
    std::optional<Bytes32> nonce;
    if (auto given = args.option("nonce")) {
        // Without --nonce, nullopt goes to nip44::encrypt; a given nonce must be exactly 64 hex
        // characters.
        nonce = fromHex32(*given);
        if (!nonce)
            throw CliError("invalid nonce: expected 64 hexadecimal characters");
    }
    const Wiped<std::string> plaintext(readStdin());
    std::cout << nip44::encrypt(*plaintext, *key, nonce) << '\n';
    return 0;
}

int decrypt(const Args &args)
{
    const Wiped<Bytes32> sec(requireSecretKey(args));
    const Wiped<Bytes32> key(nip44::getConversationKey(*sec, parsePubkeyArg(args.require("pub"))));
    // The payload is trimmed so that a trailing newline from a pipe does not reach the decoder,
    // while the plaintext is written with no newline added.
    const Wiped<std::string> plaintext(nip44::decrypt(trimmed(readStdin()), *key));
    std::cout << *plaintext;
    return 0;
}

// A full rumor, or a template {kind, tags, content[, created_at]} that becomes the sender's rumor.
nostr::Event readRumor(const Bytes32 &sec)
{
    const auto json = readStdinJson();
    const std::string author = nostr::getPublicKey(sec);
    nostr::Event rumor;
    // An object with a pubkey is taken as a finished rumor and must be well formed; anything else
    // must parse as a template, whose author is the key of sec and whose time is its own
    // created_at or now.
    if (json.is_object() && json.contains("pubkey")) {
        auto event = nostr::eventFromJson(json);
        if (!event || !nostr::isWellFormed(*event))
            throw CliError(nostr::kMalformedEventError);
        rumor = std::move(*event);
    } else {
        const auto tmpl = nostr::templateFromJson(json);
        if (!tmpl)
            throw CliError("malformed event template");
        rumor.pubkey = author;
        rumor.created_at = tmpl->created_at ? *tmpl->created_at : systemClock().nowS();
        rumor.kind = tmpl->kind;
        rumor.tags = tmpl->tags;
        rumor.content = tmpl->content;
    }
    // Any signature is dropped; an id already present is kept, and only a missing one is computed
    // from the event hash.
    rumor.sig.clear();
    if (rumor.id.empty())
        rumor.id = nostr::getEventHash(rumor);
    return rumor;
}

int wrap(const Args &args)
{
    const Wiped<Bytes32> sec(requireSecretKey(args));
    const auto recipients = splitRecipients(args.require("to"));
    if (recipients.empty())
        throw CliError("no recipient");
    const bool group = args.flag("group");
    // One recipient needs no flag; two or more without --group are refused before standard input
    // is read.
    if (!group && recipients.size() > 1)
        throw CliError("several recipients need --group");
    const nostr::Event rumor = readRumor(*sec);
    const std::string self = nostr::getPublicKey(*sec);
    // One time t serves both the default expiration and every wrap; an explicit --expiration is
    // parsed as a whole number and replaces wrapExpiry's value.
    const int64_t t = systemClock().nowS();
    const auto expiration = args.option("expiration")
                                ? std::optional(parseInteger(*args.option("expiration"), "expiration"))
                                : nostr::wrapExpiry(rumor, t);
    // Group mode passes every parsed recipient to groupRecipients; direct mode uses the single
    // one.
    const auto to = group ? nostr::groupRecipients(rumor, self, recipients)
                          : nostr::directRecipients(rumor, self, recipients.front());
    for (const auto &w : nostr::wrapAll(rumor, *sec, to, expiration, t))
        std::cout << nostr::eventToJsonText(w) << '\n';
    return 0;
}

int unwrap(const Args &args)
{
    const Wiped<Bytes32> sec(requireSecretKey(args));
    const auto wrapEvent = nostr::eventFromJson(readStdinJson());
    if (!wrapEvent)
        throw CliError(nostr::kMalformedEventError);
    printJson(nostr::eventToJson(nostr::unwrap(*wrapEvent, *sec)));
    return 0;
}

int mine(const Args &args)
{
    Bytes32 sec = requireSecretKey(args);
    const int64_t bits = parseInteger(args.require("bits"), "bits");
    auto tmpl = nostr::templateFromJson(readStdinJson());
    if (!tmpl) {
        wipe(sec);
        throw CliError("malformed event template");
    }
    // Bits are clamped into [-1, kMaxPowBits + 1] before the cast to int, so a huge --bits cannot
    // overflow int: 1000 becomes kMaxPowBits + 1 and -7 becomes -1.
    const int clamped = int(std::clamp<int64_t>(bits, -1, nostr::kMaxPowBits + 1));
    // The secret moves into a Wiped holder and the plain copy is wiped at once, so only the holder
    // keeps it during the blocking mining.
    const Wiped<Bytes32> key(sec);
    wipe(sec);
    printJson(nostr::eventToJson(nostr::mineAndSignBlocking(std::move(*tmpl), *key, clamped)));
    return 0;
}

const CommandRegistrar registrars[] = {
    CommandRegistrar(
        {"nip44 conversation-key", "--sec HEX --pub HEX", "shared payload key: {key}", {}, conversationKey}),
    CommandRegistrar({"nip44 encrypt",
                      "--sec HEX --pub HEX [--nonce HEX] < plaintext",
                      "encrypted payload (Base64) on one line",
                      {},
                      encrypt}),
    CommandRegistrar(
        {"nip44 decrypt", "--sec HEX --pub HEX < payload", "the plaintext, exactly", {}, decrypt}),
    CommandRegistrar({"wrap",
                      "--sec HEX --to HEX[,HEX...] [--group] [--expiration S] < rumor",
                      "gift wraps of a rumor or template, one a line",
                      {"group"},
                      wrap}),
    CommandRegistrar({"unwrap", "--sec HEX < wrap", "the rumor inside a gift wrap", {}, unwrap}),
    CommandRegistrar({"mine", "--sec HEX --bits N < template", "signed event with proof of work", {}, mine}),
};

} // namespace
} // namespace vestrel::cli
