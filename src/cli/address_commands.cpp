// Relay addresses: their canonical form and whether one may be used.
#include "src/cli/cli.h"

#include "client/nostr/relay_url.h"

namespace vestrel::cli {
namespace {

// normalizeURL's invalid_argument becomes a CliError with the same text. On success it prints
// {"url": ...} and returns 0.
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

// These registrars add both commands during static initialization. With empty flag sets, any bare
// --name option takes the next token as its value.
const CommandRegistrar registrars[] = {
    CommandRegistrar({"normalize-url", "URL", "canonical relay address: {url}", {}, normalizeUrl}),
    CommandRegistrar({"relay-acceptable",
                      "URL",
                      "whether a relay address may be used: {acceptable}",
                      {},
                      relayAcceptable}),
};

} // namespace
} // namespace vestrel::cli
