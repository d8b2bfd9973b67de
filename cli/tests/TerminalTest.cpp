// What only a terminal or a signal shows: the password prompt, the progress
// line, and a run stopped from outside.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <regex>

#include "ProgramFixture.h"
#include "RunWithin.h"

namespace clitest {
namespace {

using Clock = std::chrono::steady_clock;

// The program on a new pseudo-terminal: stdin, stdout and stderr are the
// terminal, as for a person at a console.
class OnTerminal {
public:
    explicit OnTerminal(const std::vector<std::string>& args)
        : argv_{ZQPUMP_BINARY}, env_(ChildEnvironment({})) {
        argv_.insert(argv_.end(), args.begin(), args.end());
        // Built before the fork: the child of a threaded process may only exec.
        std::vector<char*> argp, envp;
        for (auto& s : argv_) argp.push_back(s.data());
        for (auto& s : env_) envp.push_back(s.data());
        argp.push_back(nullptr);
        envp.push_back(nullptr);
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            execve(argp[0], argp.data(), envp.data());
            _exit(127);
        }
    }
    ~OnTerminal() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;

    // Reads what the terminal shows until `text` has appeared (or the end).
    bool ReadUntil(const std::string& text) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (screen_.find(text) == std::string::npos) {
            if (Clock::now() > deadline || !readSome()) return false;
        }
        return true;
    }
    void Type(const std::string& text) {
        ASSERT_EQ(write(master_, text.data(), text.size()), ssize_t(text.size()));
    }
    int Wait() {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline && readSome()) {
        }
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "zqpump did not end within 30 s";
            kill(pid_, SIGKILL);
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Screen() const { return screen_; }

private:
    bool readSome() {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) return true;
        char buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;  // EIO: the program has ended
        screen_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    std::vector<std::string> argv_, env_;
    int master_ = -1;
    pid_t pid_ = -1;
    std::string screen_;
};

class Terminal : public ProgramFixture {};

const Lines kTable = {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)"};

TEST_F(Terminal, PromptsWithEchoOffAndShowsProgress) {
    Make(kTable, {"INSERT INTO T VALUES (1)", "INSERT INTO T VALUES (2)"});
    OnTerminal terminal({"-u", "SYSDBA", Src(), Tgt()});
    ASSERT_TRUE(terminal.ReadUntil("Password for SYSDBA: ")) << terminal.Screen();
    terminal.Type("Tty-Pw-4242\n");
    EXPECT_EQ(terminal.Wait(), 0) << terminal.Screen();
    EXPECT_EQ(terminal.Screen().find("Tty-Pw-4242"), std::string::npos) << terminal.Screen();
    EXPECT_NE(terminal.Screen().find("\rT  100%  "), std::string::npos) << terminal.Screen();
    EXPECT_NE(terminal.Screen().find("Table T"), std::string::npos);
    EXPECT_NE(terminal.Screen().find("Summary: 1 table copied"), std::string::npos);
    EXPECT_EQ(target->count("T"), 2);

    // Ctrl-C at the prompt: nothing has started, and the status is the
    // documented one for that, not the shell's 128 + signal.
    OnTerminal interrupted({"-u", "SYSDBA", Src(), Tgt()});
    ASSERT_TRUE(interrupted.ReadUntil("Password for SYSDBA: ")) << interrupted.Screen();
    interrupted.Type("\x03");
    EXPECT_EQ(interrupted.Wait(), 1) << interrupted.Screen();
}

// With tables at once, the progress line names every table being copied.
TEST_F(Terminal, TablesAtOnceShareTheProgressLine) {
    const auto rows = [](const std::string& table) {
        return "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 20000) DO BEGIN INSERT "
               "INTO " +
               table + " VALUES (:I); I = I + 1; END END";
    };
    Make({"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY)",
          "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY)"},
         {rows("A"), rows("B")});
    OnTerminal terminal({Src(), Tgt(), "--parallel", "2", "--transfer", "rows"});
    EXPECT_EQ(terminal.Wait(), 0) << terminal.Screen();
    const std::regex both("\\r(A  \\d+%   B|B  \\d+%   A)  \\d+%");
    EXPECT_TRUE(std::regex_search(terminal.Screen(), both)) << terminal.Screen();
    EXPECT_EQ(target->count("A"), 20000);
}

// A run stopped by a signal still puts the target's trigger and cyclic keys
// back and undoes its uncommitted rows.
TEST_F(Terminal, ASignalStopsTheRunAndTheTargetIsPutBack) {
    Make({"CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY, PEER_ID INTEGER)",
          "CREATE TABLE PEER (ID INTEGER NOT NULL PRIMARY KEY, BIG_ID INTEGER, "
          "CONSTRAINT FK_PEER_BIG FOREIGN KEY (BIG_ID) REFERENCES BIG (ID))",
          "ALTER TABLE BIG ADD CONSTRAINT FK_BIG_PEER FOREIGN KEY (PEER_ID) REFERENCES PEER (ID)"},
         {"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 300000) DO BEGIN "
          "INSERT INTO BIG (ID) VALUES (:I); I = I + 1; END END"},
         {"CREATE TRIGGER BIG_BI FOR BIG BEFORE INSERT AS BEGIN END"});
    const Lines before = Snapshot(*target);

    ZqpumpProcess run({Src(), Tgt(), "BIG", "--commit-every", "0"});
    zqtest::PollUntil([&] { return run.OutSoFar().find("Table BIG") != std::string::npos; },
                      std::chrono::seconds(30));
    run.Signal(SIGTERM);
    Outcome r = run.Wait();

    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(
        r.err.find("zqpump: interrupted by Terminated; work since the last commit was undone"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("ALTER TRIGGER BIG_BI ACTIVE"), std::string::npos) << r.out;
    EXPECT_EQ(Snapshot(*target), before);
}

// A second signal while the first is being handled ends the program at once,
// with status 1 rather than by the signal, leaving the target to its record.
TEST_F(Terminal, ASecondSignalEndsTheProgramAtOnceWithStatusOne) {
    Make(kTable, {"INSERT INTO T VALUES (1)"},
         {"CREATE TRIGGER T_BI FOR T BEFORE INSERT AS BEGIN END"});
    const Lines before = zqtest::SchemaFingerprint(*target);
    const std::vector<std::string> environment = {"XDG_STATE_HOME=" + PathIn("state")};
    {
        std::vector<std::string> stopAt = environment;
        stopAt.push_back("ZQ_TEST_STOP_AT=triggers-off");
        ZqpumpProcess run({Src(), Tgt()}, stopAt, ZQPUMP_STOPS_BINARY);
        ASSERT_TRUE(run.WaitUntilStopped()) << run.Wait().err;
        // Both are pending when it goes on: neither is handled before the other arrives.
        run.Signal(SIGINT);
        run.Signal(SIGTERM);
        run.Signal(SIGCONT);
        const Outcome r = run.Wait();
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        // The first is said at once, the second ends the program.
        EXPECT_NE(r.err.find("Stopping\u2026 (press Ctrl-C again to end at once)\n"
                             "zqpump: second signal: stopped at once; the next run or --recover "
                             "puts the target's schema back.\n"),
                  std::string::npos)
            << r.err;
    }
    ASSERT_NE(zqtest::SchemaFingerprint(*target), before) << "the target was put back first";
    const Outcome recovered = RunZqpump({"--recover", Tgt()}, environment);
    EXPECT_EQ(recovered.exitCode, 0) << recovered.out << recovered.err;
    EXPECT_EQ(zqtest::SchemaFingerprint(*target), before);
}

// A stop during --verify ends the verification as a stop: said at once,
// the copy named complete, exit status 1; the copied rows stand.
TEST_F(Terminal, ASignalDuringTheVerificationStopsItAndTheCopyStands) {
    Make(kTable, {"INSERT INTO T VALUES (1)", "INSERT INTO T VALUES (2)"});
    ZqpumpProcess run({Src(), Tgt(), "--verify"}, {"ZQ_TEST_STOP_AT=verifying"},
                      ZQPUMP_STOPS_BINARY);
    ASSERT_TRUE(run.WaitUntilStopped()) << run.Wait().err;
    run.Signal(SIGINT);
    run.Signal(SIGCONT);
    const Outcome r = run.Wait();

    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Stopping\u2026 (press Ctrl-C again to end at once)\n"
                         "zqpump: interrupted by Interrupt. The copy is complete and committed; "
                         "the verification was stopped before it ended.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("the verification failed"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Verify T"), std::string::npos) << r.out;
    EXPECT_EQ(target->count("T"), 2);
}

// A stop while a table's indexes are rebuilt after its copy: the builds not
// begun stay off, pending in the target's record and named; the run ends as
// stopped, and --recover brings them back.
TEST_F(Terminal, ASignalDuringTheRebuildLeavesTheRestPendingForRecovery) {
    Make({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER, S VARCHAR(20))",
          "CREATE INDEX IX_T_N ON T (N)", "CREATE INDEX IX_T_S ON T (S)",
          "CREATE DESCENDING INDEX IX_T_N_S ON T (N, S)", "CREATE INDEX IX_T_S_N ON T (S, N)"},
         // Large enough for its indexes to be set aside.
         {"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 20000) DO BEGIN "
          "INSERT INTO T VALUES (:I, MOD(:I * 7919, 1009), 's' || :I); I = I + 1; END END"});
    const Lines before = zqtest::SchemaFingerprint(*target);
    const std::vector<std::string> environment = {"XDG_STATE_HOME=" + PathIn("state")};
    Outcome r;
    {
        std::vector<std::string> stopAt = environment;
        stopAt.push_back("ZQ_TEST_STOP_AT=rebuilding");
        ZqpumpProcess run({Src(), Tgt()}, stopAt, ZQPUMP_STOPS_BINARY);
        ASSERT_TRUE(run.WaitUntilStopped()) << run.Wait().err;
        run.Signal(SIGINT);
        run.Signal(SIGCONT);
        r = run.Wait();
    }
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Stopping\u2026"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zqpump: interrupted by Interrupt; work since the last commit was undone"
                         "\nIndexes not rebuilt:"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Summary: "), std::string::npos) << r.out;
    EXPECT_EQ(target->count("T"), 20000);
    // What is off is exactly what the record holds and the message names.
    const Lines off = target->rows(
        "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$RELATION_NAME = 'T' AND "
        "RDB$INDEX_INACTIVE = 1 ORDER BY 1");
    ASSERT_FALSE(off.empty()) << r.err;
    EXPECT_EQ(target->rows("SELECT TRIM(OBJECT_NAME) FROM ZQDATAPUMP$PENDING WHERE KIND = "
                           "'INDEX OFF' ORDER BY 1"),
              off);
    for (const std::string& index : off) EXPECT_NE(r.err.find(index), std::string::npos) << r.err;

    const Outcome recovered = RunZqpump({"--recover", Tgt()}, environment);
    EXPECT_EQ(recovered.exitCode, 0) << recovered.out << recovered.err;
    EXPECT_EQ(zqtest::SchemaFingerprint(*target), before);
}

}  // namespace
}  // namespace clitest
