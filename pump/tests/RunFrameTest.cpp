// The run frame: defaults, connections and transactions, emptying, target
// names, and what a failed run leaves behind.
#include <functional>

#include "PumpFixture.h"
#include "ib/Transaction.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;

// The bit 8 that dpIgnoreDuplicates holds is absent from 23 = 16 + 4 + 2 + 1, so a new pump does
// not skip duplicates. A change to the numbering of the options shows here first.
TEST(PumpDefaults, NewPumpHoldsOptions23AndNoCommitBatches) {
    TKOVIBDataPump pump;
    EXPECT_EQ(pump.Options().Bits(), 23);
    EXPECT_EQ(pump.CommitRecords(), 0);
    EXPECT_EQ(pump.TableNames().Count(), 0);
    EXPECT_EQ((TKOVIBDataPumpOptions{dpIgnoreDuplicates}.Bits()), 8);

    // The pump takes a copy of the list: adding C to the caller's list afterwards must not add a
    // table to the run.
    ib::TStringList names{"A", "B"};
    pump.SetTableNames(names);
    names.Add("C");
    EXPECT_EQ(pump.TableNames(), (ib::TStringList{"A", "B"}));
}

// FAIL() covers the case that Execute returns without throwing, which would otherwise pass
// unnoticed.
TEST(PumpDefaults, MissingDatabasesAreReportedClearly) {
    TKOVIBDataPump pump;
    try {
        pump.Execute();
        FAIL();
    } catch (const ib::Exception& e) {
        EXPECT_EQ(e.Message, "The pump has no source database");
    }
}

class RunFrame : public PumpFixture {
protected:
    // Reduces the table states to their kinds, in the order TableStates() holds them, so that one
    // comparison covers the whole run.
    std::vector<int> StateKinds() const {
        std::vector<int> kinds;
        for (const auto& state : pump.TableStates()) kinds.push_back(state.Kind());
        return kinds;
    }
};

// No table refers to another, so the order of a copy is the order the test gives. The primary keys
// let a test provoke a failure by putting a row with the same ID in the way.
const Lines kThree = {"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY)",
                      "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY)",
                      "CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY)"};

TEST_F(RunFrame, EmptiesInReverseOrderAndCommitsBeforeTheCopy) {
    Make(kThree, {"INSERT INTO A VALUES (1)", "INSERT INTO B VALUES (1)",
                  "INSERT INTO C VALUES (1)", "INSERT INTO C VALUES (2)"});
    // Each table has one row to lose, which gives the count 1 in each "empty" line. C's row has
    // the same ID 2 that the handler inserts later.
    target->exec(
        {"INSERT INTO A VALUES (7)", "INSERT INTO B VALUES (7)", "INSERT INTO C VALUES (2)"});
    RecordEvents();
    // C fails at its second row; A and B stay copied, and the emptying of C stays.
    ignoreErrors = false;
    // The handler writes through the test's own connection, not the pump's. Its row 2 can go in at
    // C's begin because the emptying that removed the old row 2 is committed by then. The source's
    // C holds 1 and 2, so row 1 is copied and row 2 collides with the handler's row.
    pump.OnTableBegin = [this](TKOVIBDataPump& p) {
        if (p.SourceTableName() == "C") target->exec("INSERT INTO C VALUES (2)");
    };
    EXPECT_THROW(Run({"A", "B", "C"}, CopyOnly()), ib::EIBInterBaseError);
    // Reverse of the copy order A, B, C: with foreign keys, child rows have to go before the
    // parents they refer to.
    EXPECT_EQ(Events("dml dbsTarget: DELETE"), (Lines{"dml dbsTarget: DELETE FROM C ROWS ?\r\n",
                                                      "dml dbsTarget: DELETE FROM B ROWS ?\r\n",
                                                      "dml dbsTarget: DELETE FROM A ROWS ?\r\n"}));
    EXPECT_EQ(Events("empty"), (Lines{"empty C 1", "empty B 1", "empty A 1"}));
    // The 7 is gone and the source's 1 is in: a later table's failure does not take back a table
    // that is finished.
    EXPECT_EQ(target->rows("SELECT ID FROM A"), (Lines{"1"}));
    EXPECT_EQ(target->rows("SELECT ID FROM B"), (Lines{"1"}));
    EXPECT_EQ(target->rows("SELECT ID FROM C"), (Lines{"2"}));  // only the row the handler added
    // The kinds follow the list A, B, C. C counts as emptied, not copied, because its row 1 was
    // undone with the failure.
    EXPECT_EQ(StateKinds(), (std::vector<int>{TKOVIBDataPumpTableState::tsCopied,
                                              TKOVIBDataPumpTableState::tsCopied,
                                              TKOVIBDataPumpTableState::tsEmptied}));
}

// A stop asked while the target is emptied: the emptying is not committed,
// the target keeps its rows.
TEST_F(RunFrame, AStopAskedWhileEmptyingLeavesTheTargetsRows) {
    Make(kThree, {"INSERT INTO A VALUES (1)"});
    target->exec(Lines{"INSERT INTO A VALUES (7)", "INSERT INTO B VALUES (7)"});
    // B is emptied before A, so the stop is asked when B's delete has already been issued. B's row
    // 7 is there afterwards because nothing was committed between the two tables. The rfind from
    // position 0 matches at the start of the text alone.
    pump.OnLogSQL = [](TKOVIBDataPump& p, const std::string&, TKOVIBDataPumpSQLType,
                       const std::string& text) {
        if (text.rfind("DELETE FROM A", 0) == 0) p.Cancel();
    };
    EXPECT_THROW(Run({"A", "B"}, CopyOnly()), EPumpStopped);
    EXPECT_EQ(target->rows("SELECT ID FROM A"), (Lines{"7"}));
    EXPECT_EQ(target->rows("SELECT ID FROM B"), (Lines{"7"}));
    EXPECT_EQ(StateKinds(), (std::vector<int>{TKOVIBDataPumpTableState::tsAsItWas,
                                              TKOVIBDataPumpTableState::tsAsItWas}));
}

// Emptied in pieces, so that a stop waits for one piece at most: each piece
// deletes rows until none is left.
TEST_F(RunFrame, ATableLargerThanAPieceIsEmptiedWhole) {
    Make(kThree, {"INSERT INTO A VALUES (1)"});
    target->exec(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 2; BEGIN "
        "WHILE (I <= 70001) DO BEGIN INSERT INTO A VALUES (:I); I = I + 1; END END");
    RecordEvents();
    Run({"A"}, CopyOnly());
    EXPECT_EQ(Events("empty"), (Lines{"empty A 70000"}));
    EXPECT_EQ(target->rows("SELECT ID FROM A"), (Lines{"1"}));
}

// A stopped run leaves its tables and those complete in the target's record;
// a run told which are complete copies only the others, and then nothing is
// left to finish.
TEST_F(RunFrame, ARunStoppedPartWayIsFinishedByCopyingOnlyTheTablesNotComplete) {
    Make(kThree, {"INSERT INTO A VALUES (1)", "INSERT INTO B VALUES (1)",
                  "INSERT INTO B VALUES (2)", "INSERT INTO C VALUES (1)"});
    for (int parallel : {1, 2}) {
        SCOPED_TRACE(parallel);
        // Both rounds share the databases, so each starts by clearing what the last one copied.
        // C's row 7 must be gone at the end, which shows that the finishing run still empties a
        // table the stopped run did not complete.
        target->exec(
            Lines{"DELETE FROM A", "DELETE FROM B", "DELETE FROM C", "INSERT INTO C VALUES (7)"});
        pump.SetParallel(parallel);
        pump.SetTransferMode(tmRows);  // a commit at each row, the last one apart
        pump.SetCommitRecords(1);
        pump.SetRunDescription("the choices");
        // Stopped once B committed a row: A is complete, B holds one row.
        pump.OnTableCommit = [](TKOVIBDataPump& p) {
            // B has two rows and a commit after each, so a stop at its first commit leaves it half
            // copied.
            if (p.SourceTableName() == "B") p.Cancel();
        };
        pump.SetOptions(CopyOnly().Exclude(dpSortDependencies));
        pump.TableNames() = {"A", "B", "C"};
        EXPECT_THROW(ExecuteWithin(), EPumpStopped);
        const auto unfinished = pump.UnfinishedRun();
        // ASSERT, not EXPECT: the lines below dereference the optional.
        ASSERT_TRUE(unfinished.has_value());
        EXPECT_EQ(unfinished->Choices, "the choices");
        // The record lists the three chosen tables and, apart from them, the complete ones. B,
        // with one of its two rows, does not count as complete.
        EXPECT_EQ(unfinished->Tables.size(), 3u);
        EXPECT_EQ(unfinished->Complete, (std::vector<std::string>{"A"}));
        EXPECT_EQ(unfinished->SourceFile, source->name());
        EXPECT_TRUE(unfinished->WhyNotTrusted().empty()) << unfinished->WhyNotTrusted();

        pump.OnTableCommit = nullptr;
        RecordEvents();
        // In the second round the handlers left from the first also log the stopped run, so the
        // log is cleared here to hold the finishing run alone.
        events.clear();
        pump.CompleteTables() = {"A"};
        pump.SetResumedRun(unfinished);
        ExecuteWithin();
        EXPECT_TRUE(Events("empty A").empty()) << testing::PrintToString(events);
        EXPECT_TRUE(Events("begin A").empty()) << testing::PrintToString(events);
        // B's row 1 was already committed by the stopped run. B is emptied and copied from the
        // start; without that, row 1 would collide with itself on the primary key.
        EXPECT_EQ(target->rows("SELECT ID FROM B ORDER BY ID"), (Lines{"1", "2"}));
        EXPECT_EQ(target->rows("SELECT ID FROM C"), (Lines{"1"}));
        EXPECT_EQ(target->rows("SELECT ID FROM A"), (Lines{"1"}));
        // A was left out of this run, and its state says so with -1 rather than with a row count.
        EXPECT_EQ(pump.TableStates().front().RowsCommitted, -1);
        EXPECT_FALSE(pump.UnfinishedRun().has_value());
        // These settings stay on the pump. Kept for the next round, they would make it skip A,
        // which that round has just emptied.
        pump.CompleteTables().Clear();
        pump.SetResumedRun(std::nullopt);
        pump.OnTableBegin = nullptr;
        pump.OnTableEnd = nullptr;
    }
}

TEST_F(RunFrame, WithoutEmptyingNothingIsDeleted) {
    Make(kThree, {"INSERT INTO A VALUES (1)"});
    target->exec("INSERT INTO A VALUES (7)");
    RecordEvents();
    // The empty braces mean no options at all, not the defaults that Run takes when the argument
    // is left out. IDs 1 and 7 differ, so the copied row fits beside the old one.
    Run({"A"}, {});
    EXPECT_TRUE(Events("dml dbsTarget: DELETE").empty());
    EXPECT_EQ(target->rows("SELECT ID FROM A ORDER BY ID"), (Lines{"1", "7"}));
}

TEST_F(RunFrame, EmptyTableListTouchesNoTable) {
    Make(kThree, {"INSERT INTO A VALUES (1)"});
    target->exec("INSERT INTO A VALUES (7)");
    RecordEvents();
    // An empty list is a valid run, not an error, and it does not mean "all tables": even with
    // emptying chosen, the target keeps its row.
    Run({}, CopyOnly());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(target->count("A"), 1);
}

TEST_F(RunFrame, ConnectionsAndTransactionsEndAsTheyBegan) {
    Make(kThree, {"INSERT INTO A VALUES (1)"});

    // Neither connected, neither with a default transaction.
    Run({"A"}, CopyOnly());
    EXPECT_FALSE(dbsSource.Connected());
    EXPECT_FALSE(dbsTarget.Connected());
    EXPECT_EQ(dbsSource.DefaultTransaction(), nullptr);
    EXPECT_EQ(dbsTarget.DefaultTransaction(), nullptr);

    // A connected source stays connected; own default transactions are used and kept.
    ib::TIBTransaction trxSource(&dbsSource), trxTarget(&dbsTarget);
    dbsSource.SetDefaultTransaction(&trxSource);
    dbsTarget.SetDefaultTransaction(&trxTarget);
    dbsSource.Open();
    dbsTarget.Open();
    // Runs again with the table and options of the run above. Both databases were open before it,
    // yet they end differently: the source stays open and the target is closed.
    pump.Execute();
    EXPECT_TRUE(dbsSource.Connected());
    EXPECT_FALSE(dbsTarget.Connected());
    EXPECT_EQ(dbsSource.DefaultTransaction(), &trxSource);
    EXPECT_EQ(dbsTarget.DefaultTransaction(), &trxTarget);
    EXPECT_FALSE(trxSource.InTransaction());
    EXPECT_EQ(target->count("A"), 1);

    // A transaction already active cannot be started: the run ends before any change.
    trxSource.StartTransaction();
    // The source's B has no rows, so a run that got as far as emptying would leave a count of 0.
    // The 1 below shows that it ended earlier.
    target->exec("INSERT INTO B VALUES (5)");
    EXPECT_THROW(Run({"B"}, CopyOnly()), ib::EIBClientError);
    EXPECT_EQ(target->count("B"), 1);
    EXPECT_FALSE(dbsTarget.Connected());
}

TEST_F(RunFrame, TargetNamesComeFromOnGetTableName) {
    Make({"CREATE TABLE SRC (ID INTEGER)", "CREATE TABLE DST (ID INTEGER)"},
         {"INSERT INTO SRC VALUES (3)"});
    // The handler gets the source name by reference and overwrites it with the target name.
    pump.OnGetTableName = [](TKOVIBDataPump&, std::string& name) {
        name = name == "SRC" ? "DST" : name;
    };
    RecordEvents();
    Run({"SRC"}, CopyOnly());
    EXPECT_EQ(pump.OrderedSourceTables(), (ib::TStringList{"SRC"}));
    EXPECT_EQ(pump.OrderedTargetTables(), (ib::TStringList{"DST"}));
    // The filter takes both databases, so this also fixes the order of delete, select and insert.
    // The texts are compared exactly, including the two blanks before VALUES.
    EXPECT_EQ(Events("dml"), (Lines{"dml dbsTarget: DELETE FROM DST ROWS ?\r\n",
                                    "dml dbsSource: SELECT * FROM SRC\r\n",
                                    "dml dbsTarget: INSERT INTO DST (ID)  VALUES (:ID)\r\n"}));
    EXPECT_EQ(target->count("DST"), 1);
    EXPECT_EQ(target->count("SRC"), 0);
}

TEST_F(RunFrame, UnknownTableIsRefusedBeforeAnythingChanges) {
    Make(kThree, {"INSERT INTO A VALUES (1)"});
    try {
        // A is valid and comes first, yet it stays empty: the names are checked before the first
        // table is copied.
        Run({"A", "NO_SUCH"}, {});
        FAIL();
    } catch (const ECheckError& e) {
        EXPECT_EQ(e.Message, "Table NO_SUCH is unknown in the source database");
    }
    EXPECT_EQ(target->count("A"), 0);
}

TEST_F(RunFrame, MissingTargetFileLeavesNothingOpenOrSet) {
    Make(kThree);
    dbsTarget.DatabaseName = (dir.path() / "absent.fdb").string();
    pump.TableNames() = {"A"};
    // Plan opens the databases as Execute does, so it has to clean up in the same way when the
    // target cannot be opened.
    const std::function<void()> steps[] = {[&] { pump.Execute(); }, [&] { (void)pump.Plan(); }};
    for (const auto& step : steps) {
        EXPECT_THROW(step(), ib::EIBInterBaseError);
        EXPECT_FALSE(dbsSource.Connected());
        EXPECT_EQ(dbsSource.DefaultTransaction(), nullptr);
    }
}

TEST_F(RunFrame, MissingSourceFileFailsBeforeAnythingStarts) {
    Make(kThree);
    dbsSource.DatabaseName = (dir.path() / "absent.fdb").string();
    RecordEvents();
    EXPECT_THROW(Run({"A"}), ib::EIBInterBaseError);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(dbsTarget.Connected());
}

TEST_F(RunFrame, CopiesThroughTheServerWithALogin) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make(kThree, {"INSERT INTO A VALUES (1)", "INSERT INTO A VALUES (2)"}, zqtest::Access::Server);
    zqtest::ServerUser sourceUser(*source, {"A"}), targetUser(*target, {"A"});
    // One login for both: the same server, so the same user.
    dbsSource.Params = {"user_name=" + sourceUser.name(), "password=" + sourceUser.password()};
    dbsTarget.Params = dbsSource.Params;
    // The pump logs in to the target as sourceUser too, so that user needs rights on the target's
    // A as well.
    target->exec("GRANT ALL ON A TO USER " + sourceUser.name());
    Run({"A"}, CopyOnly());
    EXPECT_EQ(target->rows("SELECT ID FROM A ORDER BY ID"), (Lines{"1", "2"}));

    // The source's login stays valid, so the failure can come from the target alone. The engine's
    // error code has to reach the caller.
    dbsTarget.Params = {"user_name=" + sourceUser.name(), "password=not-it"};
    try {
        pump.Execute();
        FAIL();
    } catch (const ib::EIBInterBaseError& e) {
        EXPECT_EQ(e.IBErrorCode, 335544472);
    }
}

TEST_F(RunFrame, AGeneratorTheLoginMayNotReadIsANoticeAndTheCopyStands) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make({"CREATE TABLE A (ID INTEGER)", "CREATE SEQUENCE G"},
         {"INSERT INTO A VALUES (1)", "ALTER SEQUENCE G RESTART WITH 5"}, zqtest::Access::Server);
    zqtest::ServerUser user(*source, {"A"});  // no right on the source's G
    // The user may use the target's G, so that reading G in the source is the one step that lacks
    // a right.
    target->exec(Lines{"GRANT ALL ON A TO USER " + user.name(),
                       "GRANT USAGE ON SEQUENCE G TO USER " + user.name()});
    dbsSource.Params = {"user_name=" + user.name(), "password=" + user.password()};
    dbsTarget.Params = dbsSource.Params;
    RecordEvents();
    Run({"A"}, CopyOnly());
    EXPECT_EQ(target->count("A"), 1);
    // Events compares the start of a line, so the notice may go on after these words. One notice
    // is expected, not one per attempt.
    const Lines notices = Events(
        "notice Generator G was not compared: this login may not read it "
        "in the source");
    EXPECT_EQ(notices.size(), 1u) << testing::PrintToString(events);
}

}  // namespace
}  // namespace pumptest
