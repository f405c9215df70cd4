// Relay drops for the operators of a network: make a signed, sealed relay list to publish in a
// web file, a DNS TXT record, an ENS text record or a kind 30078 event, and open one to check it.
#include "src/cli/cli.h"

#include "client/common/clock.h"
#include "client/common/hex.h"
#include "client/discovery/drop.h"
#include "client/discovery/endpoints.h"
#include "client/nostr/keys.h"

#include <sstream>

namespace vestrel::cli {
namespace {

// Any text that normalizeTypedHex64 rejects ends the command with a CliError instead of producing
// a key.
Bytes32 keyArg(const std::string &value)
{
    auto hex = normalizeTypedHex64(value);
    if (!hex)
        throw CliError("invalid drop key: 64 hex characters expected");
    // The conversion is dereferenced without a check, so this relies on the normalised text being
    // one that fromHex32 accepts.
    return *fromHex32(*hex);
}

discovery::Endpoints endpointsOf(const Args &args)
{
    // The --endpoints option is passed on whether or not it is given. The configured drop key and
    // drop signers both come from what this loads.
    return discovery::loadEndpoints(args.option("endpoints"));
}

int dropMake(const Args &args)
{
    Wiped<Bytes32> signer(parseSecretArg(args.require("signer-sec")));
    if (!nostr::isValidSecretKey(*signer))
        throw CliError("invalid secret key");
    const auto keyText = args.option("key");
    // --key takes priority over the configured key. The endpoints file is loaded only when --key
    // is absent.
    const Bytes32 key = keyArg(keyText ? *keyText : endpointsOf(args).dropKey);
    const auto relays = splitList(args.require("relays"));
    // The clock's current second is the default. --t replaces it with a whole, non-negative
    // number: "1700" gives 1700, but for "17x" std::stoll stops after two characters, so used is 2
    // rather than 3 and the value is rejected.
    int64_t t = systemClock().nowS();
    if (auto given = args.option("t")) {
        try {
            size_t used = 0;
            t = std::stoll(*given, &used);
            if (used != given->size() || t < 0)
                throw CliError("invalid --t");
        } catch (const std::logic_error &) {
            // std::stoll throws invalid_argument for non-numbers and out_of_range for values that
            // are too large. Both are logic_errors, so both become the same CliError.
            throw CliError("invalid --t");
        }
    }
    std::string blob;
    try {
        blob = discovery::makeDrop(*signer, key, relays, t);
    } catch (const std::invalid_argument &e) {
        // An invalid_argument from makeDrop reaches the user as a CliError with the same message.
        throw CliError(e.what());
    }
    nlohmann::ordered_json out;
    out["blob"] = blob;
    out["t"] = t;
    // pk is derived from the signer's secret, so the output shows which public key signed the
    // drop.
    out["pk"] = nostr::getPublicKey(*signer);
    out["relays"] = relays;
    printJson(out);
    return 0;
}

int dropOpen(const Args &args)
{
    const auto endpoints = endpointsOf(args);
    const auto keyText = args.option("key");
    const auto signersText = args.option("signers");
    // The key and the signers each fall back to the configuration separately, so giving --key
    // alone keeps the configured signers.
    const auto trust =
        discovery::dropTrustFrom(keyText ? *keyText : endpoints.dropKey,
                                 signersText ? splitList(*signersText) : endpoints.dropSigners);
    if (!trust)
        throw CliError("invalid drop key: 64 hex characters expected");
    // The whole of standard input is read first, and openDrops is given the current time. Each
    // drop it returns prints as its own JSON line, so text with no drop prints nothing and still
    // exits 0.
    for (const auto &drop : discovery::openDrops(readStdin(), *trust, systemClock().nowS())) {
        nlohmann::ordered_json out;
        out["t"] = drop.t;
        out["pk"] = drop.pk;
        out["relays"] = drop.relays;
        printJson(out);
    }
    return 0;
}

// Each entry holds the command name, its usage, its help text, the names it reads as flags (none
// here) and its handler.
const CommandRegistrar registrars[] = {
    CommandRegistrar(
        {"drop make",
         "--signer-sec HEX|NSEC [--key HEX] --relays wss://…,… [--t SECONDS]",
         "a sealed, signed relay drop {\"blob\",\"t\",\"pk\",\"relays\"}; the key defaults to the "
         "configured drop key",
         {},
         dropMake}),
    CommandRegistrar(
        {"drop open",
         "[--key HEX] [--signers HEX,…] < text",
         "every valid drop in the text, one {\"t\",\"pk\",\"relays\"} a line; key and signers default "
         "to the configuration",
         {},
         dropOpen}),
};

} // namespace
} // namespace vestrel::cli
