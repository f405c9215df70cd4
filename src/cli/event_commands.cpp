// Keys, events and identifiers: pure commands with no profile and no network.
#include "src/cli/args.h"

#include "client/common/hex.h"
#include "client/common/json_input.h"
#include "client/nostr/batch_verify.h"
#include "client/nostr/event.h"
#include "client/nostr/keys.h"
#include "client/nostr/nip19.h"

#include <iostream>

namespace vestrel::cli {
namespace {

using nlohmann::ordered_json;

int keygen(const Args &)
{
    // A fresh secret key is printed both as hex and as nsec, with its public key. The hex copy of
    // the secret is held in Wiped, like the key itself.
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
    // The key is checked before anything is derived from it, so a bad key never reaches
    // getPublicKey.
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
    // The template is read as one JSON document from standard input. finalizeEvent is reached only
    // with a secret key that has already passed the check.
    auto tmpl = nostr::templateFromJson(readStdinJson());
    if (!tmpl)
        throw CliError("malformed event template");
    printJson(nostr::eventToJson(nostr::finalizeEvent(*tmpl, *sec)));
    return 0;
}

void printValidity(const nlohmann::json &value)
{
    const auto event = nostr::eventFromJson(value);
    // An input that does not parse as an event and an event that fails verification give the same
    // false answer.
    std::cout << (event && nostr::verifyEvent(*event) ? "{\"valid\":true}\n" : "{\"valid\":false}\n");
}

// The lines of a stream that are already read, checked on every core and answered in their order.
// A line that is not an event is answered false, as a lone malformed event is.
class StreamBatch {
public:
    // Every line adds one entry to m_parsed, but only lines that parse add to m_events. The two
    // vectors therefore differ in length whenever a line is malformed.
    void add(const nlohmann::json &value)
    {
        auto event = nostr::eventFromJson(value);
        m_parsed.push_back(event.has_value());
        if (event)
            m_events.push_back(std::move(*event));
    }
    bool empty() const { return m_parsed.empty(); }
    size_t size() const { return m_parsed.size(); }
    void answer()
    {
        // verifyBatch returns one answer per parsed event, in order. Because of the &&
        // short-circuit, next advances only for parsed lines. Example: lines A, bad, B give
        // m_parsed {true,false,true} and two events, so the answers are valid[0], false, valid[1].
        const auto valid = nostr::verifyBatch(m_events, nostr::verifyThreadCount());
        size_t next = 0;
        for (bool parsed : m_parsed)
            std::cout << (parsed && valid[next++] ? "{\"valid\":true}\n" : "{\"valid\":false}\n");
        std::cout.flush();
        // Both vectors are emptied after each answer, so the next batch starts with the indexes
        // aligned again.
        m_parsed.clear();
        m_events.clear();
    }

private:
    // One entry per line received since the last answer, in arrival order.
    std::vector<bool> m_parsed;
    // Only the lines that parsed as events, in the same order as their true entries in m_parsed.
    std::vector<nostr::Event> m_events;
};

// The number of lines held before a batch is answered, even when more input is already waiting.
constexpr size_t kStreamBatch = 2048;

// One event (possibly spread over several lines), or one event per line, streamed. A stream is
// answered in batches of what has arrived: a caller that writes one line and waits for its answer
// gets it at once, a file is checked on every core.
int verify(const Args &)
{
    // Unsyncing the C++ streams from C stdio speeds up line-by-line reading and writing.
    std::ios::sync_with_stdio(false);
    std::string line;
    std::string pending;
    bool streaming = false;
    StreamBatch batch;
    while (std::getline(std::cin, line)) {
        // The first non-blank line chooses the mode. If it parses on its own, the input is read as
        // one event per line; if not, it starts a multi-line document gathered in pending.
        if (!streaming && pending.empty()) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            auto j = parseOutsideJson(line);
            if (!j.is_discarded()) {
                streaming = true;
                batch.add(j);
            } else {
                pending = line;
            }
        } else if (streaming) {
            if (line.find_first_not_of(" \t\r") != std::string::npos) {
                auto j = parseOutsideJson(line);
                if (j.is_discarded()) {
                    // Lines gathered before the bad one are answered first, so their results are
                    // printed before the error.
                    batch.answer();
                    throw CliError("malformed JSON on standard input");
                }
                batch.add(j);
            }
        } else {
            pending += '\n';
            pending += line;
        }
        // in_avail() <= 0 means nothing more is buffered. An interactive writer therefore gets
        // each answer at once, while a file fills batches of up to 2048 lines.
        if (!batch.empty() && (batch.size() >= kStreamBatch || std::cin.rdbuf()->in_avail() <= 0))
            batch.answer();
    }
    if (!batch.empty())
        batch.answer();
    // In multi-line mode, all gathered text must parse as one document, and a single answer is
    // printed for it.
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
    // The printed id is the hash that getEventHash computes from the parsed event.
    printJson({{"id", nostr::getEventHash(*event)}});
    return 0;
}

int nip19Decode(const Args &args)
{
    try {
        printJson(nostr::nip19ToJson(nostr::nip19Decode(args.positionalAt(0, "string to decode"))));
    } catch (const std::invalid_argument &e) {
        // A decoding error thrown as invalid_argument becomes a CliError with the same message.
        throw CliError(e.what());
    }
    return 0;
}

int nip19Encode(const Args &args)
{
    const std::string type = args.positionalAt(0, "type (npub, nsec or note)");
    const std::string value = args.positionalAt(1, "hex value");
    // The value is checked before the type, so an unknown type given with a bad value reports the
    // value.
    const auto hex = normalizeTypedHex64(value);
    if (!hex)
        throw CliError("expected 64 hexadecimal characters");
    std::string encoded;
    if (type == "npub") {
        encoded = nostr::npubEncode(*hex);
    } else if (type == "note") {
        encoded = nostr::noteEncode(*hex);
    } else if (type == "nsec") {
        // Only nsec turns the hex into bytes. The npub and note encoders take the normalised hex
        // text.
        Wiped<Bytes32> sec(*fromHex32(*hex));
        encoded = nostr::nsecEncode(*sec);
    } else {
        throw CliError("unknown type: " + type);
    }
    printJson({{"value", encoded}});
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
};

} // namespace
} // namespace vestrel::cli
