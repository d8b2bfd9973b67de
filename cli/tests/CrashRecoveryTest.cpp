// The real program killed (SIGKILL) at each moment its run has the target's
// schema changed, through the server under one name: recovery, or the next
// run, under another name and with another home folder, puts it back
// exactly. The record of what is pending lives in the target, so no name,
// folder or machine can miss it.
#include <netdb.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "ProgramFixture.h"
#include "SchemaFingerprint.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/sql/Statements.h"

namespace clitest {
namespace {

namespace fs = std::filesystem;

// The ways a user may name one database file through this machine's server.
enum class Name { HostName, Localhost, LocalhostUrl, Loopback, Link, Moved };

std::string hostName() {
    char name[256] = {};
    addrinfo* found = nullptr;
    // A host name this machine cannot resolve falls back to its address.
    if (gethostname(name, sizeof name - 1) != 0 || getaddrinfo(name, nullptr, nullptr, &found) != 0)
        return "127.0.0.1";
    freeaddrinfo(found);
    return name;
}

struct KillCase {
    const char* point;  // where the program stops itself before it is killed
    Name killedAs;
    Name recoveredAs;
    bool recoverAlone;  // put back by --recover, else by the next run
};

const char* NameText(Name name) {
    switch (name) {
        case Name::HostName:
            return "the host name";
        case Name::Localhost:
            return "localhost";
        case Name::LocalhostUrl:
            return "localhost:/";
        case Name::Loopback:
            return "127.0.0.1";
        case Name::Link:
            return "a link";
        case Name::Moved:
            break;
    }
    return "the moved file";
}

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << "killed at " << c.point << " through " << NameText(c.killedAs) << ", put back through "
        << NameText(c.recoveredAs) << (c.recoverAlone ? " by --recover" : " by the next run");
}

// "triggers-off" is TriggersOff.
std::string PointName(const char* point) {
    std::string name;
    bool wordStarts = true;
    for (const char* c = point; *c; ++c) {
        if (*c == '-') {
            wordStarts = true;
            continue;
        }
        name += wordStarts ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
        wordStarts = false;
    }
    return name;
}

// "triggers-off" put back by --recover is TriggersOffThenRecover.
std::string TestName(const testing::TestParamInfo<KillCase>& info) {
    return PointName(info.param.point) + (info.param.recoverAlone ? "ThenRecover" : "ThenRunAgain");
}

// Runs through the server, each with a home folder of its own.
class ServerRun : public ProgramFixture {
protected:
    // The target's file as the server opens it.
    std::string File() const { return Tgt().substr(Tgt().find(':') + 1); }
    // A home folder of its own for each run: nothing is found through it.
    std::vector<std::string> Login(const std::string& home) const {
        return {"ISC_USER=SYSDBA", "ISC_PASSWORD=" + zqtest::SysdbaPassword(),
                "HOME=" + PathIn(home), "XDG_STATE_HOME=" + PathIn(home + "/state")};
    }
};

class KilledRun : public ServerRun, public testing::WithParamInterface<KillCase> {
protected:
    std::string Named(Name name) const {
        switch (name) {
            case Name::HostName:
                return hostName() + ":" + File();
            case Name::Localhost:
                return "localhost:" + File();
            case Name::LocalhostUrl:
                return "localhost:/" + File();
            case Name::Loopback:
                return "127.0.0.1:" + File();
            case Name::Link:
                return "localhost:" + PathIn("other name.fdb");
            case Name::Moved:
                break;
        }
        return "localhost:" + PathIn("moved.fdb");
    }
};

TEST_P(KilledRun, TargetSchemaComesBackExactlyUnderAnyName) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "no server (ZQ_TEST_SERVER=1)";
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
          "UPDATE A SET B_ID = 7 WHERE ID = 2"},
         {}, zqtest::Access::Server);
    fs::create_symlink(File(), PathIn("other name.fdb"));
    const Lines before = zqtest::SchemaFingerprint(*target);
    const KillCase& c = GetParam();
    {
        std::vector<std::string> stopAt = Login("first");
        stopAt.push_back(std::string("ZQ_TEST_STOP_AT=") + c.point);
        ZqpumpProcess run({Src(), Named(c.killedAs), "--commit-every", "1"}, stopAt,
                          ZQPUMP_STOPS_BINARY);
        ASSERT_TRUE(run.WaitUntilStopped()) << run.Wait().err;
        // While it holds the target, no other name reaches it for a run.
        const Name other = c.recoveredAs == Name::Moved ? Name::Loopback : c.recoveredAs;
        const Outcome second = RunZqpump({Src(), Named(other)}, Login("second"));
        EXPECT_EQ(second.exitCode, 1) << second.out << second.err;
        EXPECT_NE(second.err.find("Another run is using the target"), std::string::npos)
            << second.err;
        run.Signal(SIGKILL);
        EXPECT_EQ(run.Wait().exitCode, -1);
    }
    ASSERT_NE(zqtest::SchemaFingerprint(*target), before) << "killed with the schema changed";
    if (c.recoveredAs == Name::Moved) fs::rename(File(), PathIn("moved.fdb"));
    const std::string target = Named(c.recoveredAs);

    const Outcome plan = RunZqpump({"--dry-run", Src(), target}, Login("third"));
    EXPECT_NE(plan.out.find("Schema changes of an earlier run that did not end, recorded in the "
                            "target (table ZQDATAPUMP$PENDING):"),
              std::string::npos)
        << plan.out << plan.err;

    const Outcome after = c.recoverAlone ? RunZqpump({"--recover", target}, Login("third"))
                                         : RunZqpump({Src(), target}, Login("third"));
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
    EXPECT_NE(after.out.find("change(s)"), std::string::npos)
        << "recovery is reported: " << after.out;
    if (c.recoveredAs == Name::Moved) fs::rename(PathIn("moved.fdb"), File());
    EXPECT_EQ(zqtest::SchemaFingerprint(*this->target), before);
    if (!c.recoverAlone) {
        EXPECT_EQ(this->target->rows("SELECT ID, B_ID FROM A ORDER BY ID"),
                  (Lines{"1|<null>", "2|7"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Points, KilledRun,
    testing::Values(KillCase{"triggers-off", Name::HostName, Name::Localhost, true},
                    KillCase{"triggers-off", Name::LocalhostUrl, Name::Loopback, false},
                    KillCase{"keys-dropped", Name::Link, Name::Localhost, true},
                    KillCase{"keys-dropped", Name::Localhost, Name::Moved, false},
                    KillCase{"table-commit", Name::Loopback, Name::Link, true},
                    KillCase{"table-commit", Name::Localhost, Name::HostName, false},
                    KillCase{"restoring", Name::Localhost, Name::LocalhostUrl, true},
                    KillCase{"restoring", Name::HostName, Name::Link, false}),
    TestName);

// Indexes and keys set aside for the copy of a large table, and the
// target's forced writes off: killed while they are off, or half of the
// indexes rebuilt, the next run or a recovery brings every one back as it was.
class KilledBulkLoad : public KilledRun {};

TEST_P(KilledBulkLoad, EveryIndexKeyAndForcedWritesComeBack) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "no server (ZQ_TEST_SERVER=1)";
    Make({"CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY)",
          "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, P_ID INTEGER, N INTEGER, "
          "S VARCHAR(20), CONSTRAINT FK_T_P FOREIGN KEY (P_ID) REFERENCES P USING INDEX T_TO_P)",
          "CREATE INDEX IX_T_N ON T (N)", "CREATE UNIQUE INDEX UQ_T_S ON T (S)",
          "CREATE DESCENDING INDEX IX_T_N_S ON T (N, S)"},
         // Large enough for its indexes to be set aside.
         {"INSERT INTO P VALUES (1)",
          "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 20000) DO BEGIN "
          "INSERT INTO T VALUES (:I, 1, MOD(:I * 7919, 1009), 's' || :I); I = I + 1; END END"},
         {}, zqtest::Access::Server);
    const Lines before = zqtest::SchemaFingerprint(*target);
    const KillCase& c = GetParam();
    {
        std::vector<std::string> stopAt = Login("first");
        stopAt.push_back(std::string("ZQ_TEST_STOP_AT=") + c.point);
        ZqpumpProcess run({Src(), Named(c.killedAs), "--no-forced-writes"}, stopAt,
                          ZQPUMP_STOPS_BINARY);
        ASSERT_TRUE(run.WaitUntilStopped()) << run.Wait().err;
        run.Signal(SIGKILL);
        EXPECT_EQ(run.Wait().exitCode, -1);
    }
    EXPECT_EQ(target->scalar("SELECT MON$FORCED_WRITES FROM MON$DATABASE"), "0");
    if (std::string(c.point) != "forced-writes-off") {
        ASSERT_NE(zqtest::SchemaFingerprint(*target), before) << "killed with the schema changed";
    }
    const std::string target = Named(c.recoveredAs);
    const Outcome after = c.recoverAlone ? RunZqpump({"--recover", target}, Login("second"))
                                         : RunZqpump({Src(), target}, Login("second"));
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
    EXPECT_EQ(zqtest::SchemaFingerprint(*this->target), before);
    EXPECT_EQ(this->target->scalar("SELECT MON$FORCED_WRITES FROM MON$DATABASE"), "1");
    if (!c.recoverAlone) {
        EXPECT_EQ(this->target->count("T"), 20000);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Points, KilledBulkLoad,
    testing::Values(KillCase{"forced-writes-off", Name::Localhost, Name::Loopback, true},
                    KillCase{"indexes-off", Name::Localhost, Name::Loopback, true},
                    KillCase{"indexes-off", Name::Loopback, Name::Localhost, false},
                    KillCase{"rebuilding", Name::Localhost, Name::Loopback, true},
                    KillCase{"rebuilding", Name::Loopback, Name::Localhost, false}),
    TestName);

// --- finishing a run with --resume ---

const std::string kRecord = pump::sql::kRecordTable;
constexpr char kForcedWrites[] = "SELECT MON$FORCED_WRITES FROM MON$DATABASE";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Killed before it recorded its tables and choices, a run had changed no
// row (it empties only after): --resume puts back what it changed of the
// schema and says that nothing is left to copy.
class KilledBeforeItsChoices : public ServerRun, public testing::WithParamInterface<const char*> {};

TEST_P(KilledBeforeItsChoices, ResumePutsItsChangesBackAndCopiesNothing) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "no server (ZQ_TEST_SERVER=1)";
    Make({"CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY)",
          "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, P_ID INTEGER, N INTEGER, "
          "CONSTRAINT FK_T_P FOREIGN KEY (P_ID) REFERENCES P USING INDEX T_TO_P)",
          "CREATE INDEX IX_T_N ON T (N)", "CREATE TRIGGER T_ON FOR T BEFORE INSERT AS BEGIN END"},
         // Large enough for its indexes and key to be set aside.
         {"INSERT INTO P VALUES (1)",
          "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 20000) DO BEGIN "
          "INSERT INTO T VALUES (:I, 1, MOD(:I, 7)); I = I + 1; END END"},
         {"INSERT INTO P VALUES (2)", "INSERT INTO T VALUES (-1, 2, 0)"}, zqtest::Access::Server);
    const Lines before = zqtest::SchemaFingerprint(*target);
    {
        std::vector<std::string> stopAt = Login("first");
        stopAt.push_back(std::string("ZQ_TEST_STOP_AT=") + GetParam());
        ZqpumpProcess run({Src(), Tgt(), "--no-forced-writes"}, stopAt, ZQPUMP_STOPS_BINARY);
        ASSERT_TRUE(run.WaitUntilStopped()) << run.Wait().err;
        run.Signal(SIGKILL);
        EXPECT_EQ(run.Wait().exitCode, -1);
    }
    ASSERT_EQ(target->scalar(kForcedWrites), "0");

    const Outcome resumed = RunZqpump({"--resume", Src(), Tgt()}, Login("second"));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    EXPECT_TRUE(contains(resumed.out, "nothing is left to copy")) << resumed.out;
    EXPECT_EQ(zqtest::SchemaFingerprint(*target), before);
    EXPECT_EQ(target->scalar(kForcedWrites), "1");
    EXPECT_EQ(target->rows("SELECT ID, P_ID FROM T"), (Lines{"-1|2"}));
    EXPECT_EQ(target->rows("SELECT ID FROM P"), (Lines{"2"}));

    const Outcome again = RunZqpump({"--resume", Src(), Tgt()}, Login("second"));
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_TRUE(contains(again.err, "holds no unfinished run")) << again.err;
}

INSTANTIATE_TEST_SUITE_P(Points, KilledBeforeItsChoices,
                         testing::Values("forced-writes-off", "triggers-off", "keys-dropped",
                                         "indexes-off"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return PointName(info.param);
                         });

// A recorded choice that zqpump's command line refuses is refused by
// --resume before anything changes: what the killed run left stays pending,
// and the run is finished once its choices are right again.
TEST_F(ServerRun, AResumeRefusesARecordedChoiceTheCommandLineRefusesBeforeAnyChange) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "no server (ZQ_TEST_SERVER=1)";
    Make({"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
          "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER REFERENCES A)",
          "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B",
          "CREATE TRIGGER A_ON FOR A BEFORE INSERT AS BEGIN END"},
         {"INSERT INTO A VALUES (1, NULL)", "INSERT INTO A VALUES (2, NULL)",
          "INSERT INTO B VALUES (7, 1)", "UPDATE A SET B_ID = 7 WHERE ID = 2"},
         {}, zqtest::Access::Server);
    const Lines before = zqtest::SchemaFingerprint(*target);
    {
        std::vector<std::string> stopAt = Login("first");
        stopAt.push_back("ZQ_TEST_STOP_AT=table-commit");
        ZqpumpProcess run({Src(), Tgt(), "--commit-every", "1"}, stopAt, ZQPUMP_STOPS_BINARY);
        ASSERT_TRUE(run.WaitUntilStopped()) << run.Wait().err;
        run.Signal(SIGKILL);
        EXPECT_EQ(run.Wait().exitCode, -1);
    }
    const Lines killed = zqtest::SchemaFingerprint(*target);
    ASSERT_NE(killed, before) << "killed with the schema changed";
    const std::string row = " WHERE KIND = 'RUN CHOICES'";
    const std::string choices = target->scalar("SELECT CHECK_SOURCE FROM " + kRecord + row);
    ASSERT_TRUE(contains(choices, "parallel=1\n")) << choices;

    struct Case {
        const char* line;  // recorded after the run's own, so it wins
        const char* message;
    };
    const Case cases[] = {
        {"replacement-char=ab", "invalid --replacement-char 'ab': expected one character"},
        {"parallel=-5", "invalid --parallel '-5': expected a whole number from 1 to"},
        {"commit-every=-1", "invalid --commit-every '-1'"},
        {"lock-timeout=-7", "invalid --lock-timeout '-7'"},
        {"transfer=9", "a line this version does not read: transfer=9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        target->exec("UPDATE " + kRecord + " SET CHECK_SOURCE = CHECK_SOURCE || '" + c.line +
                     "' || ASCII_CHAR(10)" + row);
        const Outcome r = RunZqpump({"--resume", Src(), Tgt()}, Login("second"));
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_TRUE(contains(r.err, "Nothing was changed.")) << r.err;
        EXPECT_EQ(zqtest::SchemaFingerprint(*target), killed);
        target->exec("UPDATE " + kRecord + " SET CHECK_SOURCE = '" + choices + "'" + row);
    }
    const Outcome finished = RunZqpump({"--resume", Src(), Tgt()}, Login("second"));
    EXPECT_EQ(finished.exitCode, 0) << finished.out << finished.err;
    EXPECT_EQ(zqtest::SchemaFingerprint(*target), before);
    EXPECT_EQ(target->rows("SELECT ID, B_ID FROM A ORDER BY ID"), (Lines{"1|<null>", "2|7"}));
}

// A run the engine's checks refuse puts back first what a killed run left
// pending: its refusal names that, never "Nothing was changed". Refused again,
// with nothing left pending, nothing was changed, and it says so.
TEST_F(ServerRun, ARefusalAfterPuttingBackWhatAKilledRunLeftSaysWhatWasPutBack) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "no server (ZQ_TEST_SERVER=1)";
    Make({"CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY)",
          "CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, P_ID INTEGER REFERENCES P)",
          "CREATE TRIGGER T_ON FOR P BEFORE INSERT AS BEGIN END"},
         {"INSERT INTO P VALUES (1)"}, {"INSERT INTO P VALUES (2)", "INSERT INTO C VALUES (9, 2)"},
         zqtest::Access::Server);
    const std::string inactive =
        "SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'T_ON'";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{Src(), Tgt(), "--source-charset", "WIN9999"}, "has no character set named WIN9999. "},
        // Refused after the recovery: C's row refers to a row of P.
        {{Src(), Tgt(), "P"},
         "Choose those tables too, empty them first, or do not empty the "
         "target tables. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        {
            std::vector<std::string> stopAt = Login("first");
            stopAt.push_back("ZQ_TEST_STOP_AT=triggers-off");
            ZqpumpProcess run({Src(), Tgt()}, stopAt, ZQPUMP_STOPS_BINARY);
            ASSERT_TRUE(run.WaitUntilStopped()) << run.Wait().err;
            run.Signal(SIGKILL);
            EXPECT_EQ(run.Wait().exitCode, -1);
        }
        ASSERT_EQ(target->scalar(inactive), "1");

        const Outcome refused = RunZqpump(c.args, Login("second"));
        EXPECT_EQ(refused.exitCode, 2) << refused.out << refused.err;
        EXPECT_TRUE(contains(refused.err,
                             std::string(c.message) +
                                 "The schema changes an earlier run left pending were put back (1: "
                                 "switch trigger T_ON back on); nothing else was changed.\n"))
            << refused.err;
        EXPECT_FALSE(contains(refused.err, "Nothing was changed")) << refused.err;
        EXPECT_EQ(target->scalar(inactive), "0");

        const Outcome again = RunZqpump(c.args, Login("second"));
        EXPECT_EQ(again.exitCode, 2) << again.out << again.err;
        EXPECT_TRUE(contains(again.err, std::string(c.message) + "Nothing was changed.\n"))
            << again.err;
        EXPECT_FALSE(contains(again.err, "put back")) << again.err;
    }
    EXPECT_EQ(target->rows("SELECT ID FROM P"), (Lines{"2"}));
    EXPECT_EQ(target->rows("SELECT ID, P_ID FROM C"), (Lines{"9|2"}));
}

// Tables at once, stopped while the large table L is complete and the table
// C it refers to is not: the stop brings L's key to C back, C holding the
// rows L's refer to. --resume keeps L, so its key must go while C is
// emptied and copied again, and come back after.
TEST_F(ServerRun, AResumeSetsAsideTheKeysOfCompleteTablesToTablesItCopiesAgain) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "no server (ZQ_TEST_SERVER=1)";
    Make({"CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, N VARCHAR(20))",
          "CREATE TABLE L (ID INTEGER NOT NULL PRIMARY KEY, C_ID INTEGER, "
          "CONSTRAINT FK_L_C FOREIGN KEY (C_ID) REFERENCES C)"},
         {"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1500) DO BEGIN "
          "INSERT INTO C VALUES (:I, 'c' || :I); I = I + 1; END END",
          // Large enough for its key to C to be set aside: it does not wait for C.
          "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 20000) DO BEGIN "
          "INSERT INTO L VALUES (:I, 1 + MOD(:I, 100)); I = I + 1; END END"},
         {}, zqtest::Access::Server);
    const Lines before = zqtest::SchemaFingerprint(*target);
    const std::string done =
        "SELECT COUNT(*) FROM " + kRecord + " WHERE KIND = 'TABLE DONE' AND OBJECT_NAME = ";
    {
        std::vector<std::string> stopAt = Login("first");
        stopAt.push_back("ZQ_TEST_STOP_AT=indexes-off");
        ZqpumpProcess run(
            {Src(), Tgt(), "--parallel", "3", "--transfer", "blocks", "--lock-timeout", "50"},
            stopAt, ZQPUMP_STOPS_BINARY);
        ASSERT_TRUE(run.WaitUntilStopped()) << run.Wait().err;
        // C's last row waits for this row of the same key, which the
        // emptying does not see: C's first 1000 rows are committed by then,
        // and L is copied meanwhile.
        ib::TIBDatabase other;
        target->configure(other);
        other.Open();
        ib::TIBTransaction holding(&other);
        ib::TIBSQL insert(&other);
        insert.SetTransaction(&holding);
        holding.StartTransaction();
        insert.SQL.SetText("INSERT INTO C VALUES (1500, 'held')");
        insert.ExecQuery();
        run.Signal(SIGCONT);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
        while (target->scalar(done + "'L'") != "1" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(target->scalar(done + "'L'"), "1") << run.OutSoFar();
        EXPECT_EQ(target->scalar(done + "'C'"), "0");
        // The stop cancels C's copy, then re-creates L's key, which waits
        // for this transaction: it ends once the key's statement is said.
        run.Signal(SIGINT);
        while (!contains(run.OutSoFar(), "ALTER TABLE L ADD CONSTRAINT FK_L_C") &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        insert.FreeHandle();
        holding.Rollback();
        other.Close();
        const Outcome stopped = run.Wait();
        EXPECT_EQ(stopped.exitCode, 1) << stopped.out << stopped.err;
    }
    ASSERT_EQ(zqtest::SchemaFingerprint(*target), before) << "the stop brought L's key back";
    ASSERT_GE(target->count("C"), 1000);

    const Outcome resumed = RunZqpump({"--resume", Src(), Tgt()}, Login("second"));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    EXPECT_TRUE(contains(resumed.out, "1 of 2 tables are complete and stay")) << resumed.out;
    EXPECT_EQ(target->count("C"), 1500);
    EXPECT_EQ(target->count("L"), 20000);
    EXPECT_EQ(zqtest::SchemaFingerprint(*target), before);
}

}  // namespace
}  // namespace clitest
