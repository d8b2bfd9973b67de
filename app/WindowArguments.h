#pragma once
// The command line of the window program, parsed without Qt, so that --help,
// --version and a usage error are answered before any window or display is
// needed.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace app {

// `zqdatapump [SOURCE [TARGET [LOG]]]`: the texts for the window's boxes, as
// typed; a box not given keeps its own text.
struct FillBoxes {
    std::optional<std::string> source;
    std::optional<std::string> target;
    std::optional<std::string> log;

    bool operator==(const FillBoxes&) const = default;
};
struct HelpRequest {
    bool operator==(const HelpRequest&) const = default;
};
struct VersionRequest {
    bool operator==(const VersionRequest&) const = default;
};
// What is wrong, naming the argument.
struct UsageError {
    std::string message;

    bool operator==(const UsageError&) const = default;
};

using WindowArguments = std::variant<FillBoxes, HelpRequest, VersionRequest, UsageError>;

// Parses the arguments after the program name. Options and operands may be
// mixed; "--" ends the options. --help and --version win as soon as they are
// met, as does the first bad argument.
WindowArguments ParseWindowArguments(const std::vector<std::string_view>& args);

// Answers what needs no window (help, version: standard output, status 0; a
// usage error: standard error, status 2) and gives the exit status. Must not
// be called with FillBoxes.
int AnswerWithoutWindow(const WindowArguments& arguments);

}  // namespace app
