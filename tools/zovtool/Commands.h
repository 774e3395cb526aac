#pragma once
// zovtool's command table. Each subcommand is one function registered once,
// usually at the end of the file that defines it.
//
// To add a subcommand, write in your own .cpp file in this folder (every .cpp
// here is compiled into zovtool):
//
//   namespace {
//   int RunPackEcho(const zov::tool::Args& args) {
//       const std::string host = args.Positional(0);
//       ...
//       return 0;  // 0 success, 1 failure at run time
//   }
//   const bool kPackEcho = zov::tool::RegisterCommand(
//       {"pack-echo", "HOST PORT [--count N]", "sends records and waits for echoes",
//        2, 2, {"--count"}, {}, &RunPackEcho});
//   }  // namespace
//
// Throw UsageError for malformed input: zovtool prints the message and the
// usage line on stderr and exits with status 2 (TEncryptError and TCodingError
// from the coding routines are treated the same way).

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zov::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the subcommand name.
class Args {
public:
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // "--name" -> value ("" for flags)

    const std::string& Positional(std::size_t i) const;
    bool Has(const std::string& name) const { return options.count(name) != 0; }
    std::string Option(const std::string& name, const std::string& fallback) const;
    // An integer option within [low, high]; UsageError otherwise.
    long long IntOption(const std::string& name, long long fallback, long long low,
                        long long high) const;
};

using CommandFunction = int (*)(const Args& args);

struct Command {
    std::string name;
    std::string usage;    // the arguments, e.g. "HEX [--key TEXT]"
    std::string summary;  // one line for the help text
    std::size_t minPositional = 0;
    std::size_t maxPositional = 0;
    std::vector<std::string> valueOptions;  // "--name VALUE"
    std::vector<std::string> flagOptions;   // "--name"
    CommandFunction run = nullptr;
};

// Adds a command to the table; returns true so it can initialise a static.
bool RegisterCommand(Command command);
// The table, sorted by name.
std::vector<Command> RegisteredCommands();

// Runs zovtool with its whole command line; returns the exit status.
int RunTool(int argc, char** argv);

// Shared input/output forms.
// Strict hexadecimal bytes (either case, even count); UsageError naming `what`.
std::string HexArgument(const std::string& text, std::string_view what);
// Command-line text (UTF-8 when valid, else taken as it is) as the GBK bytes
// the client would use.
std::string TextArgument(const std::string& text);

}  // namespace zov::tool
