// Verify after a copy: a faithful copy reads identical, also where the
// target's types differ from the source's; each change in the target reads as
// a difference named by its key and columns, whatever a digest would miss.
#include <thread>

#include "PumpFixture.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;

// Each TEST_P below runs once for every access value in the instantiation further down. A test
// either calls Make, when both sides share their tables, or MakePair, when the target's types
// differ, and then sets up the pump itself.
class VerifyFixture : public PumpFixture, public testing::WithParamInterface<zqtest::Access> {
protected:
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so an instance for
    // server access shows up as skipped, not as passed.
    void SetUp() override {
        if (GetParam() == zqtest::Access::Server && !zqtest::ServerConfigured())
            GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    }
    // A source in `sourceDialect` and a dialect 3 target, each with its own
    // statements.
    void MakePair(const Lines& sourceStatements, const Lines& targetStatements,
                  int sourceDialect = 3) {
        // Tests call this in a loop, so the databases of the previous case may still be held here.
        // Both are released before Make builds the next pair.
        target.reset();
        source.reset();
        // The shared statements stay empty because the two sides declare their tables differently;
        // the source gets its tables and its rows from one list.
        Make({}, sourceStatements, GetParam(), sourceDialect);
        // The reset has to come before the assignment. make_unique runs first and the old object
        // is destroyed only afterwards, so without it two TestDatabase objects would exist at
        // once, the new one made under target.fdb while the old one was still held.
        target.reset();
        target =
            std::make_unique<zqtest::TestDatabase>(dir, "target.fdb", targetStatements, GetParam());
    }
};

// Searches by source table name, so callers don't depend on the order of the checks. The result
// refers into the vector passed in: keep that vector alive as long as the reference is used, and
// don't hold on to the result for a temporary.
const TKOVIBDataPumpTableCheck& CheckOf(const std::vector<TKOVIBDataPumpTableCheck>& checks,
                                        const std::string& table) {
    for (const auto& check : checks)
        if (check.SourceTable == table) return check;
    // A table without a check ends the test with an exception that names it, since there is no
    // element a reference could be returned to.
    throw std::runtime_error("no check of " + table);
}

// --- changes a digest of value hashes misses ---------------------------------

const Lines kTables = {
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), PRICE NUMERIC(9, 2), "
    "RATIO DOUBLE PRECISION, B BLOB SUB_TYPE 0, NOTE VARCHAR(10))",
    "CREATE TABLE ARR (ID INTEGER NOT NULL PRIMARY KEY, A INTEGER[3])",
    "CREATE TABLE U (V INTEGER, S VARCHAR(5))",  // no key: a multiset
    "CREATE TABLE W (CODE VARCHAR(5) NOT NULL UNIQUE, V INTEGER)"};
// The expectations rest on these rows: four in T, three in U of which two are equal, two in W. The
// second blob is 40001 bytes long, 40000 times 'x' and then 'y', so a change of its last byte lies
// far behind its start. ARR gets no rows here; the test inserts them through a helper.
const Lines kRows = {
    "INSERT INTO T VALUES (1, 'A1', 1.50, 0.1e0, 'blob-1', NULL)",
    "INSERT INTO T VALUES (2, 'b2', 2.25, 1e0 / 3, LPAD('', 40000, 'x') || 'y', 'n')",
    "INSERT INTO T VALUES (3, 'c', 3, NULL, NULL, 'o')",
    "INSERT INTO T VALUES (4, NULL, NULL, 2.5e0, NULL, NULL)",
    "INSERT INTO U VALUES (1, 'a')",
    "INSERT INTO U VALUES (2, 'b')",
    "INSERT INTO U VALUES (2, 'b')",
    "INSERT INTO W VALUES ('a', 1)",
    "INSERT INTO W VALUES ('b', 2)"};

// One case: what is done to the target after a copy, and what Verify must then report. Only one
// table may differ in a case, because the counts and texts are expected of `table` alone and the
// other tables must be identical.
struct Change {
    const char* what;
    Lines targetStatements;                             // run on the target after a faithful copy
    // A plain function pointer, so a lambda given here cannot capture anything and works only on
    // the database it is passed.
    void (*alter)(const zqtest::TestDatabase& target);  // or this; nullptr: none
    const char* table;                                  // the table that differs; "": none
    // These count rows, not values: two changed columns in one row give changed = 1. Without a key
    // a changed row cannot be paired with its old self, so it counts as one missing and one extra.
    long long changed, missing, extra;
    // Compared as a whole vector, so the wording and the order both matter.
    Lines differences;
};

// Two cases depend on exact numbers. With a hash that multiplies by 16 and adds the next byte,
// 'A1' gives 65 * 16 + 49 = 1089 and 'B!' gives 66 * 16 + 33 = 1089, so only a comparison of the
// values tells them apart. The amount added to RATIO is 2^-56, the distance between neighbouring
// doubles around 0.1: 0.1 lies between 2^-4 and 2^-3 and a double has 52 fraction bits. A smaller
// amount could be rounded away and leave the value as it was.
const Change kChanges[] = {
    {"faithful copy", {}, nullptr, "", 0, 0, 0, {}},
    {"values swapped between two rows",
     {"UPDATE T SET NAME = IIF(ID = 1, 'b2', 'A1') WHERE ID IN (1, 2)"},
     nullptr,
     "T",
     2,
     0,
     0,
     {"ID=1: NAME", "ID=2: NAME"}},
    {"'A1' stored as 'B!' (the same hash)",
     {"UPDATE T SET NAME = 'B!' WHERE ID = 1"},
     nullptr,
     "T",
     1,
     0,
     0,
     {"ID=1: NAME"}},
    {"a DOUBLE changed in its last bit",
     {"UPDATE T SET RATIO = RATIO + 1.3877787807814457e-17 WHERE ID = 1"},
     nullptr,
     "T",
     1,
     0,
     0,
     {"ID=1: RATIO"}},
    {"the last byte of a blob past its first segment",
     {"UPDATE T SET B = LPAD('', 40000, 'x') || 'z' WHERE ID = 2"},
     nullptr,
     "T",
     1,
     0,
     0,
     {"ID=2: B"}},
    {"two columns of one row",
     {"UPDATE T SET NAME = 'x', PRICE = 3.01 WHERE ID = 3"},
     nullptr,
     "T",
     1,
     0,
     0,
     {"ID=3: NAME, PRICE"}},
    {"a NULL that became ''",
     {"UPDATE T SET NOTE = '' WHERE ID = 4"},
     nullptr,
     "T",
     1,
     0,
     0,
     {"ID=4: NOTE"}},
    {"a missing row",
     {"DELETE FROM T WHERE ID = 3"},
     nullptr,
     "T",
     0,
     1,
     0,
     {"ID=3: missing in the target"}},
    {"an extra row",
     {"INSERT INTO T (ID) VALUES (9)"},
     nullptr,
     "T",
     0,
     0,
     1,
     {"ID=9: extra in the target"}},
    {"an array element",
     {},
     [](const zqtest::TestDatabase& target) {
         // The helper inserts a new row, and ID is the primary key, so the old row 1 has to go
         // first. The row count stays the same, and the new row differs from the source only in
         // its last element, 4 instead of 3.
         target.exec("DELETE FROM ARR WHERE ID = 1");
         zqtest::InsertIntegerArray(target, "ARR", "A", 1, {1, 2, 4});
     },
     "ARR",
     1,
     0,
     0,
     {"ID=1: A"}},
    {"an array set to NULL",
     {"UPDATE ARR SET A = NULL WHERE ID = 2"},
     nullptr,
     "ARR",
     1,
     0,
     0,
     {"ID=2: A"}},
    {"a row of a table without a key",
     {"UPDATE U SET S = 'c' WHERE V = 1"},
     nullptr,
     "U",
     0,
     1,
     1,
     {"V=1, S=a: missing in the target", "V=1, S=c: extra in the target"}},
    {"one of two equal rows of a table without a key",
     {"DELETE FROM U WHERE V = 2 ROWS 1"},
     nullptr,
     "U",
     0,
     1,
     0,
     {"V=2, S=b: missing in the target"}},
    {"a row paired by a unique key",
     {"UPDATE W SET V = 5 WHERE CODE = 'b'"},
     nullptr,
     "W",
     1,
     0,
     0,
     {"CODE=b: V"}},
};

// All cases share one pair of databases. Each round copies again before it makes its change, and
// the expectations hold only because that copy undoes the change of the round before: the extra
// row ID=9, for example, must be gone when the array case runs.
TEST_P(VerifyFixture, NamesEachChangedValueByKeyAndColumn) {
    Make(kTables, kRows, GetParam());
    zqtest::InsertIntegerArray(*source, "ARR", "A", 1, {1, 2, 3});
    zqtest::InsertIntegerArray(*source, "ARR", "A", 2, {4, 5, 6});
    pump.TableNames() = {"T", "ARR", "U", "W"};
    pump.SetOptions(CopyOnly());
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        // Must stay inside the loop and before the change; otherwise the differences of earlier
        // cases would add up.
        pump.Execute();
        // Runs for every case; an empty list changes nothing, which leaves the work to `alter` or,
        // for the faithful copy, to nobody.
        target->exec(c.targetStatements);
        if (c.alter) c.alter(*target);
        const std::vector<TKOVIBDataPumpTableCheck> checks = pump.Verify();
        ASSERT_EQ(checks.size(), 4u);
        for (const auto& check : checks) {
            SCOPED_TRACE(check.SourceTable);
            // An empty `table` equals no table's name, so the faithful case expects all four
            // tables to be identical.
            const bool differs = check.SourceTable == c.table;
            EXPECT_EQ(check.Identical, !differs);
            EXPECT_EQ(check.RowsChanged, differs ? c.changed : 0);
            EXPECT_EQ(check.RowsMissing, differs ? c.missing : 0);
            EXPECT_EQ(check.RowsExtra, differs ? c.extra : 0);
            EXPECT_EQ(check.Differences, differs ? c.differences : Lines{});
            // Changed rows exist on both sides and don't enter the sum. For the changed row of U
            // it is 3 - 1 + 1 = 3, for the row deleted from T it is 4 - 1 + 0 = 3.
            EXPECT_EQ(check.TargetRows, check.SourceRows - check.RowsMissing + check.RowsExtra);
            // Expected of U as well, so the lack of a key alone does not set this flag.
            EXPECT_FALSE(check.Unordered);
        }
        // The cases alter the target only, so the source counts stay those of kRows in every
        // round.
        EXPECT_EQ(CheckOf(checks, "T").SourceRows, 4);
        EXPECT_EQ(CheckOf(checks, "U").SourceRows, 3);
    }
}

// --- faithful copies into other types, on every path ----------------------------

struct Faithful {
    const char* what;
    // Applies to the source only. In dialect 1 a DATE also holds a time of day, which is why the
    // first case needs a TIMESTAMP in the target to keep 10:11:12.
    int sourceDialect;
    Lines source;  // tables and rows
    Lines target;
    // Handed to the pump anew for each case, so the WIN1252 of one case does not carry over into
    // the next.
    const char* sourceCharSet;
    // These run once, after the copies on all paths were found identical, and show that the
    // tolerance for other types does not hide real changes.
    Lines change;       // then run on the target
    Lines differences;  // that Verify names
};

// The cases fix what counts as equal. 1.23 equals 1.2300 in a column with four decimals, and
// 1.2345 does not. CHAR padding is ignored when the lengths differ, but the trailing blank of a
// VARCHAR counts: 'a ' against 'a' is a difference in V. By value 9.5 comes before 10.25, as text
// after it, so a merge in text order would pair the wrong rows. Key values are written with the
// source's scale, hence K=9.50 although the target has three decimals.
const Faithful kFaithful[] = {
    {"dialect 1 DATE into a dialect 3 TIMESTAMP, float-backed NUMERIC into an exact one",
     1,
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, D DATE, N NUMERIC(15, 2))",
      "INSERT INTO T VALUES (1, '2020-05-06 10:11:12', 1.23)",
      "INSERT INTO T VALUES (2, '2021-01-01', 0.1)", "INSERT INTO T VALUES (3, NULL, -7)"},
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, D TIMESTAMP, N NUMERIC(18, 2))"},
     "",
     {"UPDATE T SET D = DATEADD(1 SECOND TO D) WHERE ID = 1", "UPDATE T SET N = 0.11 WHERE ID = 2"},
     {"ID=1: D", "ID=2: N"}},
    {"DATE into TIMESTAMP at midnight, NUMERIC(9,2) into NUMERIC(18,4), CHAR(10) into CHAR(5)",
     3,
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, D DATE, P NUMERIC(9, 2), C CHAR(10), "
      "V VARCHAR(5))",
      "INSERT INTO T VALUES (1, '2020-05-06', 1.23, 'abc', 'a ')",
      "INSERT INTO T VALUES (2, NULL, -0.05, '', 'b')"},
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, D TIMESTAMP, P NUMERIC(18, 4), "
      "C CHAR(5), V VARCHAR(5))"},
     "",
     {"UPDATE T SET D = '2020-05-06 00:00:01', P = 1.2345, V = 'a' WHERE ID = 1",
      "UPDATE T SET C = 'x' WHERE ID = 2"},
     {"ID=1: D, P, V", "ID=2: C"}},
    {"NONE text read as WIN1252 into UTF8",
     3,
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, C CHAR(6), V VARCHAR(10), "
      "B BLOB SUB_TYPE TEXT)",
      "INSERT INTO T VALUES (1, x'E9E8', x'4EE4EF7665', CAST(x'C4D680' AS BLOB SUB_TYPE TEXT))",
      "INSERT INTO T VALUES (2, 'a', 'b', 'c')"},
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, C CHAR(6) CHARACTER SET UTF8, "
      "V VARCHAR(10) CHARACTER SET UTF8, B BLOB SUB_TYPE TEXT CHARACTER SET UTF8)"},
     "WIN1252",
     {"UPDATE T SET V = _UTF8 'Näïva' WHERE ID = 1", "UPDATE T SET B = _UTF8 'ÄÖ$' WHERE ID = 1"},
     {"ID=1: V, B"}},
    // In WIN1252 bytes the euro sign (0x80) sorts before 'é' (0xE9), in
    // UTF-8 after it: both sides are read in UTF-8.
    {"WIN1252 text keys into UTF8 ones",
     3,
     {"CREATE TABLE T (K VARCHAR(5) CHARACTER SET WIN1252 NOT NULL PRIMARY KEY, V INTEGER)",
      "INSERT INTO T VALUES ('z', 1)", "INSERT INTO T VALUES (_WIN1252 x'80', 2)",
      "INSERT INTO T VALUES (_WIN1252 x'E9', 3)", "INSERT INTO T VALUES ('a', 4)"},
     {"CREATE TABLE T (K VARCHAR(5) CHARACTER SET UTF8 NOT NULL PRIMARY KEY, V INTEGER)"},
     "",
     {"DELETE FROM T WHERE V = 3", "UPDATE T SET V = 9 WHERE V = 2"},
     {"K=é: missing in the target", "K=€: V"}},
    {"NUMERIC keys in the order of their values, not their text",
     3,
     {"CREATE TABLE T (K NUMERIC(9, 2) NOT NULL PRIMARY KEY, V INTEGER)",
      "INSERT INTO T VALUES (9.5, 1)", "INSERT INTO T VALUES (10.25, 2)"},
     {"CREATE TABLE T (K NUMERIC(18, 3) NOT NULL PRIMARY KEY, V INTEGER)"},
     "",
     {"DELETE FROM T WHERE K = 9.5"},
     {"K=9.50: missing in the target"}},
    {"a table without any key",
     3,
     {"CREATE TABLE T (V INTEGER, D DATE, S CHAR(3))",
      "INSERT INTO T VALUES (1, '2020-01-01', 'a')", "INSERT INTO T VALUES (1, '2020-01-01', 'a')",
      "INSERT INTO T VALUES (NULL, NULL, NULL)"},
     {"CREATE TABLE T (V INTEGER, D DATE, S VARCHAR(5))"},
     "",
     {"UPDATE T SET D = '2020-01-02' WHERE V IS NULL"},
     {"V=NULL, D=NULL, S=NULL: missing in the target",
      "V=NULL, D=2020-01-02, S=NULL: extra in the target"}},
};

// For each case the same pair is copied and verified on three paths in turn, and a change is made
// only at the end. A difference found inside the inner loop therefore comes from the copy or the
// comparison, not from the case's own statements.
TEST_P(VerifyFixture, FaithfulCopiesIntoOtherTypesAreIdenticalOnEveryPath) {
    for (const Faithful& f : kFaithful) {
        SCOPED_TRACE(f.what);
        // Every case declares its own T, so the databases are built anew; the pump object and its
        // settings stay and are set again below.
        MakePair(f.source, f.target, f.sourceDialect);
        pump.TableNames() = {"T"};
        pump.SetOptions(CopyOnly());
        pump.SetSourceCharSet(f.sourceCharSet);
        for (TKOVIBDataPumpTransferMode mode : {tmRows, tmBlocks, tmAuto}) {
            SCOPED_TRACE("path " + std::to_string(mode));
            pump.SetTransferMode(mode);
            pump.Execute();
            const std::vector<TKOVIBDataPumpTableCheck> checks = pump.Verify();
            ASSERT_EQ(checks.size(), 1u);
            // Prints the differences on failure, since the flag alone would not tell which column
            // a path got wrong.
            EXPECT_TRUE(checks[0].Identical) << testing::PrintToString(checks[0].Differences);
            EXPECT_EQ(checks[0].SourceRows, checks[0].TargetRows);
        }
        // Changes what the last path, tmAuto, copied. No copy follows, so the next Verify sees
        // exactly these changes.
        target->exec(f.change);
        const TKOVIBDataPumpTableCheck check = pump.Verify().at(0);
        EXPECT_FALSE(check.Identical);
        EXPECT_EQ(check.Differences, f.differences);
    }
}

// --- conversions a migration meets: one judge for the copy and Verify --------

// Each table is copied on every path; the columns the types make lossy are
// named, the run counts the values it changed and names their rows, and
// Verify differs exactly for those rows.
struct Conversion {
    const char* what;
    Lines source;  // tables and rows
    Lines target;
    // Judged by the column types, not by the rows: a column can be listed here while `changed` is
    // 0, as V and D are in the case of faithful conversions.
    std::vector<TKOVIBDataPumpLossyColumn> lossy;
    // Counts values, not rows: the first case changes four values in a single row.
    std::int64_t changed;  // values the run counts as changed
    Lines changedRows;     // named by the run, and by Verify as its differences
    Lines fromDefault;     // target columns the source lacks
};

// The first case sits just past the limits: 9007199254740993 is 2^53 + 1 and 16777217 is 2^24 + 1,
// the first whole numbers a DOUBLE and a FLOAT cannot hold. S and J are not listed as lossy
// because each SMALLINT fits a FLOAT and each INTEGER a DOUBLE. Blanks depend on the target: 'abc'
// with three blanks loses them in VARCHAR(3), a change, while CHAR(5) pads the value anyway, so
// there it counts as unchanged.
const Conversion kConversions[] = {
    {"exact numbers into floats, beyond what a float holds and within it",
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, B BIGINT, I INTEGER, N NUMERIC(18, 2), "
      "M NUMERIC(18, 4), S SMALLINT, J INTEGER)",
      "INSERT INTO T VALUES (1, 9007199254740993, 16777217, 90071992547409.93, "
      "99999999999999.9999, 5, 7)",
      "INSERT INTO T VALUES (2, 12, 3, 1.10, 1.5, 1, 2)"},
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, B DOUBLE PRECISION, I FLOAT, "
      "N DOUBLE PRECISION, M DOUBLE PRECISION, S FLOAT, J DOUBLE PRECISION)"},
     {{"B", dplPrecision}, {"I", dplPrecision}, {"N", dplPrecision}, {"M", dplPrecision}},
     4,
     {"ID=1: B, I, N, M"},
     {}},
    {"text into numbers and floats into text",
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, P VARCHAR(10), Q VARCHAR(10), "
      "R VARCHAR(10), D DOUBLE PRECISION, E DOUBLE PRECISION)",
      "INSERT INTO T VALUES (1, '1.239', '1.5', ' 12 ', 0.30000000000000004, 0.5)",
      "INSERT INTO T VALUES (2, '1.20', '7', '-3', 1e14, 1.5e-7)"},
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, P NUMERIC(15, 2), Q INTEGER, R INTEGER, "
      "D VARCHAR(30), E VARCHAR(30))"},
     {{"P", dplTextRead},
      {"Q", dplTextRead},
      {"R", dplTextRead},
      {"D", dplFloatText},
      {"E", dplFloatText}},
     3,
     {"ID=1: P, Q, D"},
     {}},
    {"TIME into TIMESTAMP takes a date; a text blob into a shorter VARCHAR loses blanks",
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, T TIME, B BLOB SUB_TYPE TEXT)",
      "INSERT INTO T VALUES (1, '10:00', 'abc   ')", "INSERT INTO T VALUES (2, NULL, 'ab')"},
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, T TIMESTAMP, B VARCHAR(3))"},
     {{"T", dplDateAdded}, {"B", dplLength}},
     2,
     {"ID=1: T, B"},
     {}},
    {"faithful: OCTETS padding, blanks a CHAR pads anyway, dates written as text",
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, O CHAR(4) CHARACTER SET OCTETS, "
      "V VARCHAR(8), D VARCHAR(30), S TIMESTAMP)",
      "INSERT INTO T VALUES (1, x'0102', 'abc   ', '2024-01-05 10:11:12.5', "
      "'2024-02-29 23:59:59')",
      "INSERT INTO T VALUES (2, NULL, 'a', '2024-01-05', NULL)"},
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, O CHAR(8) CHARACTER SET OCTETS, "
      "V CHAR(5), D TIMESTAMP, S VARCHAR(30), CREATED_AT TIMESTAMP DEFAULT CURRENT_TIMESTAMP)"},
     {{"V", dplLength}, {"D", dplTextRead}},
     0,
     {},
     {"CREATED_AT"}},
    // A server walking the index orders 'a' + TAB before 'a', the client's
    // merge after it: the table is compared as unordered rows instead.
    {"NONE text keys a server orders otherwise than the merge",
     {"CREATE TABLE T (K VARCHAR(5) NOT NULL PRIMARY KEY, V INTEGER)",
      "INSERT INTO T VALUES ('a', 1)", "INSERT INTO T VALUES ('a' || ASCII_CHAR(9), 2)",
      "INSERT INTO T VALUES ('b', 3)"},
     {"CREATE TABLE T (K VARCHAR(5) NOT NULL PRIMARY KEY, V INTEGER)"},
     {},
     0,
     {},
     {}},
};

// The same expected lists are held against the plan, the run and Verify, so the three cannot drift
// apart: what the run names as changed must be, text for text, what Verify names as different.
TEST_P(VerifyFixture, EveryConversionIsJudgedOnceForTheRunAndForVerify) {
    for (const Conversion& c : kConversions) {
        SCOPED_TRACE(c.what);
        MakePair(c.source, c.target);
        pump.TableNames() = {"T"};
        pump.SetOptions(CopyOnly());
        std::vector<TKOVIBDataPumpLossyColumn> lossy;
        // No case expects -1, so if OnTableEnd did not fire in the first run, the test would fail
        // instead of matching an expected 0.
        std::int64_t changed = -1;
        Lines changedRows, fromDefault;
        // Assigned again for each case because it captures that case's local variables by
        // reference. Only one table is copied, so what it stores is the result of the whole run.
        pump.OnTableEnd = [&](TKOVIBDataPump& p) {
            lossy = p.LossyColumns();
            changed = p.ValuesChanged();
            changedRows = p.ChangedRows();
            fromDefault = p.ColumnsFromDefault();
        };
        // Named before the copy: the dry run reads the same table.
        const TKOVIBDataPumpPlan plan = pump.Plan();
        EXPECT_EQ(plan.Tables.at(0).LossyColumns, c.lossy);
        EXPECT_EQ(plan.Tables.at(0).ColumnsFromDefault, c.fromDefault);
        for (TKOVIBDataPumpTransferMode mode : {tmRows, tmBlocks, tmAuto}) {
            SCOPED_TRACE("path " + std::to_string(mode));
            pump.SetTransferMode(mode);
            pump.Execute();
            EXPECT_EQ(lossy, c.lossy);
            EXPECT_EQ(changed, c.changed);
            EXPECT_EQ(changedRows, c.changedRows);
            EXPECT_EQ(fromDefault, c.fromDefault);
            const TKOVIBDataPumpTableCheck check = pump.Verify().at(0);
            // Lossy columns alone don't make a table differ; only values that really changed do.
            EXPECT_EQ(check.Identical, c.changedRows.empty());
            EXPECT_EQ(check.Differences, c.changedRows);
            // In these cases a conversion alters values but drops no row, so the counts agree even
            // where the contents differ.
            EXPECT_EQ(check.SourceRows, check.TargetRows);
        }
    }
}

// A keyed table's count is its changed values only: a row that failed (only
// in the source) and a row the target kept (only in the target) are no change.
TEST_P(VerifyFixture, AKeyedTableCountsOnlyItsChangedValues) {
    // Three rows, three fates: ID 1 arrives with 1.2345 cut to two decimals, ID 2 fails because
    // its NULL meets a NOT NULL column, and ID 99 exists only in the target. Only the first may be
    // counted.
    MakePair({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N NUMERIC(18, 4), X INTEGER)",
              "INSERT INTO T VALUES (1, 1.2345, 1)", "INSERT INTO T VALUES (2, 1.5, NULL)"},
             {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N NUMERIC(18, 2), "
              "X INTEGER NOT NULL)",
              "INSERT INTO T VALUES (99, 0, 0)"});
    RecordEvents();
    std::int64_t changed = -1;
    Lines changedRows;
    // Set after RecordEvents, so that no handler installed there can take its place.
    pump.OnTableEnd = [&](TKOVIBDataPump& p) {
        changed = p.ValuesChanged();
        changedRows = p.ChangedRows();
    };
    Run({"T"}, TKOVIBDataPumpOptions{});  // the target keeps its row
    // The one error belongs to ID 2. Without it the test would not show that a failed row stays
    // out of the count.
    ASSERT_EQ(Events("error").size(), 1u) << testing::PrintToString(events);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(changedRows, Lines{"ID=1: N"});
}

// A value the target's type cannot take fails its row, which the run names
// and lets pass; Verify still gives every table its line, the failed row
// named as missing and the rows that arrived compared as values.
TEST_P(VerifyFixture, ARowThatCouldNotBeConvertedIsNamedAndEveryOtherCompared) {
    // T has one value for each outcome: ID 1 converts and compares equal, ID 2 is no date and
    // fails, ID 3 is converted by the engine but reported as a difference. U holds a good row, to
    // show that the trouble in T does not reach the next table.
    MakePair({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, D VARCHAR(20))",
              "CREATE TABLE U (ID INTEGER NOT NULL PRIMARY KEY)",
              "INSERT INTO T VALUES (1, '2024-01-05')", "INSERT INTO T VALUES (2, 'not a date')",
              "INSERT INTO T VALUES (3, '5.1.2024')", "INSERT INTO U VALUES (1)"},
             {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, D DATE)",
              "CREATE TABLE U (ID INTEGER NOT NULL PRIMARY KEY)"});
    RecordEvents();
    Run({"T", "U"}, CopyOnly());
    ASSERT_EQ(Events("error").size(), 1u) << testing::PrintToString(events);
    // The message names the record, here the second one, which is also the row with ID 2.
    EXPECT_NE(Events("error")[0].find("Record 2"), std::string::npos) << Events("error")[0];
    const std::vector<TKOVIBDataPumpTableCheck> checks = pump.Verify();
    ASSERT_EQ(checks.size(), 2u);
    // A date in another form than the engine's own cannot be read back here:
    // named, never passed as identical.
    EXPECT_EQ(CheckOf(checks, "T").Differences, (Lines{"ID=2: missing in the target", "ID=3: D"}));
    EXPECT_TRUE(CheckOf(checks, "U").Identical);
}

// AccessName turns the parameter into the last part of each test's name, so a failure shows which
// kind of access it belongs to.
INSTANTIATE_TEST_SUITE_P(Access, VerifyFixture,
                         testing::Values(zqtest::Access::Embedded, zqtest::Access::Server),
                         AccessName);

// --- what a check holds beyond its counts ------------------------------------

class VerifyCheck : public PumpFixture {};

// The numbers follow from 30 rows with V equal to ID. The filter leaves IDs 6 to 30, which is 25
// rows, and the update changes IDs 11 to 30, which is 20. The list stops after ten, at ID=20,
// while RowsChanged goes on counting.
TEST_F(VerifyCheck, NamesTheFirstTenDifferencesCountsAllAndKeepsTheSourceFilter) {
    Make({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)"},
         {"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 30) DO BEGIN "
          "INSERT INTO T VALUES (:I, :I); I = I + 1; END END"});
    // Still set when Verify runs. If Verify read the source without the filter, IDs 1 to 5 would
    // be counted too and SourceRows would be 30.
    pump.OnGetFilter = [](TKOVIBDataPump&, const std::string&, std::string& filter) {
        filter = "ID > 5";
    };
    Run({"T"}, CopyOnly());
    target->exec("UPDATE T SET V = 0 WHERE ID > 10");
    const TKOVIBDataPumpTableCheck check = pump.Verify().at(0);
    EXPECT_EQ(check.SourceFilter, "ID > 5");
    EXPECT_EQ(check.SourceRows, 25);
    EXPECT_EQ(check.RowsChanged, 20);
    // Holds the key only, without the column names that the entries of Differences carry.
    EXPECT_EQ(check.FirstDifference, "ID=11");
    ASSERT_EQ(check.Differences.size(), 10u);
    EXPECT_EQ(check.Differences.back(), "ID=20: V");
}

// A stop that cancels the servers' sort of the last table ends the
// verification as stopped; the table is not reported as "not compared".
TEST_F(VerifyCheck, AStopDuringTheLastTablesSortEndsVerifyAsStopped) {
    // Text keys are compared in UTF-8, which the servers sort: no index helps.
    Make({"CREATE TABLE T (K VARCHAR(12) CHARACTER SET WIN1252 NOT NULL PRIMARY KEY)"},
         {"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 600000) DO BEGIN "
          "INSERT INTO T VALUES ('k' || :I); I = I + 1; END END"});
    Run({"T"}, CopyOnly());
    std::stop_source stop;
    // The test needs Verify to be still at work after 300 milliseconds; the 600000 keys to be
    // sorted are there to make it last that long. The thread uses `stop` by reference, so it must
    // end before that variable does.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    // EXPECT_THROW catches other exceptions as well and lets the test go on, so the join below is
    // always reached. An std::thread destroyed while still joinable would terminate the whole test
    // program.
    EXPECT_THROW(pump.Verify(stop.get_token()), EPumpStopped);
    stopper.join();
}

}  // namespace
}  // namespace pumptest
