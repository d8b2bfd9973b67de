// The real program killed (SIGKILL) at each moment its run has the target's
// schema changed: recovery, or the next run, puts it back exactly.
#include <csignal>

#include "ProgramFixture.h"
#include "SchemaFingerprint.h"

namespace clitest {
namespace {

struct KillCase {
    const char* point;  // where the program stops itself before it is killed
    bool recoverAlone;  // put back by --recover, else by the next run
};

class KilledRun : public ProgramFixture, public testing::WithParamInterface<KillCase> {};

TEST_P(KilledRun, TargetSchemaComesBackExactly) {
    Make({"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
          "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER REFERENCES A, "
          "PARENT_ID INTEGER REFERENCES B)",
          "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B USING INDEX A_TO_B",
          "CREATE TRIGGER A_ON FOR A BEFORE INSERT AS BEGIN END",
          "CREATE TRIGGER B_USER_OFF FOR B INACTIVE BEFORE INSERT AS BEGIN END"},
         // A's first row refers to no B row: a run killed after it holds
         // rows that every key allows.
         {"INSERT INTO A VALUES (1, NULL)", "INSERT INTO A VALUES (2, NULL)",
          "INSERT INTO B VALUES (7, 1, NULL)", "INSERT INTO B VALUES (8, 2, 7)",
          "UPDATE A SET B_ID = 7 WHERE ID = 2"});
    const Lines before = zqtest::SchemaFingerprint(*target);
    const std::vector<std::string> environment = {"XDG_STATE_HOME=" + PathIn("state")};
    const KillCase& c = GetParam();
    {
        std::vector<std::string> stopAt = environment;
        stopAt.push_back(std::string("ZQ_TEST_STOP_AT=") + c.point);
        ZqpumpProcess run({Src(), Tgt(), "--commit-every", "1"}, stopAt, ZQPUMP_STOPS_BINARY);
        ASSERT_TRUE(run.WaitUntilStopped()) << run.Wait().err;
        run.Signal(SIGKILL);
        EXPECT_EQ(run.Wait().exitCode, -1);
    }
    ASSERT_NE(zqtest::SchemaFingerprint(*target), before) << "killed with the schema changed";
    const Outcome plan = RunZqpump({"--dry-run", Src(), Tgt()}, environment);
    EXPECT_NE(plan.out.find("Schema journal of an earlier run that did not end: "),
              std::string::npos)
        << plan.out;

    const Outcome after = c.recoverAlone ? RunZqpump({"--recover", Tgt()}, environment)
                                         : RunZqpump({Src(), Tgt()}, environment);
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
    EXPECT_NE(after.out.find("change(s)"), std::string::npos)
        << "recovery is reported: " << after.out;
    EXPECT_EQ(zqtest::SchemaFingerprint(*target), before);
    if (!c.recoverAlone) {
        EXPECT_EQ(target->rows("SELECT ID, B_ID FROM A ORDER BY ID"), (Lines{"1|<null>", "2|7"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Points, KilledRun,
    testing::Values(KillCase{"triggers-off", true}, KillCase{"triggers-off", false},
                    KillCase{"keys-dropped", true}, KillCase{"keys-dropped", false},
                    KillCase{"table-commit", true}, KillCase{"table-commit", false},
                    KillCase{"restoring", true}, KillCase{"restoring", false}),
    [](const testing::TestParamInfo<KillCase>& info) {
        std::string name = info.param.point;
        std::erase(name, '-');
        return name + (info.param.recoverAlone ? "ThenRecover" : "ThenRunAgain");
    });

}  // namespace
}  // namespace clitest
