// Every path of the copy (rows, blocks, server) gives the same target and the
// same outcome on the same data: rows in and out, errors offered with their
// positions, in order.
#include <ibase.h>

#include "PumpFixture.h"
#include "ib/SQL.h"
#include "pump/copy/CopyPath.h"
#include "pump/sql/Statements.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;

// n rows of T from `first` on, made inside the engine.
std::string fill(int n, int first = 1) {
    return "EXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(first) + "; BEGIN WHILE (I < " +
           std::to_string(first + n) +
           ") DO BEGIN INSERT INTO T (ID, V, S) VALUES (:I, IIF(MOD(:I, 7) = 0, NULL, :I * 3), "
           "'row ' || :I); I = I + 1; END END";
}

const Lines kPlain = {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER, S VARCHAR(20))"};

// The type round-trip set: text in several character sets, blobs of both
// kinds, NULLs of every type (every other column of row 3).
const Lines kTypes = {
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, SI SMALLINT, BI BIGINT, N NUMERIC(18,4), "
    "D DECIMAL(9,2), F FLOAT, DP DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, B BOOLEAN, "
    "C CHAR(5), VC VARCHAR(40), U VARCHAR(10) CHARACTER SET UTF8, W VARCHAR(10) CHARACTER SET "
    "WIN1252, "
    "O VARCHAR(8) CHARACTER SET OCTETS, BT BLOB SUB_TYPE TEXT, BU BLOB SUB_TYPE TEXT CHARACTER SET "
    "UTF8, "
    "BW BLOB SUB_TYPE TEXT CHARACTER SET WIN1252, BB BLOB SUB_TYPE BINARY)"};
const Lines kTypeRows = {
    "INSERT INTO T VALUES (1, -32768, -9223372036854775808, -922337203685477.5808, 1234567.89, "
    "3.4e38, "
    "-2.2e-307, '0001-01-01', '23:59:59.9999', '9999-12-31 23:59:59.9999', TRUE, 'ab', 'trailing  "
    "', "
    "_UTF8 'Grüße €', _WIN1252 x'E4F6FC80', x'00FF1000', 'text blob', _UTF8 'Grüße €', _WIN1252 "
    "x'E4F6FC80', "
    "x'000102FF00')",
    "INSERT INTO T VALUES (2, 32767, 9223372036854775807, 0.0001, -0.01, 0.1, 0.1, '2000-02-29', "
    "'00:00:00', '2000-01-01 12:00:00', FALSE, '', '', _UTF8 '', _WIN1252 '', x'', '', _UTF8 '', "
    "_WIN1252 '', "
    "x'')",
    "INSERT INTO T (ID, BT, BB) VALUES (3, CAST(LPAD('', 30000, 'xyz') AS BLOB SUB_TYPE TEXT) || "
    "LPAD('', 30000, "
    "'q'), CAST(LPAD('', 30000, ASCII_CHAR(0)) AS BLOB) || LPAD('', 30000, ASCII_CHAR(255)))",
    "INSERT INTO T (ID, BT, BB) VALUES (4, LPAD('', 32000, 'a'), LPAD('', 32766, 'b'))",
    "INSERT INTO T (ID, BT, BB) VALUES (5, LPAD('', 32767, 'a'), LPAD('', 32765, 'b'))"};

// Blobs of every kind just below, at and just above the size that travels
// inline in the blocks path, and NULL.
const Lines kBlobSchema = {
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, BT BLOB SUB_TYPE TEXT, BB BLOB SUB_TYPE BINARY, "
    "BW BLOB SUB_TYPE TEXT CHARACTER SET WIN1252, BU BLOB SUB_TYPE TEXT CHARACTER SET UTF8)"};
Lines blobRows() {
    Lines rows;
    int id = 0;
    for (unsigned n :
         {pump::kInlineBlobBytes - 1, pump::kInlineBlobBytes, pump::kInlineBlobBytes + 1}) {
        const std::string length = std::to_string(n);
        rows.push_back("INSERT INTO T VALUES (" + std::to_string(++id) + ", LPAD('', " + length +
                       ", 'abc'), LPAD('', " + length +
                       ", ASCII_CHAR(0) || ASCII_CHAR(255)), LPAD('', " + length +
                       ", _WIN1252 x'E4F680'), LPAD(_UTF8 '', " + std::to_string(n / 4) +
                       ", _UTF8 '€𝄞'))");
    }
    rows.push_back("INSERT INTO T (ID) VALUES (" + std::to_string(++id) + ")");
    return rows;
}

struct PathCase {
    const char* name;
    Lines schema;
    Lines targetSchema;  // when the target differs
    Lines sourceRows;
    Lines targetRows;  // there before the copy
    TKOVIBDataPumpOptions options;
    std::int32_t commitRecords;
    std::string filter;
    bool serverFallsBack;  // the server path fails and the client path copies
};

// What a run leaves and reports, compared across paths.
struct Outcome {
    Lines target;
    Lines events;  // errors and the table's end, in order
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

void PrintTo(const Outcome& o, std::ostream* os) {
    for (const auto& e : o.events) *os << "\n  " << e;
    *os << "\n  " << o.target.size() << " target rows";
}

class CopyPaths : public PumpFixture,
                  public testing::WithParamInterface<std::tuple<PathCase, zqtest::Access>> {
protected:
    Outcome Run(TKOVIBDataPumpTransferMode mode) {
        const auto& [c, access] = GetParam();
        source.reset();
        target.reset();
        Make(c.schema, c.sourceRows, access);
        if (!c.targetSchema.empty()) {
            target.reset();
            target =
                std::make_unique<zqtest::TestDatabase>(dir, "target.fdb", c.targetSchema, access);
        }
        target->exec(c.targetRows);
        pump.SetOptions(c.options);
        pump.SetCommitRecords(c.commitRecords);
        pump.SetTransferMode(mode);
        pump.TableNames() = {"T"};
        pump.OnGetFilter = [&](TKOVIBDataPump&, const std::string&, std::string& filter) {
            filter = c.filter;
        };
        Outcome outcome;
        pump.OnError = [&](TKOVIBDataPump&, TKOVIBDataPumpErrorType type, ib::Exception& e,
                           bool& ignore) {
            outcome.events.push_back("error " + std::to_string(type) + " " + e.Message);
            ignore = true;
        };
        TKOVIBDataPumpTransferMode took = tmAuto;
        bool fellBack = false;
        pump.OnTableEnd = [&](TKOVIBDataPump& p) {
            outcome.events.push_back("end " + std::to_string(p.RecordsInput()) + "/" +
                                     std::to_string(p.RecordsOutput()));
            took = p.TableTransfer();
            fellBack = p.TransferFellBack();
        };
        pump.Execute();
        if (mode == tmServer && c.serverFallsBack) {
            EXPECT_TRUE(fellBack);
            EXPECT_EQ(took, tmBlocks);
        } else {
            EXPECT_FALSE(fellBack) << pump.TransferFallBackReason();
            EXPECT_EQ(took, mode);
        }
        outcome.target = target->rows("SELECT * FROM T ORDER BY ID");
        return outcome;
    }
};

TEST_P(CopyPaths, GiveTheSameTargetAndOutcome) {
    const auto& [c, access] = GetParam();
    if (access == zqtest::Access::Server && !zqtest::ServerConfigured())
        GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    const Outcome rows = Run(tmRows);
    EXPECT_EQ(Run(tmBlocks), rows);
    // The engine's own copy: through one server, and embedded on two paths.
    EXPECT_EQ(Run(tmServer), rows);
    // The source's rows arrived, unless the case expects errors.
    if (c.targetRows.empty() && !c.serverFallsBack && c.filter.empty() && c.targetSchema.empty()) {
        EXPECT_EQ(rows.target, source->rows("SELECT * FROM T ORDER BY ID"));
    }
}

const TKOVIBDataPumpOptions kEmpty{dpEmptyTargetTables};
const TKOVIBDataPumpOptions kKeep{};
const TKOVIBDataPumpOptions kSkipDuplicates{dpIgnoreDuplicates};

const PathCase kCases[] = {
    {"Types", kTypes, {}, kTypeRows, {}, kEmpty, 1000, "", false},
    {"BlobsAroundTheInlineSize", kBlobSchema, {}, blobRows(), {}, kEmpty, 1000, "", false},
    {"NoRows", kPlain, {}, {}, {}, kEmpty, 1000, "", false},
    {"OneRow", kPlain, {}, {fill(1)}, {}, kEmpty, 1000, "", false},
    {"BlockLess1", kPlain, {}, {fill(99)}, {}, kEmpty, 1000, "", false},
    {"Block", kPlain, {}, {fill(100)}, {}, kEmpty, 1000, "", false},
    {"BlockAnd1", kPlain, {}, {fill(101)}, {}, kEmpty, 1000, "", false},
    {"SeveralBlocks", kPlain, {}, {fill(350)}, {}, kEmpty, 1000, "", false},
    {"CommitEvery7", kPlain, {}, {fill(30)}, {}, kEmpty, 7, "", false},
    // A failing row in the middle of a block: offered for exactly that row.
    {"FailingRowInABlock",
     kPlain,
     {},
     {fill(150)},
     {"INSERT INTO T (ID) VALUES (57)"},
     kKeep,
     1000,
     "",
     true},
    // Duplicates of a primary key and of a unique index, skipped one by one.
    {"DuplicatesSkipped",
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER, S VARCHAR(20))",
      "CREATE UNIQUE INDEX T_V ON T (V)"},
     {},
     {fill(120)},
     {"INSERT INTO T (ID) VALUES (10)", "INSERT INTO T (ID, V) VALUES (1000, 60)"},
     kSkipDuplicates,
     1000,
     "",
     false},
    {"Filter", kPlain, {}, {fill(300)}, {}, kEmpty, 1000, "MOD(ID, 3) = 0 AND S <> 'row 9'", false},
    {"ComputedTargetColumn",
     kPlain,
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V COMPUTED BY (ID * 2), S VARCHAR(20))"},
     {fill(120)},
     {},
     kEmpty,
     1000,
     "",
     false},
    // The target spells a column in another letter case: the insert names
    // the target's column.
    {"ColumnSpelledInAnotherCase",
     kPlain,
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER, \"s\" VARCHAR(20))"},
     {fill(120)},
     {},
     kEmpty,
     1000,
     "",
     false},
    // Values too long for the target's column fail row by row.
    {"NarrowerTargetColumn",
     kPlain,
     {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER, S VARCHAR(6))"},
     {fill(120)},
     {},
     kEmpty,
     1000,
     "",
     true},
};

std::string caseName(const testing::TestParamInfo<CopyPaths::ParamType>& info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == zqtest::Access::Server ? "Server" : "Embedded");
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyPaths,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(zqtest::Access::Embedded,
                                                          zqtest::Access::Server)),
                         caseName);

class CopyPath : public PumpFixture {};

TEST_F(CopyPath, AutoTakesTheRowsPathForRowHandlersAndLoggingElseTheFastestPath) {
    const bool server = zqtest::ServerConfigured();
    Make(kPlain, {fill(5)}, server ? zqtest::Access::Server : zqtest::Access::Embedded);
    pump.SetOptions(kEmpty);
    pump.TableNames() = {"T"};
    TKOVIBDataPumpTransferMode took = tmAuto;
    pump.OnTableEnd = [&](TKOVIBDataPump& p) { took = p.TableTransfer(); };
    const TKOVIBDataPumpPlan plan = pump.Plan();
    ASSERT_EQ(plan.Tables.size(), 1u);
    EXPECT_EQ(plan.Tables[0].Transfer, server ? tmServer : tmBlocks);
    pump.Execute();
    EXPECT_EQ(took, server ? tmServer : tmBlocks);

    // A log handler wants every row's INSERT unless told otherwise.
    pump.OnLogSQL = [](TKOVIBDataPump&, const std::string&, TKOVIBDataPumpSQLType,
                       const std::string&) {};
    pump.Execute();
    EXPECT_EQ(took, tmRows);
    pump.SetLogDML(false);
    pump.Execute();
    EXPECT_EQ(took, server ? tmServer : tmBlocks);

    pump.AfterPost = [](TKOVIBDataPump&) {};
    pump.Execute();
    EXPECT_EQ(took, tmRows);
    EXPECT_EQ(target->count("T"), 5);

    // Chosen explicitly, the path runs even with a row handler set.
    pump.SetTransferMode(tmBlocks);
    pump.Execute();
    EXPECT_EQ(took, tmBlocks);
    EXPECT_EQ(target->count("T"), 5);
}

// A block fits the engine's limits for one statement (32,767 parameters,
// 64 KB of text, a message of 10 MB) and is as long as they let it be, up
// to 100 rows; a commit interval shorter than that cuts it.
TEST(BlockRows, FillsABlockWithinTheEngineLimits) {
    const ib::TColumnType integer{SQL_LONG, 0, 0, 4, 0};
    const ib::TColumnType wide{SQL_VARYING, 0, 0, 32000, 0};
    struct Shape {
        const char* name;
        std::size_t columns;
        ib::TColumnType type;
        std::int32_t commitRecords;
        int expected;  // 0: only within the limits
    };
    const Shape shapes[] = {
        {"narrow", 3, integer, 0, 100},
        {"commit interval", 3, integer, 7, 7},
        {"many columns", 1000, integer, 0, 0},
        {"wide rows", 20, wide, 0, 13},
    };
    for (const auto& shape : shapes) {
        std::vector<std::string> columns;
        for (std::size_t i = 0; i < shape.columns; ++i)
            columns.push_back("COLUMN_" + std::to_string(i));
        const std::vector<bool> inlined(shape.columns, false);
        const std::vector<ib::TColumnType> types(shape.columns, shape.type);
        const int rows = BlockRows("T", columns, inlined, types, shape.commitRecords);
        SCOPED_TRACE(shape.name);
        if (shape.expected) {
            EXPECT_EQ(rows, shape.expected);
        }
        EXPECT_GE(rows, 1);
        EXPECT_LE(static_cast<std::size_t>(rows) * shape.columns, 32767u);
        EXPECT_LE(sql::InsertBlock("T", columns, rows, inlined).size(), 65535u);
        EXPECT_LE(static_cast<std::size_t>(rows) * shape.columns * (shape.type.Length + 4),
                  10u << 20);
    }
}

TEST(ExternalSourceName, OnlyTheSameServerOrTheEmbeddedEngineOpensTheSourceItself) {
    struct Case {
        const char* target;
        const char* source;
        const char* expected;
    };
    for (const Case& c :
         {Case{"localhost:/d/t.fdb", "localhost:/d/s.fdb", "/d/s.fdb"},
          Case{"LocalHost:/d/t.fdb", "localhost:/d/s.fdb", "/d/s.fdb"},
          Case{"db1/3051:/d/t.fdb", "db1/3051:/d/s.fdb", "/d/s.fdb"},
          Case{"db1/3051:/d/t.fdb", "db1:/d/s.fdb", ""}, Case{"db1:/d/t.fdb", "db2:/d/s.fdb", ""},
          Case{"localhost:/d/t.fdb", "/d/s.fdb", ""}, Case{"/d/t.fdb", "localhost:/d/s.fdb", ""},
          Case{"/d/t.fdb", "/d/s.fdb", "/d/s.fdb"}, Case{"t.fdb", "../s.fdb", "../s.fdb"},
          Case{"C:\\d\\t.fdb", "C:\\d\\s.fdb", "C:\\d\\s.fdb"},
          Case{"inet://db1/d/t.fdb", "inet://db1/d/s.fdb", ""}, Case{"/d/t.fdb", "xnet://s", ""},
          Case{"INET4://db1/d/t.fdb", "/d/s.fdb", ""}})
        EXPECT_EQ(pump::ExternalSourceName(c.target, c.source), c.expected)
            << c.target << " " << c.source;
}

TEST_F(CopyPath, TwoPlainPathsTakeTheEnginesOwnCopy) {
    Make(kPlain, {fill(250)});
    Run({"T"}, CopyOnly());
    EXPECT_EQ(pump.TableTransfer(), tmServer);
    EXPECT_FALSE(pump.TransferFellBack()) << pump.TransferFallBackReason();
    EXPECT_EQ(pump.TransferReason(), "");
    EXPECT_EQ(target->rows("SELECT * FROM T ORDER BY ID"),
              source->rows("SELECT * FROM T ORDER BY ID"));
}

// The target through the server, the source a plain path of this process:
// the server cannot open it, and the run says which path it took instead.
TEST_F(CopyPath, TheServerPathAskedWhereTheEngineCannotOpenTheSourceNamesThePathTaken) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make(kPlain, {}, zqtest::Access::Server);
    source.reset();
    source = std::make_unique<zqtest::TestDatabase>(dir, "plain-source.fdb", kPlain,
                                                    zqtest::Access::Embedded);
    source->exec({fill(20)});
    source->configure(dbsSource);
    pump.SetTransferMode(tmServer);
    Run({"T"}, CopyOnly());
    EXPECT_EQ(pump.TableTransfer(), tmBlocks);
    EXPECT_FALSE(pump.TransferFellBack());
    EXPECT_EQ(pump.TransferReason(),
              "the server path was asked, but the target's engine cannot open the source itself");
    EXPECT_EQ(target->count("T"), 20);
}

TEST_F(CopyPath, TheServerPathNeverShowsTheSourcePasswordInAStatement) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make(kPlain, {fill(20)}, zqtest::Access::Server);
    zqtest::ServerUser reader(*source, {"T"});
    dbsSource.Params = {"user_name=" + reader.name(), "password=" + reader.password()};
    const std::string texts =
        "SELECT MON$SQL_TEXT FROM MON$STATEMENTS WHERE MON$SQL_TEXT IS NOT NULL";
    Lines seen;
    // The server's statement is still prepared when the table commits.
    pump.OnTableCommit = [&](TKOVIBDataPump&) {
        for (const auto* db : {target.get(), source.get()})
            for (const auto& text : db->rows(texts)) seen.push_back(text);
    };
    TKOVIBDataPumpTransferMode took = tmAuto;
    pump.OnTableEnd = [&](TKOVIBDataPump& p) { took = p.TableTransfer(); };
    Run({"T"}, kEmpty);
    EXPECT_EQ(took, tmServer) << pump.TransferFallBackReason();
    EXPECT_EQ(target->count("T"), 20);
    bool sawCopy = false;
    for (const auto& text : seen) {
        sawCopy = sawCopy || text.find("EXTERNAL DATA SOURCE") != std::string::npos;
        EXPECT_EQ(text.find(reader.password()), std::string::npos) << text;
    }
    EXPECT_TRUE(sawCopy);
}

TEST_F(CopyPath, AFailedServerCopyLeavesNoRowsBehind) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make(kPlain, {fill(50)}, zqtest::Access::Server);
    target->exec("INSERT INTO T (ID) VALUES (40)");
    pump.SetTransferMode(tmServer);
    // Rows the run's own target transaction sees when the client path starts.
    long long before = -1;
    pump.OnLogSQL = [&](TKOVIBDataPump& p, const std::string&, TKOVIBDataPumpSQLType,
                        const std::string& text) {
        if (before >= 0 || !p.TransferFellBack() || !text.starts_with("SELECT")) return;
        ib::TIBSQL count(p.TargetDatabase());
        count.SQL.SetText("SELECT COUNT(*) FROM T");
        count.ExecQuery();
        before = count.Fields(0).AsInt64();
        count.Close();
    };
    bool fellBack = false;
    pump.OnTableEnd = [&](TKOVIBDataPump& p) { fellBack = p.TransferFellBack(); };
    Lines errors;
    pump.OnError = [&](TKOVIBDataPump&, TKOVIBDataPumpErrorType, ib::Exception& e, bool& ignore) {
        errors.push_back(e.Message);
        ignore = true;
    };
    Run({"T"}, {});
    EXPECT_TRUE(fellBack);
    EXPECT_EQ(before, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].ends_with("(Record 40 of 50, IBErrorCode 335544665)")) << errors[0];
    EXPECT_EQ(target->count("T"), 50);
}

class MultiByteChar : public PathsFixture {};

// A CHAR in a set of several bytes a character comes padded to its length in
// bytes; on every path it arrives as the engine's own assignment gives it
// (INSERT ... SELECT inside one database), not with those blanks as characters.
// The blob makes the blocks path read its source query a second time.
TEST_P(MultiByteChar, ArrivesAsTheEnginesOwnAssignmentGivesIt) {
    if (!Available()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    const Lines targetTable = {
        "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, C VARCHAR(20) CHARACTER SET UTF8, "
        "F CHAR(5) CHARACTER SET UTF8, S VARCHAR(20) CHARACTER SET UNICODE_FSS, "
        "B BLOB SUB_TYPE TEXT)"};
    const char* const shown = "SELECT ID, C || '|', OCTET_LENGTH(C), F || '|', S || '|' FROM ";
    for (TKOVIBDataPumpTransferMode mode : Paths()) {
        SCOPED_TRACE(static_cast<int>(mode));
        source.reset();
        target.reset();
        Make({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, C CHAR(5) CHARACTER SET UTF8, "
              "F CHAR(5) CHARACTER SET UTF8, S CHAR(4) CHARACTER SET UNICODE_FSS, "
              "B BLOB SUB_TYPE TEXT)"},
             {"INSERT INTO T VALUES (1, 'ab', 'ab', 'ab', 'b')",
              "INSERT INTO T VALUES (2, _UTF8 'Grüße', _UTF8 '€', _UTF8 'ü', NULL)",
              "INSERT INTO T VALUES (3, '', '', '', '')", "INSERT INTO T (ID) VALUES (4)"},
             GetParam());
        target.reset();
        target = std::make_unique<zqtest::TestDatabase>(dir, "target.fdb", targetTable, GetParam());
        // The engine's own assignment, inside the source.
        source->exec(
            Lines{"CREATE TABLE E (ID INTEGER NOT NULL PRIMARY KEY, C VARCHAR(20) CHARACTER "
                  "SET UTF8, F CHAR(5) CHARACTER SET UTF8, S VARCHAR(20) CHARACTER SET "
                  "UNICODE_FSS, B BLOB SUB_TYPE TEXT)",
                  "INSERT INTO E SELECT * FROM T"});
        pump.SetTransferMode(mode);
        Run({"T"}, CopyOnly());
        EXPECT_EQ(pump.TableTransfer(), mode);
        EXPECT_EQ(target->rows(std::string(shown) + "T ORDER BY ID"),
                  source->rows(std::string(shown) + "E ORDER BY ID"));
        EXPECT_EQ(target->scalar("SELECT OCTET_LENGTH(C) FROM T WHERE ID = 1"), "5");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, MultiByteChar,
                         testing::Values(zqtest::Access::Embedded, zqtest::Access::Server),
                         AccessName);

}  // namespace
}  // namespace pumptest
