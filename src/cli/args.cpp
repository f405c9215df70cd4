/*
 * Parses the command line and runs the registered command it names. Commands register into one map
 * at startup. dispatch first takes global options and up to two words, picks a two-word command if
 * one is registered or else a one-word one, then hands the remaining tokens to that command as
 * options, flags and positional arguments. The helpers read standard input, print one-line JSON
 * and turn key arguments into bytes, reporting bad input as CliError.
 */
#include "src/cli/args.h"

#include "client/common/hex.h"
#include "client/common/json_input.h"
#include "client/common/one_line.h"
#include "client/common/user_error.h"
#include "client/nostr/keys.h"
#include "client/nostr/nip19.h"

#include <iostream>
#include <iterator>

namespace vestrel::cli {

namespace {
// A function-local static is built on first use, so registrations made by static initializers in
// other files work whatever their order.
std::map<std::string, Command> &table()
{
    static std::map<std::string, Command> commands;
    return commands;
}

void printHelp()
{
    std::cout << "vestrel-cli: the command-line face of Vestrel.\n"
                 "JSON in (standard input or arguments), JSON out; exit code 0 on success,\n"
                 "2 with the error text on standard error otherwise.\n\n"
                 "Global options: --data DIR (profile folder), --endpoints FILE, --relay URL[,URL...]\n\n"
                 "Commands:\n";
    for (const auto &[name, c] : table()) {
        std::cout << "  " << name;
        if (!c.usage.empty())
            std::cout << ' ' << c.usage;
        std::cout << "\n      " << c.summary << '\n';
    }
}
} // namespace

std::optional<std::string> Args::option(const std::string &name) const
{
    auto it = options.find(name);
    if (it == options.end())
        return std::nullopt;
    return it->second;
}

std::string Args::require(const std::string &name) const
{
    auto v = option(name);
    if (!v)
        throw CliError("missing --" + name);
    return *v;
}

std::string Args::positionalAt(size_t i, const char *what) const
{
    if (i >= positional.size())
        throw CliError(std::string("missing ") + what);
    return positional[i];
}

void registerCommand(Command command)
{
    auto name = command.name;
    // A later command with the same name replaces the earlier one.
    table()[name] = std::move(command);
}

void printJson(const nlohmann::ordered_json &value)
{
    // Prints on one line without indentation; invalid UTF-8 is replaced rather than making dump
    // throw.
    std::cout << value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

std::string readStdin()
{
    std::ios::sync_with_stdio(false);
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

nlohmann::json readStdinJson()
{
    auto j = parseOutsideJson(readStdin());
    if (j.is_discarded())
        throw CliError("malformed JSON on standard input");
    return j;
}

// Accepts what normalizeTypedHex64 accepts, wiping that hex copy, or an NIP-19 "nsec". Decoding
// errors are swallowed, so every rejection gives the same message.
std::array<uint8_t, 32> parseSecretArg(const std::string &value)
{
    if (auto hex = normalizeTypedHex64(value)) {
        auto bytes = *fromHex32(*hex);
        wipe(*hex);
        return bytes;
    }
    try {
        const auto d = nostr::nip19Decode(value);
        if (d.type == "nsec")
            return *fromHex32(std::get<std::string>(d.data));
    } catch (const std::exception &) {
    }
    throw CliError("invalid secret key");
}

std::vector<std::string> splitList(const std::string &commaSeparated)
{
    std::vector<std::string> out;
    size_t start = 0;
    // Empty pieces are dropped: "a,,b" gives ["a","b"] and "" gives an empty list.
    while (start <= commaSeparated.size()) {
        size_t end = commaSeparated.find(',', start);
        if (end == std::string::npos)
            end = commaSeparated.size();
        if (end > start)
            out.push_back(commaSeparated.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string readCodeLine()
{
    constexpr size_t kMaxCodeLength = 1024;
    std::string code;
    char c = 0;
    while (std::cin.get(c) && c != '\n') {
        // Reading stops at a newline or end of input. Exactly 1024 characters are accepted; a
        // 1025th wipes what was read and throws.
        if (code.size() >= kMaxCodeLength) {
            wipe(code);
            throw CliError("code too long");
        }
        code += c;
    }
    // A trailing carriage return from a CRLF line ending is removed.
    if (!code.empty() && code.back() == '\r')
        code.pop_back();
    return code;
}

std::array<uint8_t, 32> requireSecretKey(const Args &args)
{
    auto sec = parseSecretArg(args.require("sec"));
    if (!nostr::isValidSecretKey(sec)) {
        wipe(sec);
        throw CliError("invalid secret key");
    }
    return sec;
}

std::string parsePubkeyArg(const std::string &value)
{
    auto pub = nostr::parsePastedPubkey(value);
    if (!pub)
        throw CliError("invalid public key: " + value);
    return *pub;
}

int dispatch(int argc, char **argv, const std::function<int(char **argv)> &elsewhere)
{
    std::vector<std::string> tokens(argv + 1, argv + argc);
    Args args;
    // First pass: global options, then the command's words.
    size_t i = 0;
    // In the first pass, "--data DIR group list x" stores data, collects "group" and "list", then
    // stops. A global option with no following value, or any other "--" token, also ends the pass.
    std::vector<std::string> words;
    while (i < tokens.size()) {
        const std::string &t = tokens[i];
        if (t == "--help" || t == "-h") {
            // When elsewhere is given, help requests and unknown commands go to it with the
            // untouched argv.
            if (elsewhere)
                return elsewhere(argv);
            printHelp();
            return 0;
        }
        if (t.rfind("--", 0) == 0) {
            const std::string name = t.substr(2);
            if (kGlobalValueOptions.count(name) && i + 1 < tokens.size()) {
                args.options[name] = tokens[i + 1];
                i += 2;
                continue;
            }
            break;
        }
        words.push_back(t);
        ++i;
        if (words.size() == 2)
            break;
    }
    const Command *command = nullptr;
    // Two-word names win. When "group list" is not registered, i steps back so "list" becomes the
    // first argument of "group".
    if (words.size() == 2) {
        auto it = table().find(words[0] + " " + words[1]);
        if (it != table().end())
            command = &it->second;
        else
            --i; // the second word is the command's first argument
    }
    if (!command && !words.empty()) {
        auto it = table().find(words[0]);
        if (it != table().end())
            command = &it->second;
    }
    if (!command && elsewhere)
        return elsewhere(argv);
    if (!command) {
        if (words.empty()) {
            printHelp();
            return 2;
        }
        std::cerr << "unknown command: " << oneLine(words[0]) << " (try --help)\n";
        return 2;
    }
    // Second pass: the command's own options and arguments.
    for (; i < tokens.size(); ++i) {
        const std::string &t = tokens[i];
        // "--name=value" always sets an option. A declared flag, or a bare option as the last
        // token, becomes a flag; otherwise the next token is its value. A lone "--" stays
        // positional.
        if (t.rfind("--", 0) == 0 && t.size() > 2) {
            std::string name = t.substr(2);
            if (auto eq = name.find('='); eq != std::string::npos) {
                args.options[name.substr(0, eq)] = name.substr(eq + 1);
            } else if (command->flags.count(name) || i + 1 >= tokens.size()) {
                args.flags.insert(name);
            } else {
                args.options[name] = tokens[++i];
            }
        } else {
            args.positional.push_back(t);
        }
    }
    // Any exception from the command flushes standard output, writes its message through oneLine
    // to standard error, and returns 2.
    try {
        return command->run(args);
    } catch (const std::exception &e) {
        std::cout.flush();
        std::cerr << oneLine(e.what()) << '\n';
        return 2;
    }
}

} // namespace vestrel::cli

