// Copying the rows of a table: statements, events, commits, progress, errors.
#include <stdexcept>

#include "PumpFixture.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;

// Only ID is mandatory, so numberedRows and the one-column inserts into the target can leave
// CUSTOMER_ID and TOTAL null. The primary key is what makes a row planted in the target collide
// with a copied one.
const Lines kOrders = {
    "CREATE TABLE ORDERS (ID INTEGER NOT NULL PRIMARY KEY, CUSTOMER_ID INTEGER, TOTAL NUMERIC(15,2))"};

// Builds one EXECUTE BLOCK, so hundreds of rows cost a single statement. The IDs run from firstId
// to firstId + count - 1: a count of 200 from 101 gives 101 to 300. The table name goes in
// unquoted and the table needs an ID column; a count of 0 inserts nothing.
std::vector<std::string> numberedRows(const std::string& table, int count, int firstId = 1) {
    return {"EXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(firstId) +
            "; BEGIN WHILE (I < " + std::to_string(firstId + count) + ") DO BEGIN INSERT INTO " +
            table + " (ID) VALUES (:I); I = I + 1; END END"};
}

class TableCopy : public PumpFixture {};

TEST_F(TableCopy, CopiesRowsThroughOneInsertAndReportsEachStep) {
    Make(kOrders,
         {"INSERT INTO ORDERS VALUES (1, 10, 1.50)", "INSERT INTO ORDERS VALUES (2, NULL, -3.25)"});
    // This row is in the target alone. CopyOnly empties the table first, so its absence from the
    // rows compared below shows that the DELETE took effect and not just that it was logged.
    target->exec("INSERT INTO ORDERS VALUES (99, 1, 1)");
    RecordEvents();

    Run({"ORDERS"}, CopyOnly());

    EXPECT_EQ(target->rows("SELECT * FROM ORDERS ORDER BY ID"),
              (Lines{"1|10|1.50", "2|<null>|-3.25"}));
    // The text is compared to the character, including the two blanks before VALUES and the
    // closing line break.
    const std::string insert =
        "dml dbsTarget: INSERT INTO ORDERS (ID, CUSTOMER_ID, TOTAL)  VALUES (:ID, :CUSTOMER_ID, :TOTAL)\r\n";
    // The order matters as much as the content: the target is emptied before the table begins, the
    // insert is logged between before and after of its row, and progress follows the row. Two rows
    // make steps of 50 percent, and the single commit comes ahead of end.
    EXPECT_EQ(events, (Lines{"empty ORDERS 1", "dml dbsTarget: DELETE FROM ORDERS ROWS ?\r\n",
                             "begin ORDERS>ORDERS 0/0", "dml dbsSource: SELECT * FROM ORDERS\r\n",
                             "before", insert, "after", "progress 50", "before", insert, "after",
                             "progress 100", "commit 2", "end ORDERS 2/2"}));
    EXPECT_EQ(pump.RecordsInput(), 2);
    EXPECT_EQ(pump.SourceTableName(), "ORDERS");
}

TEST_F(TableCopy, EmptySourceTableStillProbesPreparesAndCommits) {
    Make(kOrders);
    RecordEvents();
    // With an empty option set no emptying takes place, so the list starts at begin. The select is
    // still logged and the final commit still made with a count of 0, but without a row there is
    // no insert to log.
    Run({"ORDERS"}, {});
    EXPECT_EQ(events, (Lines{"begin ORDERS>ORDERS 0/0", "dml dbsSource: SELECT * FROM ORDERS\r\n",
                             "commit 0", "end ORDERS 0/0"}));
}

TEST_F(TableCopy, FilterNarrowsBothPassesAndIsLoggedOnItsOwnLine) {
    Make(kOrders, numberedRows("ORDERS", 10));
    // The handler is asked per table and answers through the reference. The bare line feed in the
    // condition becomes a carriage return and line feed in the logged text, and the parentheses
    // keep its OR inside the WHERE clause.
    pump.OnGetFilter = [](TKOVIBDataPump&, const std::string& table, std::string& filter) {
        filter = table == "ORDERS" ? "ID <= 3\nOR ID = 10" : "";
    };
    RecordEvents();
    Run({"ORDERS"}, CopyOnly());
    // IDs 1, 2, 3 and 10 pass the filter.
    EXPECT_EQ(target->count("ORDERS"), 4);
    EXPECT_EQ(Events("dml dbsSource"),
              (Lines{"dml dbsSource: SELECT * FROM ORDERS\r\n WHERE (ID <= 3\r\nOR ID = 10)\r\n"}));
    // The first number would be 10 if the count ignored the filter; both passes must apply it for
    // the totals to agree.
    EXPECT_EQ(Events("end"), (Lines{"end ORDERS 4/4"}));
}

TEST_F(TableCopy, FilterOfBlanksFailsBeforeTheTableBegins) {
    Make(kOrders, numberedRows("ORDERS", 1));
    // Blanks are not the same as an empty filter, which means no filter at all. The run throws
    // before the table begins, so there is no end to pair with a begin, and OnError is not asked.
    pump.OnGetFilter = [](TKOVIBDataPump&, const std::string&, std::string& filter) {
        filter = "  ";
    };
    RecordEvents();
    EXPECT_THROW(Run({"ORDERS"}, CopyOnly()), ib::EIBInterBaseError);
    EXPECT_TRUE(Events("begin").empty());
    EXPECT_TRUE(Events("end").empty());
    EXPECT_TRUE(Events("error").empty());
}

TEST_F(TableCopy, MatchesColumnsByNameAndSkipsComputedOnes) {
    Make({});
    // ID and SHARED are the columns both tables can take part with. ONLY_SOURCE has nowhere to go,
    // ONLY_TARGET falls back to its default, and DOUBLED is computed in the target, so it shows 1
    // * 2 = 2 and not the 7 stored in the source.
    source->exec(
        "CREATE TABLE T (ID INTEGER NOT NULL, ONLY_SOURCE VARCHAR(5), SHARED VARCHAR(5), "
        "DOUBLED INTEGER)");
    target->exec(
        "CREATE TABLE T (SHARED VARCHAR(5), ID INTEGER NOT NULL, ONLY_TARGET VARCHAR(5) DEFAULT 'dflt', "
        "DOUBLED COMPUTED BY (ID * 2))");
    source->exec("INSERT INTO T VALUES (1, 'src', 'both', 7)");
    RecordEvents();
    Run({"T"}, CopyOnly());
    EXPECT_EQ(target->rows("SELECT ID, SHARED, ONLY_TARGET, DOUBLED FROM T"),
              (Lines{"1|both|dflt|2"}));
    // The insert lists the columns in the source's order, ID before SHARED, although the target
    // declares them the other way round.
    EXPECT_EQ(Events("dml dbsTarget: INSERT"),
              (Lines{"dml dbsTarget: INSERT INTO T (ID, SHARED)  VALUES (:ID, :SHARED)\r\n"}));
}

TEST_F(TableCopy, NoColumnInCommonLeavesTheTableWithoutOnError) {
    Make({});
    source->exec("CREATE TABLE T (A INTEGER)");
    target->exec("CREATE TABLE T (B INTEGER)");
    RecordEvents();
    // With nothing to insert the run ends in an exception that no handler could have ignored. The
    // table had already begun, so its end is still reported, with both counts at 0.
    EXPECT_THROW(Run({"T"}, CopyOnly()), ib::EIBInterBaseError);
    EXPECT_TRUE(Events("error").empty());
    EXPECT_EQ(Events("end"), (Lines{"end T 0/0"}));
}

TEST_F(TableCopy, NamesThatAreNotPlainIdentifiersAreQuoted) {
    // Three reasons to quote: mixed case and a blank in the name, a reserved word, and a quote
    // inside the name, which is written doubled. The caller still passes the bare name Order Lines
    // to Run.
    const Lines schema = {
        "CREATE TABLE \"Order Lines\" (\"Id\" INTEGER, \"ORDER\" VARCHAR(5), \"a\"\"b\" INTEGER)"};
    Make(schema, {"INSERT INTO \"Order Lines\" VALUES (1, 'x', 2)"});
    RecordEvents();
    Run({"Order Lines"}, CopyOnly());
    EXPECT_EQ(target->rows("SELECT * FROM \"Order Lines\""), (Lines{"1|x|2"}));
    // The parameter names are quoted by the same rule as the columns, or the statement would not
    // parse.
    EXPECT_EQ(Events("dml dbsTarget: INSERT"),
              (Lines{"dml dbsTarget: INSERT INTO \"Order Lines\" (\"Id\", \"ORDER\", \"a\"\"b\")  "
                     "VALUES (:\"Id\", :\"ORDER\", :\"a\"\"b\")\r\n"}));
}

TEST_F(TableCopy, DuplicateKeysAreSkippedSilentlyOnlyWhenAsked) {
    Make(kOrders, numberedRows("ORDERS", 3));
    target->exec("INSERT INTO ORDERS (ID) VALUES (2)");
    RecordEvents();

    // Row 2 is already there, so 1 and 3 go in. The skipped row counts as read but not as
    // inserted, which gives 3/2, and it still gets its after event, hence three of them.
    Run({"ORDERS"}, {dpIgnoreDuplicates});
    EXPECT_TRUE(Events("error").empty());
    EXPECT_EQ(Events("end"), (Lines{"end ORDERS 3/2"}));
    EXPECT_EQ(Events("after").size(), 3u);
    EXPECT_EQ(target->count("ORDERS"), 3);

    // Leaves the planted row alone, so the second run meets the same collision without the option.
    // This time the failure is offered to OnError; the fixture's handler ignores it and the totals
    // come out the same.
    target->exec("DELETE FROM ORDERS WHERE ID <> 2");
    events.clear();
    Run({"ORDERS"}, {});
    ASSERT_EQ(Events("error").size(), 1u);
    const std::string error = Events("error")[0];
    // A search from position 0 that must also match at 0 is a test for the beginning of the text.
    // The beginning and the end are checked apart, as the constraint and table names stand between
    // them.
    EXPECT_EQ(error.rfind("error 0 violation of PRIMARY or UNIQUE KEY", 0), 0u) << error;
    EXPECT_TRUE(error.ends_with(" (Record 2 of 3, IBErrorCode 335544665)")) << error;
    EXPECT_EQ(Events("end"), (Lines{"end ORDERS 3/2"}));
}

TEST_F(TableCopy, UnhandledInsertErrorEndsTheRunAndRollsBackToTheLastCommit) {
    Make(kOrders, numberedRows("ORDERS", 250));
    // The planted row is one of the 201 counted at the end: rows 1 to 200 from two full batches of
    // 100, plus this one.
    target->exec("INSERT INTO ORDERS (ID) VALUES (230)");
    pump.SetCommitRecords(100);
    // RecordEvents is not called here, so there is no handler to ignore the failure and the
    // exception reaches the caller.
    try {
        Run({"ORDERS"}, {});
        FAIL() << "duplicate accepted";
    } catch (const ib::EIBInterBaseError& e) {
        EXPECT_EQ(e.IBErrorCode, 335544665);
        EXPECT_TRUE(e.Message.ends_with(" (Record 230 of 250, IBErrorCode 335544665)"))
            << e.Message;
    }
    // Rows 1..200 were committed; 201..229 went with the rollback.
    EXPECT_EQ(target->count("ORDERS"), 201);
    // The failed run closes both connections; the count above goes through the fixture's own
    // connection to the target.
    EXPECT_FALSE(dbsTarget.Connected());
    EXPECT_FALSE(dbsSource.Connected());
}

TEST_F(TableCopy, ErrorOfAHandlerIsOfferedButNeverIgnored) {
    Make(kOrders, numberedRows("ORDERS", 2));
    RecordEvents();
    // Set after RecordEvents, so it replaces the logging handler while the error recorder stays in
    // place. It throws for inserts and lets the select through, which puts the failure in the
    // middle of row 1.
    pump.OnLogSQL = [](TKOVIBDataPump&, const std::string&, TKOVIBDataPumpSQLType,
                       const std::string& text) {
        if (text.starts_with("INSERT")) throw std::runtime_error("log full");
    };
    try {
        Run({"ORDERS"}, {});
        FAIL();
    } catch (const ib::Exception& e) {
        // The text of the standard exception is kept and the row's position is added. It comes
        // without an error code, as no database error is behind it.
        EXPECT_EQ(e.Message, "log full (Record 1 of 2)");
    }
    // The recorder said to ignore the error and the run ended all the same: a failing handler is
    // offered for information, not for a decision.
    EXPECT_EQ(Events("error"), (Lines{"error 0 log full (Record 1 of 2)"}));
    EXPECT_EQ(target->count("ORDERS"), 0);
}

// A programming error in the middle of a row is no problem of its values:
// it reaches the caller as it is, and is neither offered nor counted.
TEST_F(TableCopy, ProgrammingErrorTravelsAsItIsAndIsNeverOffered) {
    Make(kOrders, numberedRows("ORDERS", 2));
    RecordEvents();
    // The setup is that of a failing handler, with std::logic_error in place of
    // std::runtime_error. The type alone decides that the error is passed through unwrapped and
    // that OnError is not called.
    pump.OnLogSQL = [](TKOVIBDataPump&, const std::string&, TKOVIBDataPumpSQLType,
                       const std::string& text) {
        if (text.starts_with("INSERT")) throw std::logic_error("index out of range");
    };
    EXPECT_THROW(Run({"ORDERS"}, {}), std::logic_error);
    EXPECT_EQ(Events("error"), Lines{});
    EXPECT_EQ(target->count("ORDERS"), 0);
}

TEST_F(TableCopy, CountingFailureCanSkipTheTable) {
    // The 0 in A makes its filter divide by zero. B holds a row that copies without trouble, so it
    // can show that the run goes on after A is given up.
    Make({"CREATE TABLE A (ID INTEGER)", "CREATE TABLE B (ID INTEGER)"},
         {"INSERT INTO A VALUES (0)", "INSERT INTO B VALUES (1)"});
    // Prepares fine, fails while fetching: division by zero.
    pump.OnGetFilter = [](TKOVIBDataPump&, const std::string& table, std::string& filter) {
        if (table == "A") filter = "1 / ID = 1";
    };
    RecordEvents();
    Run({"A", "B"}, CopyOnly());
    ASSERT_EQ(Events("error").size(), 1u);
    // The number after error tells the kinds apart: 1 for a failure while counting, 0 for one
    // while inserting a row, 2 for a value that cannot be assigned.
    EXPECT_EQ(Events("error")[0].rfind("error 1 arithmetic exception", 0), 0u)
        << Events("error")[0];
    // A is skipped but still closed with 0/0, so begin and end stay paired for a table that
    // failed.
    EXPECT_EQ(Events("end"), (Lines{"end A 0/0", "end B 1/1"}));
    EXPECT_EQ(target->count("B"), 1);

    // Without a handler the same failure ends the run.
    pump.OnError = nullptr;
    // Execute runs again with the tables and options that Run left in the pump, so the same filter
    // fails at A.
    EXPECT_THROW(pump.Execute(), ib::EIBInterBaseError);
}

TEST_F(TableCopy, ValueThatCannotBeAssignedIsOfferedAndBecomesNull) {
    Make({});
    // Both columns are integer arrays, so they match by name and type; the mismatch shows only
    // when the value is assigned, in a row that is otherwise good.
    source->exec("CREATE TABLE T (ID INTEGER, V INTEGER[3])");
    zqtest::InsertIntegerArray(*source, "T", "V", 1, {1, 2, 3});
    target->exec("CREATE TABLE T (ID INTEGER, V INTEGER[5])");
    RecordEvents();
    // An array of three does not fit the target's array of five.
    Run({"T"}, CopyOnly());
    EXPECT_EQ(
        Events("error"),
        (Lines{"error 2 subscript out of bounds (Record 1 of 1, Field V, IBErrorCode 335544457)"}));
    // Ignoring this kind of error gives up the value and not the row: ID arrives and V is null.
    EXPECT_EQ(target->rows("SELECT ID, V IS NULL FROM T"), (Lines{"1|TRUE"}));

    // The fixture's handler now declines to ignore, so the run fails. The count of 0 shows two
    // things: the row did not go in, and the row of the first run is gone, so the emptying is not
    // undone by the later failure.
    ignoreErrors = false;
    EXPECT_THROW(pump.Execute(), ib::EIBInterBaseError);
    EXPECT_EQ(target->count("T"), 0);
}

// A handler reads where the row is and what failed from the error's members.
TEST_F(TableCopy, RowErrorCarriesItsPositionKeyFieldAndCause) {
    Make(kOrders, numberedRows("ORDERS", 3));
    target->exec("INSERT INTO ORDERS (ID) VALUES (2)");
    std::vector<std::string> seen;
    pump.OnError = [&](TKOVIBDataPump&, TKOVIBDataPumpErrorType, ib::Exception& e, bool& ignore) {
        // The handler receives the base type, so the row's details need a cast. A failure that
        // belongs to no row would yield a null pointer here.
        const auto* row = dynamic_cast<const ERowError*>(&e);
        ASSERT_NE(row, nullptr) << e.Message;
        // Field is empty because the whole row failed and not the assignment of one value. The
        // cause is cut at its first line break, since the engine's message goes on over further
        // lines; without a break the full text is kept.
        seen.push_back(std::to_string(row->Record) + "/" + std::to_string(row->Records) + " [" +
                       row->Field + "] " + row->Key + " " + std::to_string(row->IBErrorCode) + " " +
                       row->Cause.substr(0, row->Cause.find('\n')));
        ignore = true;
    };
    Run({"ORDERS"}, {});
    // INTEG_2 is a name the engine generates for the unnamed primary key, so declaring further
    // constraints in kOrders ahead of it can change this text.
    EXPECT_EQ(seen, (Lines{"2/3 [] ID = 2 335544665 violation of PRIMARY or UNIQUE KEY "
                           "constraint \"INTEG_2\" on table \"ORDERS\""}));
}

// A failed row names its key and the column whose value does not fit, with
// the value's own length (trailing blanks not counted), on the rows path and
// when a failed block is replayed row by row.
TEST_F(TableCopy, RowErrorNamesTheColumnThatDoesNotFitAndItsValuesLength) {
    Make({});
    source->exec(
        "CREATE TABLE T (A INTEGER NOT NULL, B INTEGER NOT NULL, NAME VARCHAR(60), "
        "CODE CHAR(60) CHARACTER SET UTF8, PRICE NUMERIC(18,2), PRIMARY KEY (A, B))");
    // One row fits and three fail on one column each. The NAME has 19 characters for 10 places and
    // the CODE has 13 for 12; accented letters count as one character, not as two bytes. The price
    // is far beyond NUMERIC(4,2).
    source->exec("INSERT INTO T VALUES (1, 1, 'fits', 'fits', 1)");
    source->exec("INSERT INTO T VALUES (1, 2, 'twenty characters..', 'fits', 1)");
    source->exec("INSERT INTO T VALUES (1, 3, 'fits', 'café crème ok', 1)");
    source->exec("INSERT INTO T VALUES (1, 4, 'fits', 'fits', 123456.78)");
    target->exec(
        "CREATE TABLE T (A INTEGER NOT NULL, B INTEGER NOT NULL, NAME VARCHAR(10), "
        "CODE VARCHAR(12) CHARACTER SET UTF8, PRICE NUMERIC(4,2), PRIMARY KEY (A, B))");
    std::vector<std::string> seen;
    pump.OnError = [&](TKOVIBDataPump&, TKOVIBDataPumpErrorType, ib::Exception& e, bool& ignore) {
        const auto* row = dynamic_cast<const ERowError*>(&e);
        ASSERT_NE(row, nullptr) << e.Message;
        // Column is filled although Field stays empty: the insert failed as a whole, and the
        // column was worked out from the values afterwards.
        seen.push_back(row->Table + " " + row->Key + " [" + row->Field + "] " + row->Column + " " +
                       std::to_string(row->ValueCharacters));
        ignore = true;
    };
    for (TKOVIBDataPumpTransferMode mode : {tmRows, tmBlocks}) {
        SCOPED_TRACE(mode);
        seen.clear();
        pump.SetTransferMode(mode);
        Run({"T"}, DefaultOptions());
        // Both paths must give the same list, so a block that fails has to end in errors as exact
        // as those of single rows. The -1 stands for a value that is not text and so has no length
        // in characters.
        EXPECT_EQ(seen, (Lines{"T A = 1, B = 2 [] NAME 19", "T A = 1, B = 3 [] CODE 13",
                               "T A = 1, B = 4 [] PRICE -1"}));
        EXPECT_EQ(target->count("T"), 1);
    }
}

// One row of the table of cases. The name becomes part of the test's name, so it has to be unique
// and made of letters and digits; commits lists the expected events in order, each with the rows
// inserted so far.
struct CommitCase {
    const char* name;
    int rows;
    int commitRecords;
    int failAt;  // a target row that makes this source row fail (0: none)
    Lines commits;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommitCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CommitCase& c, std::ostream* os) {
    *os << c.name << ": " << c.rows << " rows, CommitRecords " << c.commitRecords;
    if (c.failAt) *os << ", row " << c.failAt << " fails";
}

class BatchCommits : public PumpFixture, public testing::WithParamInterface<CommitCase> {};

TEST_P(BatchCommits, CommitAfterEveryBatchAndAtTheEnd) {
    const CommitCase& c = GetParam();
    Make(kOrders, numberedRows("ORDERS", c.rows));
    // IDs start at 1, so planting the ID failAt makes exactly the source row of that number
    // collide.
    if (c.failAt) target->exec("INSERT INTO ORDERS (ID) VALUES (" + std::to_string(c.failAt) + ")");
    pump.SetCommitRecords(c.commitRecords);
    RecordEvents();
    Run({"ORDERS"}, {});
    EXPECT_EQ(Events("commit"), c.commits);
}

// A size of 0 or below leaves just the final commit, which comes even if a batch has just been
// committed: 200 rows by 100 end with commit 200 twice. In the last case rows 1 to 5 give commit
// 5, row 6 fails while the count still stands at 5 and must not commit again, and rows 7 and 8
// bring the final count to 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchCommits,
    testing::Values(
        CommitCase{"Never", 250, 0, 0, {"commit 250"}},
        CommitCase{"Negative", 250, -5, 0, {"commit 250"}},
        CommitCase{"Every100Of250", 250, 100, 0, {"commit 100", "commit 200", "commit 250"}},
        CommitCase{"Every100Of200", 200, 100, 0, {"commit 100", "commit 200", "commit 200"}},
        CommitCase{"EveryRow", 3, 1, 0, {"commit 1", "commit 2", "commit 3", "commit 3"}},
        // Rows that fail leave the count where it is: no commit for them.
        CommitCase{"FailedFirstRow", 2, 5, 1, {"commit 1"}},
        CommitCase{"FailedRowOnAMultiple", 8, 5, 6, {"commit 5", "commit 7"}}),
    [](const testing::TestParamInfo<CommitCase>& info) { return std::string(info.param.name); });

TEST_F(TableCopy, ProgressStepsFollowInsertedRows) {
    struct Case {
        int rows;
        std::size_t reports;
        std::string last;
    };
    // Up to 100 rows each row reports, so 50 rows give 50 reports. With 301 the step is 301 / 100
    // = 3 rows: 100 reports from row 3 to row 300, the last at 300 * 100 / 301 = 99 percent, and
    // row 301 passes without one.
    for (const Case& c : {Case{50, 50, "progress 100"}, Case{301, 100, "progress 99"}}) {
        Make(kOrders, numberedRows("ORDERS", c.rows));
        // Both cases share the fixture's list, so the events of the first would be counted with
        // the second.
        events.clear();
        RecordEvents();
        Run({"ORDERS"}, {});
        auto progress = Events("progress");
        ASSERT_EQ(progress.size(), c.reports) << c.rows;
        EXPECT_EQ(progress.back(), c.last);
        if (c.rows == 301) {
            EXPECT_EQ(progress.front(), "progress 0");  // 3 of 301
        }
        // Both databases are released so that the next turn can make a fresh pair with its own
        // number of rows.
        source.reset();
        target.reset();
    }
}

TEST_F(TableCopy, SkippedDuplicatesDoNotCommitAgain) {
    Make(kOrders, numberedRows("ORDERS", 300));
    target->exec(numberedRows("ORDERS", 200, 101));
    pump.SetOptions({dpIgnoreDuplicates});
    pump.SetCommitRecords(100);
    pump.TableNames() = {"ORDERS"};
    // The engine's transaction counter makes commits visible without an event handler. The queries
    // around the run start transactions too, but equally many in both measurements, so comparing
    // two results is sound while a single number means little.
    const auto nextTransaction = [&] {
        return std::stoll(target->scalar("SELECT MON$NEXT_TRANSACTION FROM MON$DATABASE"));
    };
    // The transactions of a run, after `deleted` rows went from the target.
    const auto runTransactions = [&](const char* deleted) {
        target->exec(std::string("DELETE FROM ORDERS WHERE ") + deleted);
        const long long before = nextTransaction();
        pump.Execute();
        EXPECT_EQ(target->count("ORDERS"), 300);
        return nextTransaction() - before;
    };
    for (auto mode : {tmRows, tmBlocks}) {
        pump.SetTransferMode(mode);
        // Every row copied: the run's own transactions and a commit every
        // 100 rows. 100 rows copied and 200 skipped: fewer, not one more.
        const long long whole = runTransactions("ID > 0");
        // Deleting IDs up to 100 leaves 200 duplicates. After 100 inserted rows the count rests on
        // a multiple of 100 while they are skipped, so committing on every such row would add up
        // to 200 transactions and break the limit.
        EXPECT_LE(runTransactions("ID <= 100"), whole) << mode;
    }
}

TEST_F(TableCopy, DuplicatesOfAUniqueIndexAreSkippedToo) {
    // The rows collide on CODE, not on ID, and through an index instead of a constraint. The
    // engine reports that with a different error, so the option has to recognise both.
    Make({"CREATE TABLE T (ID INTEGER NOT NULL, CODE VARCHAR(5))",
          "CREATE UNIQUE INDEX T_CODE ON T (CODE)"},
         {"INSERT INTO T VALUES (1, 'a')", "INSERT INTO T VALUES (2, 'b')",
          "INSERT INTO T VALUES (3, 'c')"});
    target->exec("INSERT INTO T VALUES (9, 'b')");
    RecordEvents();
    Run({"T"}, {dpIgnoreDuplicates});
    EXPECT_TRUE(Events("error").empty());
    EXPECT_EQ(Events("end"), (Lines{"end T 3/2"}));
    // Row 9 keeps its place: skipping leaves the existing row as it was, and source row 2 is the
    // one that is dropped.
    EXPECT_EQ(target->rows("SELECT ID FROM T ORDER BY ID"), (Lines{"1", "3", "9"}));
}

TEST_F(TableCopy, FilterWithAParameterMarkerIsRefusedNamingTheTable) {
    Make(kOrders, numberedRows("ORDERS", 5));
    pump.SetOptions(CopyOnly());
    pump.TableNames() = {"ORDERS"};
    pump.OnGetFilter = [](TKOVIBDataPump&, const std::string&, std::string& filter) {
        filter = "ID > :x";
    };
    // The wording is left open except for the two things a user needs to find the cause: which
    // table, and that a parameter is the trouble.
    const auto refused = [](const ib::Exception& e) {
        return e.Message.find("ORDERS") != std::string::npos &&
               e.Message.find("parameter") != std::string::npos;
    };
    // Plan and Execute are checked apart, so that a filter refused by the one cannot slip through
    // the other.
    try {
        pump.Plan();
        FAIL() << "Plan accepted the filter";
    } catch (const ib::Exception& e) {
        EXPECT_TRUE(refused(e)) << e.Message;
    }
    try {
        pump.Execute();
        FAIL() << "Execute accepted the filter";
    } catch (const ib::Exception& e) {
        EXPECT_TRUE(refused(e)) << e.Message;
    }
}

// On the server path the filter is joined to each piece's key range: one
// that closed its own parenthesis would send its rows with every piece.
TEST_F(TableCopy, FilterThatIsNotOneExpressionIsRefusedBeforeAnyChange) {
    Make(kOrders, numberedRows("ORDERS", 20));
    target->exec("INSERT INTO ORDERS (ID) VALUES (99)");
    pump.SetTransferMode(tmServer);
    pump.OnGetFilter = [](TKOVIBDataPump&, const std::string&, std::string& filter) {
        // Opening and closing parentheses are equal in number, so counting them would not be
        // enough. Put between parentheses this reads (ID < 5) OR (1=1), which is valid SQL, so the
        // engine would not object either; the order of the parentheses has to be checked.
        filter = "ID < 5) OR (1=1";
    };
    RecordEvents();
    try {
        Run({"ORDERS"}, CopyOnly());
        FAIL() << "the run accepted the filter";
    } catch (const ECheckError& e) {
        EXPECT_NE(e.Message.find("The filter of table ORDERS is not one condition: it closes a "
                                 "parenthesis it did not open"),
                  std::string::npos)
            << e.Message;
    }
    EXPECT_TRUE(Events("empty").empty());
    EXPECT_TRUE(Events("begin").empty());
    // Row 99 survives although CopyOnly empties the target, which proves that the filter is
    // checked before the deletion.
    EXPECT_EQ(target->rows("SELECT ID FROM ORDERS"), (Lines{"99"}));
}

TEST_F(TableCopy, ColumnsLeftOutAndLossyAssignmentsAreExposedPerTable) {
    Make({});
    source->exec(
        "CREATE TABLE T (ID INTEGER, EXTRA VARCHAR(5), N NUMERIC(18,4), TS TIMESTAMP, S "
        "VARCHAR(20), "
        "U VARCHAR(5) CHARACTER SET UTF8, B BIGINT, D DOUBLE PRECISION, C INTEGER, SAME "
        "VARCHAR(3))");
    target->exec(
        "CREATE TABLE T (ID INTEGER, N NUMERIC(18,2), TS DATE, S VARCHAR(10), U VARCHAR(20), B "
        "INTEGER, "
        "D FLOAT, C COMPUTED BY (ID + 1), SAME VARCHAR(3) CHARACTER SET UTF8)");
    source->exec(
        "INSERT INTO T VALUES (1, 'x', 1.2345, '2020-01-02 03:04:05', 'short', 'u', 7, 0.5, 3, "
        "'abc')");
    pump.SetOptions(CopyOnly());
    pump.TableNames() = {"T"};
    // EXTRA is missing in the target and C is computed there; both count as not copied, even
    // though C exists on both sides.
    const Lines notCopied{"EXTRA", "C"};
    // The declared types decide, not the values: S is listed although 'short' fits into ten
    // characters. U is not, since five UTF8 characters need at most 20 bytes, and neither is SAME,
    // whose length in characters is unchanged.
    const std::vector<TKOVIBDataPumpLossyColumn> lossy{{"N", dplScale},
                                                       {"TS", dplTimeOfDay},
                                                       {"S", dplLength},
                                                       {"B", dplRange},
                                                       {"D", dplPrecision}};

    const TKOVIBDataPumpPlan plan = pump.Plan();
    ASSERT_EQ(plan.Tables.size(), 1u);
    EXPECT_EQ(plan.Tables[0].ColumnsNotCopied, notCopied);
    EXPECT_EQ(plan.Tables[0].LossyColumns, lossy);

    Lines seen;
    std::vector<TKOVIBDataPumpLossyColumn> seenLossy;
    // During a run the pump answers for the table it is working on, so the lists are copied out at
    // its end and then compared with the plan's.
    pump.OnTableEnd = [&](TKOVIBDataPump& p) {
        seen = p.ColumnsNotCopied();
        seenLossy = p.LossyColumns();
    };
    pump.Execute();
    EXPECT_EQ(seen, notCopied);
    EXPECT_EQ(seenLossy, lossy);
    EXPECT_EQ(target->rows("SELECT N, TS, S FROM T"), (Lines{"1.23|2020-01-02|short"}));
}

// NONE text going into a UTF8 column without a named source set is read as
// UTF8 whatever wrote it: the plan and the run say so, an error on such a
// value says what helps, and the value the error leaves out is counted, but
// only in a row that arrived.
TEST_F(TableCopy, NoneTextIntoADeclaredSetIsNamedAndItsValuesLeftOutCounted) {
    Make({});
    // O is OCTETS on both sides, so its lone E9 is plain bytes and passes. K may be null here and
    // not in the target, which is what makes row 3 fail after its V was already given up.
    source->exec(
        "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10), O VARCHAR(4) "
        "CHARACTER SET OCTETS, K VARCHAR(10))");
    target->exec(
        "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10) CHARACTER SET "
        "UTF8, O VARCHAR(4) CHARACTER SET OCTETS, K VARCHAR(10) NOT NULL)");
    // C3A9 is UTF-8 for an e acute, and passes; a lone E9 is not UTF-8. Row
    // 3 loses V too, and then fails as a whole on the NOT NULL K.
    source->exec(Lines{"INSERT INTO T VALUES (1, x'C3A9', x'E9', 'a')",
                       "INSERT INTO T VALUES (2, x'E9', x'E9', 'b')",
                       "INSERT INTO T VALUES (3, x'E9', x'E9', NULL)"});
    pump.SetOptions(CopyOnly());
    pump.SetTransferMode(tmRows);
    pump.TableNames() = {"T"};
    const TKOVIBDataPumpPlan plan = pump.Plan();
    EXPECT_EQ(plan.Tables.at(0).NoneTextColumns, Lines{"V"});
    EXPECT_EQ(plan.Tables.at(0).NoneTextReadAs, "UTF8");

    Lines errors;
    pump.OnError = [&](TKOVIBDataPump&, TKOVIBDataPumpErrorType, ib::Exception& e, bool& ignore) {
        errors.push_back(e.Message);
        ignore = true;
    };
    // Starts at -1 so that a handler that was not called cannot be mistaken for a count of 0.
    std::int64_t leftOut = -1;
    Lines noneText;
    pump.OnTableEnd = [&](TKOVIBDataPump& p) {
        leftOut = p.ValuesLeftOut();
        noneText = p.NoneTextColumns();
    };
    pump.Execute();
    // One error for V in row 2 and two for row 3: V first, then the row itself because of the null
    // K.
    ASSERT_EQ(errors.size(), 3u) << testing::PrintToString(errors);
    EXPECT_NE(
        errors[0].find("\nNONE text read as UTF8: name the source's character set for NONE text "
                       "(Record 2 of 3, Field V"),
        std::string::npos)
        << errors[0];
    // Two values were given up, but row 3 did not arrive, so just the one of row 2 counts.
    EXPECT_EQ(leftOut, 1);
    EXPECT_EQ(noneText, Lines{"V"});
    EXPECT_EQ(target->rows("SELECT ID, V, K FROM T ORDER BY ID"),
              (Lines{"1|\xC3\xA9|a", "2|<null>|b"}));

    // Read in a named set, the text is converted and nothing is said.
    pump.SetSourceCharSet("WIN1252");
    EXPECT_TRUE(pump.Plan().Tables.at(0).NoneTextColumns.empty());
}

class ChangedValues : public PathsFixture {};

// A dialect 1 NUMERIC is a double: moving into a dialect 3 NUMERIC rounds
// what has more decimal places than the scale. Such columns are lossy in the
// plan, and a run counts the values that actually changed, on every path.
TEST_P(ChangedValues, LossyColumnsCountTheValuesThatChanged) {
    if (!Available()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    for (TKOVIBDataPumpTransferMode mode : Paths()) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Each path starts from new databases, so no rows or counts of the path before can help it
        // pass.
        source.reset();
        target.reset();
        // M: double-backed; N: exact, scale narrowed; D: a dialect 1 DATE holds a time.
        Make({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, M NUMERIC(15,2), N NUMERIC(9,4), "
              "D DATE, V VARCHAR(8))"},
             {"INSERT INTO T VALUES (1, 123.456, 1.2345, '2020-01-02 03:04:05', 'ab   ')",
              "INSERT INTO T VALUES (2, 2.675, 1.23, '2020-01-02', 'abc')",
              "INSERT INTO T VALUES (3, 1.23, NULL, NULL, NULL)", "INSERT INTO T (ID) VALUES (4)"},
             GetParam(), 1);
        // The target made by Make has the source's dialect and is replaced by one of dialect 3
        // under the same file name. It has to go first: in a plain assignment the new object is
        // built before the old one is destroyed, and both would want target.fdb.
        target.reset();
        target = std::make_unique<zqtest::TestDatabase>(
            dir, "target.fdb",
            Lines{"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, M NUMERIC(15,2), N "
                  "NUMERIC(9,2), D DATE, V VARCHAR(3))"},
            GetParam(), 3);
        // Points the pump's target component at the database just made in place of the first.
        target->configure(dbsTarget);
        pump.SetOptions(CopyOnly());
        pump.SetTransferMode(mode);
        pump.TableNames() = {"T"};
        const std::vector<TKOVIBDataPumpLossyColumn> lossy{
            {"M", dplScale}, {"N", dplScale}, {"D", dplTimeOfDay}, {"V", dplLength}};
        EXPECT_EQ(pump.Plan().Tables.at(0).LossyColumns, lossy);
        std::int64_t changed = -1;
        pump.OnTableEnd = [&](TKOVIBDataPump& p) { changed = p.ValuesChanged(); };
        pump.Execute();
        // Rules out that the run fell back to another path, in which case the count below would
        // say nothing about this one.
        EXPECT_EQ(pump.TableTransfer(), mode);
        // 123.456 and 2.675 rounded, 1.2345 cut to 1.23 places, one time of
        // day dropped, two blanks cut; 1.23, 1.2300, midnight and 'abc' kept.
        EXPECT_EQ(changed, 5);
        EXPECT_EQ(target->rows("SELECT M, N, D, V FROM T ORDER BY ID"),
                  (Lines{"123.46|1.23|2020-01-02|ab ", "2.68|1.23|2020-01-02|abc",
                         "1.23|<null>|<null>|<null>", "<null>|<null>|<null>|<null>"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ChangedValues,
                         testing::Values(zqtest::Access::Embedded, zqtest::Access::Server),
                         AccessName);

}  // namespace
}  // namespace pumptest
