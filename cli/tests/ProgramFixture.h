#pragma once
// A source and a target database for runs of the real program, and what a
// test needs to look at them before and after.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestDatabase.h"
#include "ZqpumpProcess.h"

namespace clitest {

using Lines = std::vector<std::string>;

class ProgramFixture : public testing::Test {
protected:
    // Both databases get `schema`; then `sourceOnly` runs on the source and
    // `targetOnly` on the target.
    void Make(const Lines& schema, const Lines& sourceOnly = {}, const Lines& targetOnly = {},
              zqtest::Access access = zqtest::Access::Embedded);
    const std::string& Src() const { return source->name(); }
    const std::string& Tgt() const { return target->name(); }
    std::string PathIn(const std::string& file) const { return (dir.path() / file).string(); }
    // Writes `text` to a file of the test folder and gives its path.
    std::string WriteFile(const std::string& file, const std::string& text) const;

    zqtest::TempDir dir;
    std::unique_ptr<zqtest::TestDatabase> source, target;
};

// Every user table's rows, every constraint and every trigger's state: what
// must stay the same when nothing may change.
Lines Snapshot(const zqtest::TestDatabase& db);

// Standard output split into the status lines and the summary line.
struct Report {
    std::string status;   // everything before the summary
    std::string summary;  // "Summary: ..." without its rate, which varies
};
Report SplitSummary(const std::string& out);

}  // namespace clitest
