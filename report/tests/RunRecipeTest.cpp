/*
 * Checks that a run's choices, tables, filters and renames survive being written as text and read
 * back, and that bad text is refused. The text holds name=value lines. One test sends a filled
 * recipe through DescribeRun and ReadRun; the others hand ReadRun lines written by hand and look
 * at the exception.
 */
#include <gtest/gtest.h>

#include <string>

#include "ib/Exception.h"
#include "report/RunRecipe.h"

namespace {

using report::TRunRecipe;

// The fields set here are meant to differ from the defaults, so a field lost on the way shows up
// as a default in the copy.
TEST(RunRecipe, EveryChoiceComesBackAsItWasAndAStrangeLineIsRefused) {
    TRunRecipe recipe;
    recipe.Choices.SortDependencies = false;
    recipe.Choices.DeferChecks = true;
    recipe.Choices.CommitRecords = 0;
    recipe.Choices.Parallel = 3;
    recipe.Choices.Transfer = pump::tmBlocks;
    recipe.Choices.SourceCharSet = "WIN1252";
    recipe.Choices.TrustRecord = true;                        // the login's, not the run's
    recipe.Choices.JournalFolder = "/home/someone/journals";  // the machine's
    // The second name contains the "=" that parts name from value in the text.
    recipe.Tables = {"ORDERS", "A=B"};
    // The filter holds quotes, a backslash followed by b and a real line break, so a format of one
    // entry a line has to escape the break and still give the backslash back unchanged.
    recipe.Filters = {{"ORDERS", "NOTE = 'a\\b'\nAND ID > 2"}};
    recipe.Renames = {{"ORDERS", "ORDERS_COPY"}};

    const TRunRecipe read = report::ReadRun(report::DescribeRun(recipe));
    EXPECT_FALSE(read.Choices.SortDependencies);
    EXPECT_TRUE(read.Choices.DeferChecks);
    EXPECT_EQ(read.Choices.CommitRecords, 0);
    EXPECT_EQ(read.Choices.Parallel, 3);
    EXPECT_EQ(read.Choices.Transfer, pump::tmBlocks);
    EXPECT_EQ(read.Choices.SourceCharSet, "WIN1252");
    // Set to true above: the text must not carry it, and reading gives false. The journal folder
    // likewise comes back empty.
    EXPECT_FALSE(read.Choices.TrustRecord);
    EXPECT_EQ(read.Choices.JournalFolder, "");
    EXPECT_EQ(read.Tables, recipe.Tables);
    EXPECT_EQ(read.Filters, recipe.Filters);
    EXPECT_EQ(read.Renames, recipe.Renames);

    // In turn: a number that is none, an unknown name, a transfer value that is not accepted, and
    // a line without "=".
    for (const char* text : {"parallel=two\n", "colour=blue\n", "transfer=9\n", "no equals\n"})
        EXPECT_THROW(report::ReadRun(text), ib::Exception) << text;
}

// What zqpump's command line refuses, a run's recorded choices cannot hold.
TEST(RunRecipe, ARecordedChoiceOutsideTheCommandLinesRulesIsRefused) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"parallel=-5\n", "invalid --parallel '-5': expected a whole number from 1 to"},
        {"parallel=0\n", "invalid --parallel '0'"},
        {"commit-every=-1\n", "invalid --commit-every '-1': expected a whole number from 0 to"},
        {"lock-timeout=-7\n", "invalid --lock-timeout '-7'"},
        {"replacement-char=ab\n", "invalid --replacement-char 'ab': expected one character"},
    };
    for (const Case& c : cases) {
        try {
            report::ReadRun(c.text);
            // Reached only when ReadRun did not throw.
            ADD_FAILURE() << "taken: " << c.text;
        } catch (const ib::Exception& e) {
            // Looks for a part of the message, so the upper limits that follow "to" are not fixed
            // here.
            EXPECT_NE(e.Message.find(c.message), std::string::npos) << e.Message;
        }
    }
    // The two bytes C3 A9 are one character in UTF-8, so the one-character rule must count
    // characters and not bytes.
    EXPECT_EQ(report::ReadRun("parallel=4\nreplacement-char=\xC3\xA9\n").Choices.Parallel, 4);
}

}  // namespace
