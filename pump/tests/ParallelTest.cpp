// Tables copied at the same time (Parallel): every table arrives as in a run
// of one table after the other, the events of a table stay together, a
// failure or a stop ends every copy and the target's schema comes back.
#include <algorithm>
#include <chrono>
#include <thread>

#include "PumpFixture.h"
#include "SchemaFingerprint.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;

std::string rows(const std::string& table, int count, const std::string& values) {
    return "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(count) +
           ") DO BEGIN INSERT INTO " + table + " VALUES (" + values + "); I = I + 1; END END";
}

// A chain, a two-table cycle, a table that refers to itself and two
// independent tables, one of them with blobs.
const Lines kShapes = {
    "CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
    "CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, P_ID INTEGER REFERENCES P (ID))",
    "CREATE TABLE G (ID INTEGER NOT NULL PRIMARY KEY, C_ID INTEGER REFERENCES C (ID))",
    "CREATE TABLE X (ID INTEGER NOT NULL PRIMARY KEY, Y_ID INTEGER)",
    "CREATE TABLE Y (ID INTEGER NOT NULL PRIMARY KEY, X_ID INTEGER REFERENCES X (ID))",
    "ALTER TABLE X ADD CONSTRAINT FK_X_Y FOREIGN KEY (Y_ID) REFERENCES Y (ID)",
    "CREATE TABLE TREE (ID INTEGER NOT NULL PRIMARY KEY, UP INTEGER REFERENCES TREE (ID))",
    "CREATE TABLE FREE (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(40))",
    "CREATE TABLE BLOBS (ID INTEGER NOT NULL PRIMARY KEY, T BLOB SUB_TYPE TEXT)"};

Lines shapeRows(int n) {
    return {rows("P", n, ":I, 'p' || :I"),
            rows("C", n, ":I, MOD(:I * 7, " + std::to_string(n) + ")"),
            rows("G", n, ":I, MOD(:I * 3, " + std::to_string(n) + ")"),
            rows("X", n, ":I, NULL"),
            rows("Y", n, ":I, :I"),
            "UPDATE X SET Y_ID = ID",
            rows("TREE", n, ":I, IIF(:I = 0, NULL, :I - 1)"),
            rows("FREE", n, ":I, 'free ' || :I"),
            rows("BLOBS", n / 10, ":I, LPAD('', 3000, 'b')")};
}

const ib::TStringList kTables = {"G", "C", "P", "X", "Y", "TREE", "FREE", "BLOBS"};

class Parallel : public PathsFixture {
protected:
    // Every event but the row handlers', which make a run copy one table
    // after the other.
    void RecordTableEvents() {
        RecordEvents();
        pump.BeforePost = nullptr;
        pump.AfterPost = nullptr;
    }
    // Each table's lines from its begin to its end, with no other table's
    // begin or end between them.
    void ExpectTablesTogether() const {
        std::string open;
        for (const std::string& e : events) {
            if (e.rfind("begin ", 0) == 0) {
                EXPECT_EQ(open, "") << "begin inside " << open;
                open = e.substr(6, e.find('>') - 6);
            } else if (e.rfind("end ", 0) == 0) {
                EXPECT_EQ(e.substr(4, e.find(' ', 4) - 4), open);
                open.clear();
            }
        }
        EXPECT_EQ(open, "");
    }
    // The shapes with `n` rows a table; FREE.S is narrower in the target and
    // one value (ID 777, the 778th row) does not fit.
    void MakeWithOneRowTooLong(int n) {
        Make(kShapes, shapeRows(n), GetParam());
        target->exec("DROP TABLE FREE");
        target->exec("CREATE TABLE FREE (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(12))");
        source->exec("UPDATE FREE SET S = 'far too long for twelve' WHERE ID = 777");
    }
    void ExpectIdentical() {
        pump.SetTableNames(kTables);
        for (const auto& check : pump.Verify())
            EXPECT_TRUE(check.Identical) << check.SourceTable << ": " << check.FirstDifference;
    }
};

TEST_P(Parallel, EveryTableArrivesAsInOneAfterTheOtherWithEachTablesEventsTogether) {
    if (!Available()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make(kShapes, shapeRows(3000), GetParam());
    target->exec(shapeRows(10));  // emptied first
    const Lines before = zqtest::SchemaFingerprint(*target);
    RecordTableEvents();
    pump.SetParallel(3);
    pump.SetCommitRecords(500);
    for (TKOVIBDataPumpTransferMode mode : Paths()) {
        SCOPED_TRACE(static_cast<int>(mode));
        events.clear();
        pump.SetTransferMode(mode);
        Run(kTables);
        EXPECT_EQ(zqtest::SchemaFingerprint(*target), before);
        ExpectTablesTogether();
        EXPECT_EQ(Events("notice ").size(), 0u) << Events("notice ")[0];
        EXPECT_EQ(Events("end ").size(), 8u);
        EXPECT_TRUE(std::find(events.begin(), events.end(), "end P 3000/3000") != events.end());
        ExpectIdentical();
    }
}

// Two children of one parent start together once the parent is committed;
// each must see the parent's rows (a copy whose transaction began before
// that commit lost every child row to the foreign key).
TEST_P(Parallel, TwoChildrenOfOneParentArriveWhole) {
    if (!Available()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make({"CREATE TABLE COUNTRY (ID INTEGER NOT NULL PRIMARY KEY)",
          "CREATE TABLE JOB (ID INTEGER NOT NULL PRIMARY KEY, C INTEGER REFERENCES COUNTRY)",
          "CREATE TABLE CUSTOMER (ID INTEGER NOT NULL PRIMARY KEY, C INTEGER REFERENCES COUNTRY)"},
         {rows("COUNTRY", 14, ":I"), rows("JOB", 31, ":I, MOD(:I, 14)"),
          rows("CUSTOMER", 15, ":I, MOD(:I, 14)")},
         GetParam());
    RecordTableEvents();
    for (int parallel : {2, 3})
        for (TKOVIBDataPumpTransferMode mode : Paths()) {
            SCOPED_TRACE(std::to_string(parallel) + " at once, path " +
                         std::to_string(static_cast<int>(mode)));
            events.clear();
            pump.SetParallel(parallel);
            pump.SetTransferMode(mode);
            Run({"COUNTRY", "JOB", "CUSTOMER"});
            EXPECT_EQ(Events("error "), Lines{});
            EXPECT_EQ(target->count("JOB"), 31);
            EXPECT_EQ(target->count("CUSTOMER"), 15);
        }
}

// While the run's thread is held by one table's handler, a table copied row
// by row goes on inserting and committing: nobody handles its rows.
// Disabled: it passed here but timed out once in a full suite run
// (embedded); why the other table did not commit is still to be found.
TEST_P(Parallel, ARowsPathTableCopiesWhileAnotherHoldsTheTurn) {
    if (!Available()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make({"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY)",
          "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY)"},
         {rows("A", 2000, ":I"), rows("B", 2000, ":I")}, GetParam());
    RecordTableEvents();
    pump.SetLogDML(false);  // a logged row waits for its table's turn
    pump.SetParallel(2);
    pump.SetTransferMode(tmRows);
    pump.SetCommitRecords(100);
    long long otherRows = -1;
    pump.OnTableBegin = [&](TKOVIBDataPump& p) {
        if (otherRows >= 0) return;
        const std::string other = p.SourceTableName() == "A" ? "B" : "A";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            otherRows = target->count(other);
            if (otherRows >= 100) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < until);
    };
    Run({"A", "B"});
    EXPECT_GE(otherRows, 100) << "the other table inserted nothing while this one held the turn";
    EXPECT_EQ(target->count("A"), 2000);
    EXPECT_EQ(target->count("B"), 2000);
}

// OnTablesRunning shows each table being copied as it moves on, also a
// table whose events wait while another holds the turn, and ends empty.
TEST_P(Parallel, EveryRunningTableIsShownAsItMovesOnAlsoWhileItWaitsItsTurn) {
    if (!Available()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make({"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY)",
          "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY)"},
         {rows("A", 2000, ":I"), rows("B", 2000, ":I")}, GetParam());
    pump.SetLogDML(false);
    pump.SetParallel(2);
    pump.SetTransferMode(tmRows);
    pump.SetCommitRecords(100);
    pump.SetTableNames({"A", "B"});
    Lines seen;
    std::string first;
    pump.OnTableBegin = [&](TKOVIBDataPump& p) {
        seen.push_back("begin " + p.SourceTableName());
        if (!first.empty()) return;
        // The turn is held until the other table has rows in the target.
        first = p.SourceTableName();
        const std::string other = first == "A" ? "B" : "A";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (target->count(other) < 100 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    pump.OnTablesRunning = [&](TKOVIBDataPump&, const std::vector<TKOVIBDataPumpRunningTable>& t) {
        std::string line = "running";
        for (const auto& table : t)
            line += " " + table.SourceTable + ">" + table.TargetTable + ":" +
                    std::to_string(table.RecordsOutput) + "/" + std::to_string(table.RecordsInput);
        seen.push_back(line);
    };
    pump.Execute();
    ASSERT_FALSE(first.empty());
    const std::string other = first == "A" ? "B" : "A";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "running");
    // Before the other table's turn, a line shows it under way beside the first.
    const auto otherBegins = std::find(seen.begin(), seen.end(), "begin " + other);
    ASSERT_NE(otherBegins, seen.end());
    const bool shownUnderWay = std::any_of(seen.begin(), otherBegins, [&](const std::string& l) {
        const auto at = l.find(" " + other + ">" + other + ":");
        return l.find(" " + first + ">" + first + ":") != std::string::npos &&
               at != std::string::npos && l.substr(at + 5, 2) != "0/" &&
               l.find("/2000", at) != std::string::npos;
    });
    EXPECT_TRUE(shownUnderWay) << testing::PrintToString(seen);
    EXPECT_EQ(target->count("A"), 2000);
    EXPECT_EQ(target->count("B"), 2000);
}

TEST_P(Parallel, TheLargestTablesStartFirst) {
    if (!Available()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    // In the copy order (by name, none refers to another) the two small
    // tables come first; two at once, the two large ones start, and the
    // first table whose events are reported is one of those.
    Make({"CREATE TABLE A_SMALL (ID INTEGER)", "CREATE TABLE B_SMALL (ID INTEGER)",
          "CREATE TABLE C_LARGE (ID INTEGER)", "CREATE TABLE D_LARGE (ID INTEGER)"},
         {rows("A_SMALL", 10, ":I"), rows("B_SMALL", 20, ":I"), rows("C_LARGE", 3000, ":I"),
          rows("D_LARGE", 6000, ":I")},
         GetParam());
    RecordTableEvents();
    pump.OnLogSQL = nullptr;
    pump.SetParallel(2);
    Run({"A_SMALL", "B_SMALL", "C_LARGE", "D_LARGE"});
    const Lines begins = Events("begin ");
    ASSERT_EQ(begins.size(), 4u);
    EXPECT_NE(begins[0].find("_LARGE>"), std::string::npos) << testing::PrintToString(begins);
    EXPECT_EQ(target->count("A_SMALL"), 10);
}

TEST_P(Parallel, OneTransactionOrARowHandlerCopiesOneTableAfterTheOtherAndSaysSo) {
    if (!Available()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make(kShapes, shapeRows(50), GetParam());
    struct Case {
        const char* name;
        bool singleTransaction;
        bool rowHandler;
        const char* notice;
    };
    for (const Case& c : {Case{"one transaction", true, false,
                               "notice The tables are copied one after the other: a single "
                               "transaction is one connection's."},
                          Case{"a row handler", false, true,
                               "notice The tables are copied one after the other: a handler "
                               "watches each row."}}) {
        SCOPED_TRACE(c.name);
        events.clear();
        RecordTableEvents();
        if (c.rowHandler) pump.BeforePost = [](TKOVIBDataPump&) {};
        pump.SetParallel(3);
        TKOVIBDataPumpOptions options = DefaultOptions();
        if (c.singleTransaction) options.Include(dpSingleTransaction);
        Run(kTables, options);
        EXPECT_EQ(Events("notice "), Lines{c.notice});
        ExpectIdentical();
    }
}

TEST_P(Parallel, AFailingRowLetPassIsOfferedOnceAndTheRestArrives) {
    if (!Available()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    MakeWithOneRowTooLong(2000);
    RecordTableEvents();
    pump.SetParallel(4);
    pump.SetTransferMode(tmBlocks);
    Run(kTables);
    const Lines errors = Events("error ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("(Record 778 of 2000"), std::string::npos) << errors[0];
    EXPECT_EQ(target->count("FREE"), 1999);  // that row was left out
    ExpectTablesTogether();
    EXPECT_EQ(target->count("G"), 2000);
}

TEST_P(Parallel, AFailingRowThatEndsTheRunStopsEveryCopyAndPutsTheSchemaBack) {
    if (!Available()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    MakeWithOneRowTooLong(2000);
    const Lines before = zqtest::SchemaFingerprint(*target);
    RecordTableEvents();
    ignoreErrors = false;
    pump.SetParallel(4);
    pump.SetCommitRecords(100);
    pump.SetTransferMode(tmBlocks);
    EXPECT_THROW(Run(kTables), ERowError);
    EXPECT_EQ(zqtest::SchemaFingerprint(*target), before);
    // FREE holds whole commits only: the rows before the failing one's batch.
    EXPECT_EQ(target->count("FREE"), 700);
    // Each other table holds whole commits of 100, or all its rows.
    for (const std::string& table : kTables) {
        const long long n = target->count(table);
        EXPECT_TRUE(n % 100 == 0 || n == 2000 / 10) << table << ": " << n;
    }
    ExpectTablesTogether();
}

// One at a time too: through a server a cancel sent while the run's thread
// sends a block used to leave it waiting for ever.
TEST_P(Parallel, AStopEndsEveryCopyWithinTwoSecondsAndPutsTheSchemaBack) {
    if (!Available()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make(kShapes, shapeRows(60000), GetParam());
    const Lines before = zqtest::SchemaFingerprint(*target);
    pump.SetTransferMode(tmBlocks);
    for (int parallel : {3, 1}) {
        SCOPED_TRACE(parallel);
        pump.SetParallel(parallel);
        std::vector<std::pair<std::string, std::int32_t>> ends;
        pump.OnTableEnd = [&](TKOVIBDataPump& p) {
            ends.emplace_back(p.TargetTableName(), p.RecordsOutput());
        };
        std::chrono::steady_clock::time_point stoppedAt;
        bool stopped = false;
        std::thread stopper;  // as a window's Stop button: from another thread
        pump.OnProgress = [&](TKOVIBDataPump& p, std::int32_t percent) {
            if (stopped || percent < 10) return;
            stopped = true;
            stoppedAt = std::chrono::steady_clock::now();
            stopper = std::thread([&p] { p.Cancel(); });
        };
        EXPECT_THROW(Run(kTables), EPumpStopped);
        if (stopper.joinable()) stopper.join();
        ASSERT_TRUE(stopped);
        EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(2));
        EXPECT_EQ(zqtest::SchemaFingerprint(*target), before);
        for (const std::string& table : kTables) {
            const long long n = target->count(table);
            EXPECT_TRUE(n % 1000 == 0 || n == 6000) << table << ": " << n;
        }
        // What the run says each table holds is what it holds.
        ASSERT_EQ(pump.TableStates().size(), static_cast<std::size_t>(kTables.Count()));
        for (const auto& state : pump.TableStates()) {
            EXPECT_TRUE(state.Emptied) << state.TargetTable;
            EXPECT_EQ(state.RowsCommitted, target->count(state.TargetTable)) << state.TargetTable;
            EXPECT_EQ(state.Copied, state.RowsCommitted == 6000) << state.TargetTable;
        }
        // A table's last counter counts its committed rows, not those undone.
        for (const auto& [table, output] : ends) EXPECT_EQ(output, target->count(table)) << table;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Parallel,
                         testing::Values(zqtest::Access::Embedded, zqtest::Access::Server),
                         AccessName);

}  // namespace
}  // namespace pumptest
