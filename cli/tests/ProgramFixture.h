#pragma once
// A source and a target database for runs of the real program, and what a
// test needs to look at them before and after.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DatabasePair.h"
#include "SchemaFingerprint.h"
#include "ZqpumpProcess.h"

namespace clitest {

using Lines = std::vector<std::string>;
using zqtest::Snapshot;

class ProgramFixture : public testing::Test, public zqtest::DatabasePair {
protected:
    const std::string& Src() const { return source->name(); }
    const std::string& Tgt() const { return target->name(); }
    // Writes `text` to a file of the test folder and gives its path.
    std::string WriteFile(const std::string& file, const std::string& text) const;
};

// Standard output split into the status lines and the summary line.
struct Report {
    std::string status;   // everything before the summary
    std::string summary;  // "Summary: ..." without its rate, which varies
};
Report SplitSummary(const std::string& out);

}  // namespace clitest
