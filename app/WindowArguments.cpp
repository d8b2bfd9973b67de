/*
 * Turns the command line into one variant value and answers the outcomes that need no window. The
 * parser walks the arguments once, filling the boxes in order, and returns early on help, version
 * or an error. A FillBoxes result is for the window; the other three go to the second function,
 * which prints the text and picks the exit status.
 */
#include "WindowArguments.h"

#include <cstdio>
#include <stdexcept>

#ifndef ZQ_VERSION
#error "ZQ_VERSION must name the project version"
#endif

namespace app {

namespace {

constexpr std::string_view kUsage = "Usage: zqdatapump [SOURCE [TARGET [LOG]]]\n";

constexpr std::string_view kHelp =
    "Opens the window that copies the rows of chosen tables from one Firebird\n"
    "database (SOURCE) into another (TARGET), with its boxes filled from the names\n"
    "given: the source, the target and the log file (LOG). A database is a file\n"
    "path or host:/path.\n"
    "\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "zqpump runs the same copy without a window (zqpump --help).\n";

void write(std::FILE* to, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), to);
}

}  // namespace

WindowArguments ParseWindowArguments(const std::vector<std::string_view>& args) {
    FillBoxes boxes;
    // The operand count doubles as the index of the next box to fill. With "a.fdb b.fdb", source
    // and target are set and log stays nullopt.
    std::optional<std::string>* const next[] = {&boxes.source, &boxes.target, &boxes.log};
    std::size_t operands = 0;
    bool options = true;
    for (const std::string_view arg : args) {
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--help") {
            return HelpRequest{};
        } else if (options && arg == "--version") {
            return VersionRequest{};
        } else if (options && arg.starts_with("-")) {
            // A lone "-" and "--version=2" end up here too, because the comparisons above are
            // exact.
            return UsageError{"unknown option '" + std::string(arg) + "'"};
        } else if (operands == std::size(next)) {
            // Testing the count before the write keeps the index inside the array: a fourth
            // operand arrives with operands at 3.
            return UsageError{"too many arguments ('" + std::string(arg) +
                              "'): at most SOURCE, TARGET and LOG"};
        } else {
            *next[operands++] = std::string(arg);
        }
    }
    return boxes;
}

int AnswerWithoutWindow(const WindowArguments& arguments) {
    if (const auto* error = std::get_if<UsageError>(&arguments)) {
        write(stderr, "zqdatapump: " + error->message + "\n");
        write(stderr, kUsage);
        write(stderr, "Try 'zqdatapump --help' for more information.\n");
        return 2;
    }
    if (std::holds_alternative<HelpRequest>(arguments)) {
        write(stdout, kUsage);
        write(stdout, kHelp);
        return 0;
    }
    if (std::holds_alternative<VersionRequest>(arguments)) {
        write(stdout, "zqdatapump " ZQ_VERSION "\n");
        return 0;
    }
    throw std::logic_error("the boxes are filled by the window, not answered without one");
}

}  // namespace app
