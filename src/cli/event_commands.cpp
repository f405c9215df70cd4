// Keys, events and identifiers: pure commands with no profile and no network.
#include "src/cli/cli.h"

#include "client/common/hex.h"
#include "client/common/json_input.h"
#include "client/nostr/event.h"
#include "client/nostr/keys.h"
#include "client/nostr/nip19.h"
#include "client/nostr/relay_url.h"

#include <iostream>

namespace vestrel::cli {
namespace {

using nlohmann::ordered_json;

int keygen(const Args &)
{
    Wiped<Bytes32> sec(nostr::generateSecretKey());
    const std::string pub = nostr::getPublicKey(*sec);
    Wiped<std::string> secHex(toHex(*sec));
    ordered_json out;
    out["sec"] = *secHex;
    out["pub"] = pub;
    out["nsec"] = nostr::nsecEncode(*sec);
    out["npub"] = nostr::npubEncode(pub);
    printJson(out);
    return 0;
}

int pubkey(const Args &args)
{
    Wiped<Bytes32> sec(parseSecretArg(args.require("sec")));
    if (!nostr::isValidSecretKey(*sec))
        throw CliError("invalid secret key");
    const std::string pub = nostr::getPublicKey(*sec);
    printJson({{"pub", pub}, {"npub", nostr::npubEncode(pub)}});
    return 0;
}

int sign(const Args &args)
{
    Wiped<Bytes32> sec(parseSecretArg(args.require("sec")));
    if (!nostr::isValidSecretKey(*sec))
        throw CliError("invalid secret key");
    auto tmpl = nostr::templateFromJson(readStdinJson());
    if (!tmpl)
        throw CliError("malformed event template");
    printJson(nostr::eventToJson(nostr::finalizeEvent(*tmpl, *sec)));
    return 0;
}

void printValidity(const nlohmann::json &value)
{
    const auto event = nostr::eventFromJson(value);
    std::cout << (event && nostr::verifyEvent(*event) ? "{\"valid\":true}\n" : "{\"valid\":false}\n");
}

// One event (possibly spread over several lines), or one event per line, streamed.
int verify(const Args &)
{
    std::ios::sync_with_stdio(false);
    std::string line;
    std::string pending;
    bool streaming = false;
    while (std::getline(std::cin, line)) {
        if (!streaming && pending.empty()) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            auto j = parseOutsideJson(line);
            if (!j.is_discarded()) {
                streaming = true;
                printValidity(j);
                continue;
            }
            pending = line;
            continue;
        }
        if (streaming) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            auto j = parseOutsideJson(line);
            if (j.is_discarded())
                throw CliError("malformed JSON on standard input");
            printValidity(j);
        } else {
            pending += '\n';
            pending += line;
        }
    }
    if (!streaming) {
        auto j = parseOutsideJson(pending);
        if (j.is_discarded())
            throw CliError("malformed JSON on standard input");
        printValidity(j);
    }
    return 0;
}

int eventId(const Args &)
{
    auto event = nostr::eventFromJson(readStdinJson());
    if (!event)
        throw CliError(nostr::kMalformedEventError);
    printJson({{"id", nostr::getEventHash(*event)}});
    return 0;
}

int nip19Decode(const Args &args)
{
    try {
        printJson(nostr::nip19ToJson(nostr::nip19Decode(args.positionalAt(0, "string to decode"))));
    } catch (const std::invalid_argument &e) {
        throw CliError(e.what());
    }
    return 0;
}

int nip19Encode(const Args &args)
{
    const std::string type = args.positionalAt(0, "type (npub, nsec or note)");
    const std::string value = args.positionalAt(1, "hex value");
    const auto hex = normalizeTypedHex64(value);
    if (!hex)
        throw CliError("expected 64 hexadecimal characters");
    std::string encoded;
    if (type == "npub") {
        encoded = nostr::npubEncode(*hex);
    } else if (type == "note") {
        encoded = nostr::noteEncode(*hex);
    } else if (type == "nsec") {
        Wiped<Bytes32> sec(*fromHex32(*hex));
        encoded = nostr::nsecEncode(*sec);
    } else {
        throw CliError("unknown type: " + type);
    }
    printJson({{"value", encoded}});
    return 0;
}

int normalizeUrl(const Args &args)
{
    try {
        printJson({{"url", nostr::normalizeURL(args.positionalAt(0, "address"))}});
    } catch (const std::invalid_argument &e) {
        throw CliError(e.what());
    }
    return 0;
}

int relayAcceptable(const Args &args)
{
    printJson({{"acceptable", nostr::isAcceptableRelayUrl(args.positionalAt(0, "address"))}});
    return 0;
}

const CommandRegistrar registrars[] = {
    CommandRegistrar({"keygen", "", "new key pair: {sec,pub,nsec,npub}", {}, keygen}),
    CommandRegistrar({"pubkey", "--sec HEX", "public key of a secret key: {pub,npub}", {}, pubkey}),
    CommandRegistrar({"sign", "--sec HEX < template", "signs {kind,tags,content[,created_at]}", {}, sign}),
    CommandRegistrar({"verify", "< event(s)", "{\"valid\":bool} for one event or one per line", {}, verify}),
    CommandRegistrar({"event-id", "< event", "the event's id: {id}", {}, eventId}),
    CommandRegistrar(
        {"nip19 decode", "STR", "{type,data} of an npub/nsec/note/nprofile/nevent/naddr", {}, nip19Decode}),
    CommandRegistrar({"nip19 encode", "npub|nsec|note HEX", "{value}", {}, nip19Encode}),
    CommandRegistrar({"normalize-url", "URL", "canonical relay address: {url}", {}, normalizeUrl}),
    CommandRegistrar({"relay-acceptable",
                      "URL",
                      "whether a relay address may be used: {acceptable}",
                      {},
                      relayAcceptable}),
};

} // namespace
} // namespace vestrel::cli
