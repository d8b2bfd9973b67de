// Two real programs at once through the server: a run that would read a
// database another run writes, or write one another run reads, is refused
// before it changes anything, under any name of the database; and other
// programs' connections to a run's target are named.
#include <unistd.h>

#include <csignal>

#include "ProgramFixture.h"

namespace clitest {
namespace {

// Which database the second run reads and writes while the first copies
// X (the pair's source) into Y (its target); Z is a third database.
enum class Db { X, Y, Z };

struct CrossCase {
    const char* name;
    Db from, to;
    const char* refusal;  // the start of the second run's error
};

void PrintTo(const CrossCase& c, std::ostream* os) {
    *os << c.name;
}

class ServerRuns : public ProgramFixture {
protected:
    void SetUp() override {
        if (!zqtest::ServerConfigured()) GTEST_SKIP() << "no server (ZQ_TEST_SERVER=1)";
    }
    std::vector<std::string> Login() const {
        return {"ISC_USER=SYSDBA", "ISC_PASSWORD=" + zqtest::SysdbaPassword(),
                "HOME=" + PathIn("home"), "XDG_STATE_HOME=" + PathIn("home/state")};
    }
};

class TwoRuns : public ServerRuns, public testing::WithParamInterface<CrossCase> {
protected:
    void SetUp() override {
        ServerRuns::SetUp();
        if (IsSkipped()) return;
        const std::vector<std::string> schema{"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)"};
        Make(schema, {"INSERT INTO T VALUES (1)", "INSERT INTO T VALUES (2)"},
             {"INSERT INTO T VALUES (20)"}, zqtest::Access::Server);
        third =
            std::make_unique<zqtest::TestDatabase>(dir, "z.fdb", schema, zqtest::Access::Server);
        third->exec("INSERT INTO T VALUES (300)");
    }
    // Another name of the same file through the same server.
    static std::string OtherName(const std::string& name) {
        return "127.0.0.1:" + name.substr(name.find(':') + 1);
    }
    std::string Named(Db db) const {
        switch (db) {
            case Db::X:
                return OtherName(Src());
            case Db::Y:
                return OtherName(Tgt());
            case Db::Z:
                break;
        }
        return third->name();
    }
    std::unique_ptr<zqtest::TestDatabase> third;
};

TEST_P(TwoRuns, ASecondRunThatCrossesTheFirstIsRefusedBeforeAnyChange) {
    const CrossCase& c = GetParam();
    std::vector<std::string> stopAt = Login();
    stopAt.push_back("ZQ_TEST_STOP_AT=triggers-off");
    ZqpumpProcess first({Src(), Tgt()}, stopAt, ZQPUMP_STOPS_BINARY);
    ASSERT_TRUE(first.WaitUntilStopped()) << first.Wait().err;

    const Outcome second = RunZqpump({Named(c.from), Named(c.to)}, Login());
    EXPECT_EQ(second.exitCode, 2) << second.out << second.err;
    EXPECT_NE(second.err.find(c.refusal), std::string::npos) << second.err;
    // The other run is named by its connection: the program that holds it.
    EXPECT_NE(second.err.find("zqpump_stops"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("Nothing was changed."), std::string::npos) << second.err;
    EXPECT_EQ(source->rows("SELECT ID FROM T ORDER BY ID"), (Lines{"1", "2"}));
    EXPECT_EQ(third->rows("SELECT ID FROM T ORDER BY ID"), (Lines{"300"}));

    // The first run goes on as if the second had never been.
    first.Signal(SIGCONT);
    const Outcome ended = first.Wait();
    EXPECT_EQ(ended.exitCode, 0) << ended.out << ended.err;
    EXPECT_EQ(target->rows("SELECT ID FROM T ORDER BY ID"), (Lines{"1", "2"}));
}

INSTANTIATE_TEST_SUITE_P(
    WhileXIsCopiedIntoY, TwoRuns,
    testing::Values(
        CrossCase{"YIntoX", Db::Y, Db::X, "Another run is reading the target 127.0.0.1:"},
        CrossCase{"YIntoZ", Db::Y, Db::Z, "Another run is writing the source 127.0.0.1:"},
        CrossCase{"ZIntoX", Db::Z, Db::X, "Another run is reading the target 127.0.0.1:"}),
    [](const testing::TestParamInfo<CrossCase>& info) { return std::string(info.param.name); });

// The test itself is the other program: a connection of its own to the
// target, open before the run starts and through it.
class OtherProgram : public ServerRuns {
protected:
    void Hold() {
        target->configure(connection);
        connection.Open();
    }
    ib::TIBDatabase connection;  // closed before the pair's databases are dropped
    const std::string pid = "process " + std::to_string(getpid());
};

TEST_F(OtherProgram, IsNamedAtTheStartOfTheRun) {
    Make({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)"}, {"INSERT INTO T VALUES (1)"}, {},
         zqtest::Access::Server);
    Hold();
    const Outcome run = RunZqpump({Src(), Tgt()}, Login());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto notice = run.out.find("Other programs are connected to the target " + Tgt());
    ASSERT_NE(notice, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(pid, notice), std::string::npos) << run.out;
}

TEST_F(OtherProgram, IsNamedWhereAUniqueIndexItsRowsBreakStaysInactive) {
    // Large enough for its indexes to be set aside for the copy.
    Make({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(20))",
          "CREATE UNIQUE INDEX UQ_T_S ON T (S)"},
         {"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 20000) DO BEGIN "
          "INSERT INTO T VALUES (:I, 's' || :I); I = I + 1; END END"},
         {}, zqtest::Access::Server);
    Hold();
    std::vector<std::string> stopAt = Login();
    stopAt.push_back("ZQ_TEST_STOP_AT=table-commit");
    ZqpumpProcess run({Src(), Tgt()}, stopAt, ZQPUMP_STOPS_BINARY);
    ASSERT_TRUE(run.WaitUntilStopped()) << run.Wait().err;
    // Written while the index is off: a value the run copied.
    target->exec("INSERT INTO T VALUES (-1, 's5')");
    do run.Signal(SIGCONT);
    while (run.WaitUntilStopped());  // at each later commit
    const Outcome ended = run.Wait();
    EXPECT_NE(ended.exitCode, 0) << ended.out << ended.err;
    const auto left = ended.err.find("index UQ_T_S on T stays inactive");
    ASSERT_NE(left, std::string::npos) << ended.out << ended.err;
    const auto others = ended.err.find(
        "or rows that other programs connected to the target during the run wrote (", left);
    ASSERT_NE(others, std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find(pid, others), std::string::npos) << ended.err;
}

}  // namespace
}  // namespace clitest
