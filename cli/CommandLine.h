#pragma once
// The command line of zqpump, parsed without touching anything: no file is
// read and no database opened here.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "report/RunChoices.h"

namespace cli {

// The option that names the source's character set, as hints name it.
inline constexpr char kSourceCharSetOption[] = "--source-charset";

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

    // Each option as given: its long name and its value ("" for none).
    std::vector<std::pair<std::string, std::string>> given;

    bool dryRun = false;
    bool recover = false;  // --recover TARGET: put back what a dead run left
    bool resume = false;   // --resume SOURCE TARGET: finish a run that did not end well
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

// An error found before anything changed that no option or operand is to
// blame for: a database that cannot be opened, a table the target lacks.
// Exit status 2 too, saying that nothing was changed, without the pointer to
// --help.
class NothingChanged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using CommandLine = std::variant<Settings, HelpRequest, VersionRequest, UsageError>;

// Parses the arguments after the program name. Options and operands may be
// mixed; "--" ends the options. --help and --version win as soon as they are
// met.
CommandLine ParseCommandLine(const std::vector<std::string_view>& args);

// Applies over `resumed` (a recorded run's settings) each option of `given`
// that --resume takes, as it was given: ParseCommandLine refuses the others
// with --resume.
void ApplyResumeOptions(const Settings& given, Settings& resumed);

// One option as --help, the manual page and the shell completion describe
// it. The parser's table is the one home of this list, so none of them can
// miss an option or name one the parser does not know.
struct OptionDoc {
    std::string_view name;     // long name without "--"
    char shortName;            // 0: none
    std::string_view value;    // what its value is, such as FILE; empty: it takes none
    std::string_view section;  // the heading it is listed under
    std::string_view text;     // what it does: one paragraph, not wrapped
    std::span<const std::string_view> choices = {};  // its only values, where they are a few words
};

struct ExitStatusDoc {
    int status;
    std::string_view text;  // one paragraph, not wrapped
};

// Every option in the order --help lists them.
std::vector<OptionDoc> OptionDocs();
std::span<const ExitStatusDoc> ExitStatusDocs();

// The text of --help.
std::string HelpText();

}  // namespace cli
