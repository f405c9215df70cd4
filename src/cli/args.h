#pragma once
// The command table, the argument reader and the input and output helpers of the command line.
// Nothing here needs Qt: the light start-up program is built from it too.
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vestrel::cli {

// A failure of the command line itself (bad arguments, bad input); printed and exit code 2.
class CliError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Args {
    std::vector<std::string> positional;        // after the command words
    std::map<std::string, std::string> options; // --name value
    std::set<std::string> flags;                // --name without a value

    std::optional<std::string> option(const std::string &name) const;
    std::string require(const std::string &name) const;
    bool flag(const std::string &name) const { return flags.count(name) > 0; }
    std::string positionalAt(size_t i, const char *what) const;
};

struct Command {
    std::string name;  // one or two words: "keygen", "nip19 decode"
    std::string usage; // arguments after the name
    std::string summary;
    std::set<std::string> flags; // options of this command that take no value
    std::function<int(const Args &)> run;
};

void registerCommand(Command command);

// Registers a command at start-up; one per command file.
struct CommandRegistrar {
    explicit CommandRegistrar(Command command) { registerCommand(std::move(command)); }
};

// Options understood before any command.
inline const std::set<std::string> kGlobalValueOptions = {"data", "endpoints", "relay"};

// Runs the command named by the arguments. A command this program does not hold goes to
// `elsewhere` when one is given (which does not return when it can run it), else it is an error.
int dispatch(int argc, char **argv, const std::function<int(char **argv)> &elsewhere = {});

// I/O helpers: JSON out on one line, all of standard input, one line at a time.
void printJson(const nlohmann::ordered_json &value);
std::string readStdin();
nlohmann::json readStdinJson();

// Shared argument readers of the commands.
std::vector<std::string> splitList(const std::string &commaSeparated);
// The first line of standard input (a code), read up to a bounded length.
std::string readCodeLine();
// --sec as a valid secret key; the caller wipes it.
std::array<uint8_t, 32> requireSecretKey(const Args &args);

// A 32-byte secret key given in hex (any case) or as nsec; the copy is wiped by the caller.
std::array<uint8_t, 32> parseSecretArg(const std::string &value);
// A public key given as hex (any case), npub or nprofile.
std::string parsePubkeyArg(const std::string &value);

} // namespace vestrel::cli
