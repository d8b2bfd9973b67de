// Verify after a copy: a faithful copy reads identical; each kind of change
// in the target reads as different, named by its first key where the table
// has one.
#include "PumpFixture.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;

class Verify : public PumpFixture, public testing::WithParamInterface<zqtest::Access> {};

struct Change {
    const char* what;
    const char* targetStatement;  // run on the target after the copy; empty: none
    const char* differingTable;   // empty: both identical
    const char* firstDifference;
    long long targetRows;  // of the differing table
};

const Change kChanges[] = {
    {"faithful copy", "", "", "", 0},
    {"changed value", "UPDATE T SET X = 99 WHERE ID = 2", "T", "ID=2", 4},
    {"missing row", "DELETE FROM T WHERE ID = 3", "T", "ID=3", 3},
    {"extra row", "INSERT INTO T (ID) VALUES (5)", "T", "ID=5", 5},
    {"changed blob", "UPDATE T SET B = 'blob-1!' WHERE ID = 1", "T", "ID=1", 4},
    {"NULL turned into an empty string", "UPDATE T SET S = '' WHERE ID = 4", "T", "ID=4", 4},
    {"NULL blob turned into an empty one", "UPDATE T SET B = '' WHERE ID = 4", "T", "ID=4", 4},
    {"values swapped between columns", "UPDATE T SET S = 'b2', X = 2 WHERE ID = 2", "T", "ID=2", 4},
    {"no primary key", "UPDATE U SET V = 7 WHERE V = 2", "U", "", 2},
};

TEST_P(Verify, NamesEachChangeInTheTargetAndNothingElse) {
    if (GetParam() == zqtest::Access::Server && !zqtest::ServerConfigured())
        GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(20), X VARCHAR(10), "
          "B BLOB SUB_TYPE 0)",
          "CREATE TABLE U (V INTEGER)"},
         {"INSERT INTO T VALUES (1, 'a', '10', 'blob-1')",
          "INSERT INTO T VALUES (2, '2', 'b2', NULL)",
          "INSERT INTO T VALUES (3, 'c', NULL, 'blob-3')",
          "INSERT INTO T VALUES (4, NULL, '', NULL)", "INSERT INTO U VALUES (1)",
          "INSERT INTO U VALUES (2)"},
         GetParam());
    pump.TableNames() = {"T", "U"};
    pump.SetOptions(CopyOnly());
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        pump.Execute();
        if (*c.targetStatement) target->exec(c.targetStatement);
        const std::vector<TKOVIBDataPumpTableCheck> checks = pump.Verify();
        ASSERT_EQ(checks.size(), 2u);
        for (const auto& check : checks) {
            const bool differs = check.SourceTable == c.differingTable;
            EXPECT_EQ(check.Identical, !differs) << check.SourceTable;
            EXPECT_EQ(check.FirstDifference, differs ? c.firstDifference : "") << check.SourceTable;
            EXPECT_EQ(check.SourceRows, check.SourceTable == "T" ? 4 : 2);
            EXPECT_EQ(check.TargetRows, differs ? c.targetRows : check.SourceRows);
        }
    }
}

// The walk follows the order the server sorts keys in: 9.50 before 10.25,
// though not as text.
class VerifyKeyOrder : public PumpFixture {};

TEST_F(VerifyKeyOrder, NamesTheFirstKeyInTheServersOrder) {
    Make({"CREATE TABLE N (K NUMERIC(9, 2) NOT NULL PRIMARY KEY, V INTEGER)"},
         {"INSERT INTO N VALUES (9.5, 1)", "INSERT INTO N VALUES (10.25, 2)"});
    pump.TableNames() = {"N"};
    pump.SetOptions(CopyOnly());
    pump.Execute();
    target->exec("DELETE FROM N WHERE K = 9.5");
    const auto checks = pump.Verify();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_FALSE(checks[0].Identical);
    EXPECT_EQ(checks[0].FirstDifference, "K=9.50");
}

INSTANTIATE_TEST_SUITE_P(Access, Verify,
                         testing::Values(zqtest::Access::Embedded, zqtest::Access::Server),
                         [](const auto& info) {
                             return info.param == zqtest::Access::Server ? "Server" : "Embedded";
                         });

}  // namespace
}  // namespace pumptest
