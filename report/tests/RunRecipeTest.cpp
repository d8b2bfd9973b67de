#include <gtest/gtest.h>

#include <string>

#include "ib/Exception.h"
#include "report/RunRecipe.h"

namespace {

using report::TRunRecipe;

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
    recipe.Tables = {"ORDERS", "A=B"};
    recipe.Filters = {{"ORDERS", "NOTE = 'a\\b'\nAND ID > 2"}};
    recipe.Renames = {{"ORDERS", "ORDERS_COPY"}};

    const TRunRecipe read = report::ReadRun(report::DescribeRun(recipe));
    EXPECT_FALSE(read.Choices.SortDependencies);
    EXPECT_TRUE(read.Choices.DeferChecks);
    EXPECT_EQ(read.Choices.CommitRecords, 0);
    EXPECT_EQ(read.Choices.Parallel, 3);
    EXPECT_EQ(read.Choices.Transfer, pump::tmBlocks);
    EXPECT_EQ(read.Choices.SourceCharSet, "WIN1252");
    EXPECT_FALSE(read.Choices.TrustRecord);
    EXPECT_EQ(read.Choices.JournalFolder, "");
    EXPECT_EQ(read.Tables, recipe.Tables);
    EXPECT_EQ(read.Filters, recipe.Filters);
    EXPECT_EQ(read.Renames, recipe.Renames);

    for (const char* text : {"parallel=two\n", "colour=blue\n", "transfer=9\n", "no equals\n"})
        EXPECT_THROW(report::ReadRun(text), ib::Exception) << text;
}

}  // namespace
