// Private payloads: building the rumor of a payload and opening a received gift wrap. Pure
// commands with no profile and no network.
#include "src/cli/cli.h"

#include "client/common/json_input.h"
#include "client/messaging/open_message.h"
#include "client/messaging/payload_json.h"
#include "client/messaging/rumor_builder.h"
#include "client/nostr/event.h"
#include "client/nostr/keys.h"

#include <iostream>

namespace vestrel::cli {
namespace {

using nlohmann::ordered_json;
namespace msg = messaging;

// An absent field gives an empty string, so callers cannot tell absent from empty. A field that is
// present but not a string is an error.
std::string optionalString(const ordered_json &j, const char *name)
{
    const auto it = j.find(name);
    if (it == j.end())
        return {};
    if (!it->is_string())
        throw CliError(std::string(name) + " must be a string");
    return it->get<std::string>();
}

// Where a payload goes: one peer, or the other members of a group.
struct Destination {
    // Public keys as returned by parsePubkeyArg, in the order given.
    std::vector<std::string> recipients;
    // True whenever "to" was an array, even one holding a single key.
    bool group = false;
};

// A string "to" gives one direct recipient. Any array makes a group: "to":["k"] gives group = true
// with one recipient.
Destination destinationOf(const ordered_json &j)
{
    const auto to = j.find("to");
    if (to == j.end())
        throw CliError("missing field: to");
    Destination d;
    if (to->is_string()) {
        d.recipients.push_back(parsePubkeyArg(to->get<std::string>()));
        return d;
    }
    if (!to->is_array() || to->empty())
        throw CliError("to must be a public key or a non-empty list of them");
    d.group = true;
    for (const auto &key : *to) {
        if (!key.is_string())
            throw CliError("to must hold public keys");
        d.recipients.push_back(parsePubkeyArg(key.get<std::string>()));
    }
    return d;
}

std::vector<nostr::Event> buildRumors(const Bytes32 &sec, const ordered_json &j)
{
    if (!j.is_object())
        throw CliError("payload must be an object");
    const msg::OutgoingPayload payload = msg::payloadFromJson(j);
    const Destination to = destinationOf(j);
    // An absent encoding defaults to native. A non-string encoding fails inside optionalString.
    const std::string encoding = j.contains("encoding") ? optionalString(j, "encoding") : "native";
    if (encoding != "native" && encoding != "legacy")
        throw CliError("encoding must be native or legacy");

    // A receipt for many messages travels as several receipts of at most 40 ids.
    std::vector<msg::OutgoingPayload> payloads;
    if (const auto *seen = std::get_if<msg::SeenPayload>(&payload)) {
        // Each part that seenPayloads returns becomes its own rumor in the loop below.
        for (auto &part : msg::seenPayloads(seen->ids))
            payloads.emplace_back(std::move(part));
    } else {
        payloads.push_back(payload);
    }

    std::vector<nostr::Event> rumors;
    for (const auto &p : payloads) {
        // Group control payloads use every recipient, whatever form "to" had, and skip the gid and
        // encoding checks.
        if (std::holds_alternative<msg::GroupControlPayload>(p)) {
            rumors.push_back(
                msg::groupControlRumor(sec, to.recipients, std::get<msg::GroupControlPayload>(p).control));
        } else if (to.group) {
            // gid and encoding are checked inside the loop. Because printing happens only after
            // buildRumors returns, a failure here prints no rumor at all.
            const std::string gid = optionalString(j, "gid");
            if (gid.empty())
                throw CliError("a group payload needs its gid");
            if (encoding != "native")
                throw CliError("groups always use the native encoding");
            rumors.push_back(msg::groupRumor(sec, to.recipients, p, gid, optionalString(j, "name"),
                                             optionalString(j, "topic")));
        } else {
            // A direct payload uses only the first recipient. The encoding becomes a boolean that
            // is true for native.
            rumors.push_back(msg::directRumor(sec, to.recipients.front(), p, encoding == "native"));
        }
    }
    return rumors;
}

int rumorCommand(const Args &args)
{
    const Wiped<Bytes32> sec(requireSecretKey(args));
    // The ordered parse keeps the payload's fields in their input order.
    auto j = parseOutsideOrderedJson(readStdin());
    if (j.is_discarded())
        throw CliError("malformed JSON on standard input");
    // One rumor is printed per line, in the order the payloads were split.
    for (const auto &r : buildRumors(*sec, j))
        printJson(nostr::eventToJson(r));
    return 0;
}

void printOpened(const nlohmann::json &value, const Bytes32 &sec)
{
    const auto wrap = nostr::eventFromJson(value);
    // A wrap that does not parse and one that openMessage rejects both print {dropped:true}, so
    // each input wrap gives exactly one output line.
    const auto opened = wrap ? msg::openMessage(*wrap, sec) : std::nullopt;
    if (opened)
        printJson(msg::unwrappedMessageToJson(*opened));
    else
        printJson({{"dropped", true}});
}

// One wrap (possibly spread over several lines), or one wrap a line as `wrap` prints them.
int openCommand(const Args &args)
{
    const Wiped<Bytes32> sec(requireSecretKey(args));
    const std::string input = readStdin();
    // The whole input is tried first as one document, so a wrap spread over several lines still
    // opens. Only if that fails is each line parsed separately.
    auto whole = parseOutsideJson(input);
    if (!whole.is_discarded()) {
        printOpened(whole, *sec);
        return 0;
    }
    size_t start = 0;
    bool any = false;
    while (start < input.size()) {
        // For a last line with no newline, find returns npos, and min clamps it to the input size.
        // start then passes the end and the loop stops.
        const size_t end = std::min(input.find('\n', start), input.size());
        const std::string_view line(input.data() + start, end - start);
        start = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos)
            continue;
        auto j = parseOutsideJson(line);
        // A bad line stops the command, but the lines before it have already printed their
        // results.
        if (j.is_discarded())
            throw CliError("malformed JSON on standard input");
        printOpened(j, *sec);
        any = true;
    }
    // Reached when every line was blank.
    if (!any)
        throw CliError("no gift wrap on standard input");
    return 0;
}

const CommandRegistrar registrars[] = {
    CommandRegistrar({"rumor",
                      "--sec HEX < payload",
                      "the rumor of a private payload {type,…,to,encoding[,gid,name,topic]}, one a line",
                      {},
                      rumorCommand}),
    CommandRegistrar({"open",
                      "--sec HEX < wrap(s)",
                      "{cls,peer,mine,vestrel,rumor,wrapId} or {dropped:true}, one a wrap",
                      {},
                      openCommand}),
};

} // namespace
} // namespace vestrel::cli
