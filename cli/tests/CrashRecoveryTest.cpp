// The real program killed (SIGKILL) at each moment its run has the target's
// schema changed, through the server under one name: recovery, or the next
// run, under another name and with another home folder, puts it back
// exactly. The record of what is pending lives in the target, so no name,
// folder or machine can miss it.
#include <netdb.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <filesystem>

#include "ProgramFixture.h"
#include "SchemaFingerprint.h"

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

// "triggers-off" put back by --recover is TriggersOffThenRecover.
std::string TestName(const testing::TestParamInfo<KillCase>& info) {
    std::string name;
    bool wordStarts = true;
    for (const char* c = info.param.point; *c; ++c) {
        if (*c == '-') {
            wordStarts = true;
            continue;
        }
        name += wordStarts ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
        wordStarts = false;
    }
    return name + (info.param.recoverAlone ? "ThenRecover" : "ThenRunAgain");
}

class KilledRun : public ProgramFixture, public testing::WithParamInterface<KillCase> {
protected:
    // The target's file as the server opens it.
    std::string File() const { return Tgt().substr(Tgt().find(':') + 1); }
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
    // A home folder of its own for each run: nothing is found through it.
    std::vector<std::string> Login(const std::string& home) const {
        return {"ISC_USER=SYSDBA", "ISC_PASSWORD=" + zqtest::SysdbaPassword(),
                "HOME=" + PathIn(home), "XDG_STATE_HOME=" + PathIn(home + "/state")};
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

}  // namespace
}  // namespace clitest
