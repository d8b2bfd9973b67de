#pragma once
// The command line of zqpump, parsed without touching anything: no file is
// read and no database opened here.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "report/RunChoices.h"

namespace cli {

// TABLE=CONDITION of --where or SOURCE=TARGET of --rename, split at the
// first "=". `argument` is the option as typed, for messages.
struct TablePair {
    std::string table;
    std::string value;
    std::string argument;
};

// Everything a run needs from the command line. Names are as typed; the
// catalogue spelling of tables is found later.
struct Settings {
    std::string source;
    std::string target;
    std::vector<std::string> tables;  // empty: every user table of the source

    std::optional<std::string> user;          // -u; else ISC_USER
    std::optional<std::string> passwordFile;  // else ISC_PASSWORD, else a prompt
    std::optional<std::string> logFile;       // status lines go here instead of stdout

    // The pump's options, the commit interval, the statements listed and
    // whether an error ends the run; the window starts from the same defaults.
    report::TRunChoices choices;

    std::vector<TablePair> filters;  // --where
    std::vector<TablePair> renames;  // --rename

    bool dryRun = false;
    bool verify = false;  // --verify: compare each copied table after the run
    bool recover = false;  // --recover TARGET: put back what a dead run left
    bool quiet = false;
};

struct HelpRequest {};
struct VersionRequest {};
// A message naming the bad argument. It never repeats the value of an
// argument that might be a password.
struct UsageError {
    std::string message;
};

// Bad input found after parsing (an unknown table, an unreadable password
// file, ...): reported like a UsageError, before anything is changed.
class UsageProblem : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using CommandLine = std::variant<Settings, HelpRequest, VersionRequest, UsageError>;

// Parses the arguments after the program name. Options and operands may be
// mixed; "--" ends the options. --help and --version win as soon as they are
// met.
CommandLine ParseCommandLine(const std::vector<std::string_view>& args);

// The text of --help.
std::string HelpText();

}  // namespace cli
