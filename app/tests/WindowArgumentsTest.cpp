/*
 * Runs the parser over a table of argument lists and compares each result with the whole expected
 * variant, so both the kind of outcome and its contents, error text included, must match.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/WindowArguments.h"

namespace {

using namespace app;

TEST(WindowArguments, FillTheBoxesInOrderOrAnswerWithoutAWindow) {
    struct Case {
        std::vector<std::string_view> args;
        WindowArguments expected;
    };
    // Order decides between outcomes: --help before a fourth operand gives help, but after it the
    // error for 'd' comes first. An empty argument still takes its box, as "", which differs from
    // nullopt.
    const Case cases[] = {
        {{}, FillBoxes{}},
        {{"/tmp/a.fdb"}, FillBoxes{"/tmp/a.fdb", std::nullopt, std::nullopt}},
        {{"/tmp/a.fdb", "host:/b.fdb"}, FillBoxes{"/tmp/a.fdb", "host:/b.fdb", std::nullopt}},
        {{"a.fdb", "b.fdb", "run log.txt"}, FillBoxes{"a.fdb", "b.fdb", "run log.txt"}},
        // After "--" a name may start with "-".
        {{"--", "-a.fdb", "--help"}, FillBoxes{"-a.fdb", "--help", std::nullopt}},
        {{"a.fdb", "", "c.log"}, FillBoxes{"a.fdb", "", "c.log"}},

        {{"--help"}, HelpRequest{}},
        {{"a.fdb", "b.fdb", "--version", "--frob"}, VersionRequest{}},
        {{"a.fdb", "--help", "b.fdb", "c.log", "d"}, HelpRequest{}},

        {{"-x"}, UsageError{"unknown option '-x'"}},
        {{"-"}, UsageError{"unknown option '-'"}},
        {{"--version=2"}, UsageError{"unknown option '--version=2'"}},
        {{"a.fdb", "--frob", "--help"}, UsageError{"unknown option '--frob'"}},
        {{"a", "b", "c", "d"},
         UsageError{"too many arguments ('d'): at most SOURCE, TARGET and LOG"}},
        {{"a", "b", "c", "d", "--help"},
         UsageError{"too many arguments ('d'): at most SOURCE, TARGET and LOG"}},
    };
    for (const auto& c : cases) {
        std::string args;
        // Quotes keep an empty argument visible in the failure message. EXPECT_EQ lets the
        // remaining cases run after a mismatch.
        for (const auto arg : c.args) args += " '" + std::string(arg) + "'";
        EXPECT_EQ(ParseWindowArguments(c.args), c.expected) << "arguments:" << args;
    }
}

}  // namespace
