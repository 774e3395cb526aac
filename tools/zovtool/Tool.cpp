// zovtool's command-line front: the command table, argument parsing, help and
// the exit status.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>

#include "Commands.h"
#include "transport/Coding.h"
#include "transport/Encrypt.h"

namespace zov::tool {
namespace {

// A function-local static is built on first use. This lets the kRegistered initialisers in other
// files register commands before main, whatever order the files initialise in.
std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}

void PrintHelp(std::FILE* out) {
    std::fprintf(out, "usage: zovtool COMMAND [ARGS]\n\ncommands:\n");
    // Lists a sorted copy, while the table itself keeps registration order.
    for (const Command& c : RegisteredCommands()) {
        std::fprintf(out, "  %s %s\n      %s\n", c.name.c_str(), c.usage.c_str(),
                     c.summary.c_str());
    }
    std::fprintf(out,
                 "\nBytes are written in hexadecimal. Exit status: 0 done, 1 failed, 2 malformed "
                 "input.\n");
}

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// argv starts after the command name. Words not starting with "--", or shorter than 3 characters,
// are positional, and a bare "--" makes every later word positional.
Args ParseArgs(const Command& command, int argc, char** argv) {
    Args args;
    bool onlyPositional = false;
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        if (onlyPositional || word.size() < 3 || word.rfind("--", 0) != 0) {
            if (word == "--") {
                onlyPositional = true;
                continue;
            }
            args.positional.push_back(word);
            continue;
        }
        // "--key=abc" splits into name "--key" and value "abc".
        std::string name = word;
        std::string value;
        const auto eq = word.find('=');
        const bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            name = word.substr(0, eq);
            value = word.substr(eq + 1);
        }
        // A flag given with "=", as in "--hex=1", fails the flag test. It is then not a value
        // option either, so it ends as "unknown option".
        if (Contains(command.flagOptions, name) && !inlineValue) {
            args.options[name] = "";
        } else if (Contains(command.valueOptions, name)) {
            if (!inlineValue) {
                if (i + 1 >= argc) {
                    throw UsageError("option " + name + " needs a value");
                }
                // A value option without "=" takes the next word even if it starts with "--". A
                // repeated option overwrites the earlier value.
                value = argv[++i];
            }
            args.options[name] = value;
        } else {
            throw UsageError("unknown option " + name);
        }
    }
    // The positional count is checked only after all words are read, so positionals and options
    // may appear in any order.
    if (args.positional.size() < command.minPositional ||
        args.positional.size() > command.maxPositional) {
        throw UsageError("wrong number of arguments");
    }
    return args;
}

}  // namespace

const std::string& Args::Positional(std::size_t i) const {
    static const std::string empty;
    // An index past the end returns a shared empty string instead of throwing.
    return i < positional.size() ? positional[i] : empty;
}

std::string Args::Option(const std::string& name, const std::string& fallback) const {
    const auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
}

long long Args::IntOption(const std::string& name, long long fallback, long long low,
                          long long high) const {
    const auto found = options.find(name);
    if (found == options.end()) {
        return fallback;
    }
    const std::string& text = found->second;
    long long value = 0;
    // The whole text must parse. from_chars accepts a leading minus but rejects "+5", " 5" and
    // "5x", and overflow also sets ec. All of these give a UsageError naming the range.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw UsageError(name + " must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high));
    }
    return value;
}

bool RegisterCommand(Command command) {
    // Duplicate names are not checked. RunTool's find_if uses the earlier registration.
    Table().push_back(std::move(command));
    return true;
}

std::vector<Command> RegisteredCommands() {
    // Sorts a copy, so Table keeps registration order for lookup.
    std::vector<Command> sorted = Table();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    return sorted;
}

int RunTool(int argc, char** argv) {
    // argv[0] is the program and argv[1] the command. A missing command prints help on stderr and
    // exits with 2.
    if (argc < 2) {
        PrintHelp(stderr);
        return kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") {
        PrintHelp(stdout);
        return kExitOk;
    }
    const auto& table = Table();
    const auto command =
        std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
    if (command == table.end()) {
        std::fprintf(stderr, "zovtool: unknown command \"%s\" (zovtool help lists them)\n",
                     name.c_str());
        return kExitUsage;
    }
    // Prints the error and the command's usage line on stderr, then returns 2.
    const auto usageFailure = [&](const char* message) {
        std::fprintf(stderr, "zovtool %s: %s\nusage: zovtool %s %s\n", name.c_str(), message,
                     name.c_str(), command->usage.c_str());
        return kExitUsage;
    };
    // UsageError derives from std::runtime_error, so the specific catches must come before
    // std::exception. Coding and cipher errors count as malformed input (2), while any other
    // std::exception is a run-time failure (1).
    try {
        return command->run(ParseArgs(*command, argc - 2, argv + 2));
    } catch (const UsageError& e) {
        return usageFailure(e.what());
    } catch (const TEncryptError& e) {
        return usageFailure(e.what());
    } catch (const TCodingError& e) {
        return usageFailure(e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zovtool %s: %s\n", name.c_str(), e.what());
        return kExitFailure;
    }
}

}  // namespace zov::tool
