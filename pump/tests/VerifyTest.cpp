// Verify after a copy: a faithful copy reads identical, also where the
// target's types differ from the source's; each change in the target reads as
// a difference named by its key and columns, whatever a digest would miss.
#include "PumpFixture.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;

class VerifyFixture : public PumpFixture, public testing::WithParamInterface<zqtest::Access> {
protected:
    void SetUp() override {
        if (GetParam() == zqtest::Access::Server && !zqtest::ServerConfigured())
            GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    }
    // A source in `sourceDialect` and a dialect 3 target, each with its own
    // statements.
    void MakePair(const Lines& sourceStatements, const Lines& targetStatements,
                  int sourceDialect = 3) {
        target.reset();
        source.reset();
        Make({}, sourceStatements, GetParam(), sourceDialect);
        target.reset();
        target =
            std::make_unique<zqtest::TestDatabase>(dir, "target.fdb", targetStatements, GetParam());
    }
};

const TKOVIBDataPumpTableCheck& CheckOf(const std::vector<TKOVIBDataPumpTableCheck>& checks,
                                        const std::string& table) {
    for (const auto& check : checks)
        if (check.SourceTable == table) return check;
    throw std::runtime_error("no check of " + table);
}

// --- changes a digest of value hashes misses ---------------------------------

const Lines kTables = {
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), PRICE NUMERIC(9, 2), "
    "RATIO DOUBLE PRECISION, B BLOB SUB_TYPE 0, NOTE VARCHAR(10))",
    "CREATE TABLE ARR (ID INTEGER NOT NULL PRIMARY KEY, A INTEGER[3])",
    "CREATE TABLE U (V INTEGER, S VARCHAR(5))",  // no key: a multiset
    "CREATE TABLE W (CODE VARCHAR(5) NOT NULL UNIQUE, V INTEGER)"};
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

struct Change {
    const char* what;
    Lines targetStatements;                             // run on the target after a faithful copy
    void (*alter)(const zqtest::TestDatabase& target);  // or this; nullptr: none
    const char* table;                                  // the table that differs; "": none
    long long changed, missing, extra;
    Lines differences;
};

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

TEST_P(VerifyFixture, NamesEachChangedValueByKeyAndColumn) {
    Make(kTables, kRows, GetParam());
    zqtest::InsertIntegerArray(*source, "ARR", "A", 1, {1, 2, 3});
    zqtest::InsertIntegerArray(*source, "ARR", "A", 2, {4, 5, 6});
    pump.TableNames() = {"T", "ARR", "U", "W"};
    pump.SetOptions(CopyOnly());
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        pump.Execute();
        target->exec(c.targetStatements);
        if (c.alter) c.alter(*target);
        const std::vector<TKOVIBDataPumpTableCheck> checks = pump.Verify();
        ASSERT_EQ(checks.size(), 4u);
        for (const auto& check : checks) {
            SCOPED_TRACE(check.SourceTable);
            const bool differs = check.SourceTable == c.table;
            EXPECT_EQ(check.Identical, !differs);
            EXPECT_EQ(check.RowsChanged, differs ? c.changed : 0);
            EXPECT_EQ(check.RowsMissing, differs ? c.missing : 0);
            EXPECT_EQ(check.RowsExtra, differs ? c.extra : 0);
            EXPECT_EQ(check.Differences, differs ? c.differences : Lines{});
            EXPECT_EQ(check.TargetRows, check.SourceRows - check.RowsMissing + check.RowsExtra);
            EXPECT_FALSE(check.KeyOrderDiffers);
        }
        EXPECT_EQ(CheckOf(checks, "T").SourceRows, 4);
        EXPECT_EQ(CheckOf(checks, "U").SourceRows, 3);
    }
}

// --- faithful copies into other types, on every path ----------------------------

struct Faithful {
    const char* what;
    int sourceDialect;
    Lines source;  // tables and rows
    Lines target;
    const char* sourceCharSet;
    Lines change;       // then run on the target
    Lines differences;  // that Verify names
};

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

TEST_P(VerifyFixture, FaithfulCopiesIntoOtherTypesAreIdenticalOnEveryPath) {
    for (const Faithful& f : kFaithful) {
        SCOPED_TRACE(f.what);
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
            EXPECT_TRUE(checks[0].Identical) << testing::PrintToString(checks[0].Differences);
            EXPECT_EQ(checks[0].SourceRows, checks[0].TargetRows);
        }
        target->exec(f.change);
        const TKOVIBDataPumpTableCheck check = pump.Verify().at(0);
        EXPECT_FALSE(check.Identical);
        EXPECT_EQ(check.Differences, f.differences);
    }
}

INSTANTIATE_TEST_SUITE_P(Access, VerifyFixture,
                         testing::Values(zqtest::Access::Embedded, zqtest::Access::Server),
                         AccessName);

// --- what a check holds beyond its counts ------------------------------------

class VerifyCheck : public PumpFixture {};

TEST_F(VerifyCheck, NamesTheFirstTenDifferencesCountsAllAndKeepsTheSourceFilter) {
    Make({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)"},
         {"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 30) DO BEGIN "
          "INSERT INTO T VALUES (:I, :I); I = I + 1; END END"});
    pump.OnGetFilter = [](TKOVIBDataPump&, const std::string&, std::string& filter) {
        filter = "ID > 5";
    };
    Run({"T"}, CopyOnly());
    target->exec("UPDATE T SET V = 0 WHERE ID > 10");
    const TKOVIBDataPumpTableCheck check = pump.Verify().at(0);
    EXPECT_EQ(check.SourceFilter, "ID > 5");
    EXPECT_EQ(check.SourceRows, 25);
    EXPECT_EQ(check.RowsChanged, 20);
    EXPECT_EQ(check.FirstDifference, "ID=11");
    ASSERT_EQ(check.Differences.size(), 10u);
    EXPECT_EQ(check.Differences.back(), "ID=20: V");
}

}  // namespace
}  // namespace pumptest
