// The server path in pieces of the key's order, each its own statement and
// commit: the table arrives whole, a stop waits for one piece at most, and a
// piece that fails leaves the rest to the client path, each row once.
#include "ConnectionPair.h"
#include "PumpFixture.h"
#include "pump/copy/CopyPath.h"
#include "pump/copy/TableCopy.h"
#include "pump/copy/TextConversion.h"
#include "pump/stop/RunStop.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;

constexpr std::int32_t kPieceRows = 7;

// What a copy reports: its pieces, commits (with the rows out at each),
// progress and errors (let pass); a stop once `stopAfterCommits` commits are in.
class PieceEvents final : public TTableEvents {
public:
    void GetFilter(std::string& filter) override { filter.clear(); }
    void BeforePost() override {}
    void AfterPost() override {}
    void Progress(std::int32_t percent) override { progress.push_back(percent); }
    void TableCommit() override {
        commits.push_back(copy->RecordsOutput());
        stopped = stopAfterCommits == static_cast<int>(commits.size());
    }
    void LogSQL(const std::string&, TKOVIBDataPumpSQLType, const std::string& text) override {
        if (text.find("EXTERNAL DATA SOURCE") != std::string::npos) ++pieces;
    }
    void Error(TKOVIBDataPumpErrorType, ib::Exception& e, bool& ignore) override {
        errors.push_back(e.Message);
        ignore = true;
    }
    void ThrowIfStopped() override {
        if (stopped) throw EPumpStopped();
    }
    void Reconnect(ib::TIBDatabase& database) override { pump::Reconnect(database); }

    const TTableCopy* copy = nullptr;
    int stopAfterCommits = 0;
    bool stopped = false;
    int pieces = 0;
    std::vector<std::int32_t> commits;
    std::vector<std::int32_t> progress;
    Lines errors;
};

struct Piecewise {
    std::string filter;
    bool ignoreDuplicates = false;
    bool singleTransaction = false;
};

class PiecesFixture : public PumpFixture {
protected:
    // Copies T from source to target on the server path, kPieceRows rows a
    // piece; the copy's error, if any, is raised after its connections close.
    void Copy(const Piecewise& how = {}) {
        std::exception_ptr failure;
        {
            ConnectionPair pair(*source, *target);
            TTableCopySetup setup;
            setup.Source = &pair.sourceDb;
            setup.Target = &pair.targetDb;
            setup.SourceTable = setup.TargetTable = "T";
            setup.Transfer = tmServer;
            setup.CommitRecords = 1000;
            setup.SingleTransaction = how.singleTransaction;
            setup.IgnoreDuplicates = how.ignoreDuplicates;
            setup.ExternalSource = ExternalSourceName(target->name(), source->name());
            setup.Filter = how.filter;
            setup.PieceRows = kPieceRows;
            copy = std::make_unique<TTableCopy>(std::move(setup), text, copyEvents);
            copyEvents.copy = copy.get();
            try {
                copy->PrepareSource();
                copy->Copy();
            } catch (...) {
                failure = std::current_exception();
                // Only what the copy committed stays.
                pair.targetTransaction.Rollback();
                pair.targetTransaction.StartTransaction();
            }
            copy->Release();
        }
        if (failure) std::rethrow_exception(failure);
    }

    const TTextConversion text;
    PieceEvents copyEvents;
    std::unique_ptr<TTableCopy> copy;
};

// n rows (ID, V, S) of T from 1 on, made inside the engine.
std::string numbered(int n) {
    return "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " + std::to_string(n) +
           ") DO BEGIN INSERT INTO T (ID, V, S) VALUES (:I, :I * 3, 'row ' || :I); "
           "I = I + 1; END END";
}

// 50 rows keyed by (A, B), inserted in key order: A 1..10, each with five B.
const char* const kCompound =
    "CREATE TABLE T (A INTEGER NOT NULL, B VARCHAR(10) NOT NULL, V INTEGER, PRIMARY KEY (A, B))";
const char* const kCompoundRows =
    "EXECUTE BLOCK AS DECLARE A INTEGER = 1; BEGIN WHILE (A <= 10) DO BEGIN "
    "INSERT INTO T VALUES (:A, ' a', :A * 10); INSERT INTO T VALUES (:A, 'Y', :A * 10 + 1); "
    "INSERT INTO T VALUES (:A, 'b', :A * 10 + 2); INSERT INTO T VALUES (:A, 'x', :A * 10 + 3); "
    "INSERT INTO T VALUES (:A, 'z', :A * 10 + 4); A = A + 1; END END";
const char* const kPlain =
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER, S VARCHAR(20))";

struct WholeCase {
    const char* name;
    Lines sourceSchema;
    Lines targetSchema;  // empty: the source's
    Lines sourceRows;
    Lines targetRows;  // there before the copy
    Piecewise how;
    int pieces;            // statements on the server path
    const char* expected;  // run on the source: what the target holds after
    const char* held;      // run on the target
};

void PrintTo(const WholeCase& c, std::ostream* os) {
    *os << c.name;
}

class WholeInPieces : public PiecesFixture,
                      public testing::WithParamInterface<std::tuple<WholeCase, zqtest::Access>> {};

TEST_P(WholeInPieces, ArrivesWholeAndExact) {
    const auto& [c, access] = GetParam();
    if (access == zqtest::Access::Server && !zqtest::ServerConfigured())
        GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make(c.sourceSchema, c.sourceRows, access);
    if (!c.targetSchema.empty()) {
        target.reset();
        target = std::make_unique<zqtest::TestDatabase>(dir, "target.fdb", c.targetSchema, access);
    }
    target->exec(c.targetRows);
    Copy(c.how);
    EXPECT_EQ(copy->Transfer(), tmServer);
    EXPECT_FALSE(copy->FellBack()) << copy->FallBackReason();
    EXPECT_EQ(target->rows(c.held), source->rows(c.expected));
    EXPECT_EQ(copyEvents.pieces, c.pieces);
    // A commit and a progress step after each piece; the rows out at each
    // commit are the rows the pieces inserted so far.
    EXPECT_EQ(copyEvents.commits.size(), static_cast<std::size_t>(c.pieces));
    EXPECT_EQ(copyEvents.commits.back(), copy->RecordsOutput());
    EXPECT_TRUE(std::is_sorted(copyEvents.commits.begin(), copyEvents.commits.end()));
    ASSERT_FALSE(copyEvents.progress.empty());
    EXPECT_EQ(copyEvents.progress.back(), 100);
    EXPECT_EQ(copyEvents.progress.size(), static_cast<std::size_t>(c.pieces));
}

const WholeCase kWholeCases[] = {
    // 14 full pieces and one of 2 rows.
    {"IntegerKey",
     {kPlain},
     {},
     {numbered(100)},
     {},
     {},
     15,
     "SELECT * FROM T ORDER BY ID",
     "SELECT * FROM T ORDER BY ID"},
    // 14 full pieces and an empty one that says the table ended.
    {"ExactMultiple",
     {kPlain},
     {},
     {numbered(98)},
     {},
     {},
     15,
     "SELECT * FROM T ORDER BY ID",
     "SELECT * FROM T ORDER BY ID"},
    // Ties on A are told apart by B; the filter's 40 rows in 6 pieces.
    {"CompoundKeyAndFilter",
     {kCompound},
     {},
     {kCompoundRows},
     {},
     {"MOD(V, 5) <> 1"},
     6,
     "SELECT * FROM T WHERE MOD(V, 5) <> 1 ORDER BY A, B",
     "SELECT * FROM T ORDER BY A, B"},
    // A unique key of NOT NULL columns serves as well as a primary key.
    {"UniqueKey",
     {"CREATE TABLE T (ID INTEGER NOT NULL UNIQUE, V INTEGER, S VARCHAR(20))"},
     {},
     {numbered(20)},
     {},
     {},
     3,
     "SELECT * FROM T ORDER BY ID",
     "SELECT * FROM T ORDER BY ID"},
    // Skipped rows still move the pieces on: the target's 10 and 30 stay.
    {"DuplicatesSkipped",
     {kPlain},
     {},
     {numbered(40)},
     {"INSERT INTO T VALUES (10, -1, 'old')", "INSERT INTO T VALUES (30, -1, 'old')"},
     {"", true},
     6,
     "SELECT ID, IIF(ID IN (10, 30), 'old', S) FROM T ORDER BY ID",
     "SELECT ID, S FROM T ORDER BY ID"},
    // Without a key the block can carry exactly, one statement.
    {"KeyOfAnotherTypeOnTheTarget",
     {kPlain},
     {"CREATE TABLE T (ID BIGINT NOT NULL PRIMARY KEY, V INTEGER, S VARCHAR(20))"},
     {numbered(20)},
     {},
     {},
     1,
     "SELECT * FROM T ORDER BY ID",
     "SELECT * FROM T ORDER BY ID"},
    {"NullableUniqueKey",
     {"CREATE TABLE T (ID INTEGER UNIQUE, V INTEGER, S VARCHAR(20))"},
     {},
     {numbered(20)},
     {},
     {},
     1,
     "SELECT * FROM T ORDER BY ID",
     "SELECT * FROM T ORDER BY ID"},
    // In one transaction nothing commits before the run's end.
    {"SingleTransaction",
     {kPlain},
     {},
     {numbered(20)},
     {},
     {"", false, true},
     1,
     "SELECT * FROM T ORDER BY ID",
     "SELECT * FROM T ORDER BY ID"},
};

std::string wholeName(const testing::TestParamInfo<WholeInPieces::ParamType>& info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == zqtest::Access::Server ? "Server" : "Embedded");
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeInPieces,
                         testing::Combine(testing::ValuesIn(kWholeCases),
                                          testing::Values(zqtest::Access::Embedded,
                                                          zqtest::Access::Server)),
                         wholeName);

class ServerPieces : public PiecesFixture, public testing::WithParamInterface<zqtest::Access> {};

// A stop seen at a commit ends the copy before another piece starts: the
// committed pieces stay, nothing after them.
TEST_P(ServerPieces, AStopBetweenPiecesKeepsTheCommittedOnesAndEndsAtOnce) {
    if (GetParam() == zqtest::Access::Server && !zqtest::ServerConfigured())
        GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make({kPlain}, {numbered(100)}, GetParam());
    copyEvents.stopAfterCommits = 3;
    EXPECT_THROW(Copy(), EPumpStopped);
    EXPECT_EQ(copyEvents.pieces, 3);
    EXPECT_EQ(copy->RecordsOutput(), 3 * kPieceRows);
    EXPECT_EQ(target->rows("SELECT ID FROM T ORDER BY ID"),
              source->rows("SELECT ID FROM T WHERE ID <= 21 ORDER BY ID"));
}

struct LaterFailure {
    const char* name;
    Lines schema;
    Lines sourceRows;
    const char* failing;  // inserted in the target first: its source row fails
    std::string filter;
    const char* reason;                 // how the fall-back reason begins
    std::vector<std::int32_t> commits;  // rows out at each commit
    const char* error;                  // how the one error ends
    const char* expected;               // run on the source: what the target holds after
    const char* held;                   // run on the target
};

void PrintTo(const LaterFailure& c, std::ostream* os) {
    *os << c.name;
}

class LaterPieceFails
    : public PiecesFixture,
      public testing::WithParamInterface<std::tuple<LaterFailure, zqtest::Access>> {};

// The pieces before the failing one stay committed; the client path copies
// the rest from the row after their last key, offering the failing row with
// its position in the source query; no row is lost or copied twice.
TEST_P(LaterPieceFails, TheClientPathCopiesTheRestOnce) {
    const auto& [c, access] = GetParam();
    if (access == zqtest::Access::Server && !zqtest::ServerConfigured())
        GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make(c.schema, c.sourceRows, access);
    target->exec(c.failing);
    Copy({c.filter});
    EXPECT_TRUE(copy->FellBack());
    EXPECT_EQ(copy->Transfer(), tmBlocks);
    EXPECT_TRUE(copy->FallBackReason().starts_with(c.reason)) << copy->FallBackReason();
    EXPECT_EQ(copyEvents.commits, c.commits);
    ASSERT_EQ(copyEvents.errors.size(), 1u);
    EXPECT_TRUE(copyEvents.errors[0].ends_with(c.error)) << copyEvents.errors[0];
    EXPECT_EQ(target->rows(c.held), source->rows(c.expected));
}

const LaterFailure kLaterFailures[] = {
    // Piece 6 (rows 36..42) meets the target's 40.
    {"IntegerKey",
     {kPlain},
     {numbered(50)},
     "INSERT INTO T VALUES (40, -1, 'old')",
     "",
     "35 rows up to ID = 35 were committed, the rest failed: violation of PRIMARY or UNIQUE KEY",
     {7, 14, 21, 28, 35, 49},
     "(Record 40 of 50, IBErrorCode 335544665)",
     "SELECT ID, IIF(ID = 40, 'old', S) FROM T ORDER BY ID",
     "SELECT ID, S FROM T ORDER BY ID"},
    // The filter leaves 45 rows; (8, 'b') is the 33rd, in piece 5.
    {"CompoundKeyAndFilter",
     {kCompound},
     {kCompoundRows},
     "INSERT INTO T VALUES (8, 'b', -1)",
     "A <> 2",
     "28 rows up to A = 7, B = b were committed, the rest failed: violation of PRIMARY or UNIQUE",
     {7, 14, 21, 28, 44},
     "(Record 33 of 45, IBErrorCode 335544665)",
     "SELECT A, B, IIF(A = 8 AND B = 'b', -1, V) FROM T WHERE A <> 2 ORDER BY A, B",
     "SELECT * FROM T ORDER BY A, B"},
};

std::string laterName(const testing::TestParamInfo<LaterPieceFails::ParamType>& info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == zqtest::Access::Server ? "Server" : "Embedded");
}

INSTANTIATE_TEST_SUITE_P(Cases, LaterPieceFails,
                         testing::Combine(testing::ValuesIn(kLaterFailures),
                                          testing::Values(zqtest::Access::Embedded,
                                                          zqtest::Access::Server)),
                         laterName);

INSTANTIATE_TEST_SUITE_P(Modes, ServerPieces,
                         testing::Values(zqtest::Access::Embedded, zqtest::Access::Server),
                         AccessName);

}  // namespace
}  // namespace pumptest
