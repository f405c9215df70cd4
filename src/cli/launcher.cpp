// vestrel-cli as started: the commands that need neither a profile nor the network (keys, events,
// payload encryption, gift wraps, proof of work) run here, in a program that loads no Qt library,
// so a one-shot command costs a few milliseconds. Every other command — and --help — is handed to
// the whole command line, vestrel-cli-core beside this program, with the same arguments, standard
// input and output.
#include "src/cli/args.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <string>

namespace {

std::string besideThisProgram(const char *name)
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return name;
    std::string path(self, size_t(n));
    const auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

int runWholeCommandLine(char **argv)
{
    const std::string core = besideThisProgram("vestrel-cli-core");
    std::cout.flush();
    execv(core.c_str(), argv);
    std::cerr << "cannot start " << core << ": " << std::strerror(errno) << '\n';
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    return vestrel::cli::dispatch(argc, argv, runWholeCommandLine);
}
