// A run's hold on its databases: another run that writes what it reads, or
// reads what it writes, is found and named; runs that start at one moment
// find each other; a run without marks (an earlier version) is found by its
// run lock; a hold gone leaves nothing to find.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "DatabasePair.h"
#include "pump/safety/RunHold.h"
#include "pump/safety/TargetRecord.h"

namespace pumptest {
namespace {

using namespace pump;

class RunHold : public testing::Test, public zqtest::DatabasePair {
protected:
    void SetUp() override {
        const std::vector<std::string> schema{"CREATE TABLE T (ID INTEGER)"};
        Make(schema);
        third = std::make_unique<zqtest::TestDatabase>(dir, "z.fdb", schema);
        source->configure(x);
        target->configure(y);
        third->configure(z);
    }
    std::unique_ptr<zqtest::TestDatabase> third;
    ib::TIBDatabase x, y, z;  // the names of three databases, never opened
};

TEST_F(RunHold, ARunThatCrossesAnotherIsNamed) {
    std::optional<TRunHold> first(std::in_place, x, y);  // X copied into Y
    ASSERT_EQ(first->OtherRun(), "");
    struct TCase {
        ib::TIBDatabase *from, *to;
        std::string refusal;
    };
    const std::string target = "Another run is reading the target " + x.DatabaseName +
                               ", which this run would write (connection ";
    const std::string source = "Another run is writing the source " + y.DatabaseName +
                               ", which this run would read (connection ";
    const TCase cases[] = {
        {&y, &x, target},
        {&y, &z, source},
        {&z, &x, target},
        {&x, &z, ""},  // both read X: nothing crosses
    };
    for (const TCase& c : cases) {
        TRunHold second(*c.from, *c.to);
        const std::string refusal = second.OtherRun();
        EXPECT_TRUE(c.refusal.empty() ? refusal.empty() : refusal.starts_with(c.refusal))
            << refusal;
        // The first, looking again, sees the second where they cross.
        EXPECT_EQ(first->OtherRun().empty(), c.refusal.empty()) << refusal;
    }
    // Gone with its hold: nothing is left to find.
    first.reset();
    EXPECT_EQ(TRunHold(y, x).OtherRun(), "");
}

TEST_F(RunHold, RunsThatStartAtOneMomentRefuseEachOther) {
    // Both marked before either looks.
    TRunHold one(x, y), other(y, x);
    EXPECT_FALSE(one.OtherRun().empty());
    EXPECT_FALSE(other.OtherRun().empty());
}

TEST_F(RunHold, ARunLockInTheSourceIsFoundWithoutAMark) {
    // A run that marks nothing (an earlier version) holds Y's run lock.
    std::optional<TTargetRecord> lock(std::in_place, y);
    EXPECT_EQ(TRunHold(y, z).OtherRun(),
              "Another run is writing the source " + y.DatabaseName +
                  ", which this run would read (it holds the run lock in that database). Start "
                  "this run when the other one has ended.");
    lock.reset();
    // The record's table stays, empty of runs.
    EXPECT_EQ(TRunHold(y, z).OtherRun(), "");
    // A source without the record is held by no run.
    EXPECT_EQ(TRunHold(z, x).OtherRun(), "");
}

}  // namespace
}  // namespace pumptest
