// Indexes and foreign keys set aside for the copy of a large emptied table
// and rebuilt after it: the target's schema comes back exactly, and what the
// copied rows break stays pending, named, until a run whose rows allow it.
#include <algorithm>
#include <string_view>

#include "PumpFixture.h"
#include "RunWithin.h"
#include "SchemaFingerprint.h"
#include "ib/Database.h"
#include "pump/safety/TestPoint.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;

// Every kind of index a table may carry, one of them inactive already, and a
// key with a rule and a descending index of its own name.
const Lines kTables = {
    "CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY)",
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, P_ID INTEGER, CODE VARCHAR(10), "
    "TS TIMESTAMP)"};
const Lines kIndexes = {
    "ALTER TABLE T ADD CONSTRAINT FK_T_P FOREIGN KEY (P_ID) REFERENCES P ON DELETE CASCADE "
    "USING DESC INDEX T_TO_P",
    "CREATE INDEX IX_T_TS ON T (TS)",
    "CREATE DESCENDING INDEX IX_T_CODE_TS ON T (CODE, TS)",
    "CREATE UNIQUE INDEX UQ_T_CODE ON T (CODE)",
    "CREATE INDEX IX_T_LOWER ON T COMPUTED BY (LOWER(CODE))",
    "CREATE INDEX IX_T_OFF ON T (P_ID)",
    "ALTER INDEX IX_T_OFF INACTIVE"};

Lines joined(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// T's indexes as the target's catalogue shows them now: "NAME=inactive".
Lines indexStates(const zqtest::TestDatabase& db) {
    return db.rows(
        "SELECT TRIM(RDB$INDEX_NAME) || '=' || COALESCE(RDB$INDEX_INACTIVE, 0) FROM RDB$INDICES "
        "WHERE RDB$RELATION_NAME = 'T' ORDER BY 1");
}

class DeferIndexes : public PumpFixture, public testing::WithParamInterface<zqtest::Access> {
protected:
    void SetUp() override {
        if (GetParam() == zqtest::Access::Server && !zqtest::ServerConfigured())
            GTEST_SKIP() << "no server (ZQ_TEST_SERVER=1)";
    }
    void MakeTables(const Lines& sourceOnly, const Lines& targetOnly = {}) {
        DatabasePair::Make(kTables, sourceOnly, targetOnly, GetParam());
        source->configure(dbsSource);
        target->configure(dbsTarget);
        pump.SetSourceDatabase(&dbsSource);
        pump.SetTargetDatabase(&dbsTarget);
        pump.SetDeferIndexesFromRows(2);  // T is large, P is not
    }
    TKOVIBDataPumpOptions Options() const {
        return TKOVIBDataPumpOptions(DefaultOptions()).Include(dpDeferIndexes);
    }
};

TEST_P(DeferIndexes, EveryIndexAndKeyIsOffDuringTheCopyAndBackExactlyAfterIt) {
    MakeTables(joined(kIndexes, {"INSERT INTO P VALUES (1)",
                                 "INSERT INTO T VALUES (1, 1, 'Ab', '2026-01-02 03:04:05')",
                                 "INSERT INTO T VALUES (2, NULL, 'cd', NULL)",
                                 "INSERT INTO T VALUES (3, 1, NULL, '2026-12-31 00:00:00')"}),
               joined(kIndexes, {"INSERT INTO P VALUES (5)",
                                 "INSERT INTO T VALUES (9, 5, 'x', "
                                 "NULL)"}));
    const Lines before = zqtest::SchemaFingerprint(*target);
    for (const int parallel : {1, 2}) {
        SCOPED_TRACE(parallel);
        Lines during, rebuilt;
        pump.OnTableBegin = [&](TKOVIBDataPump& p) {
            if (p.TargetTableName() == "T") during = indexStates(*target);
        };
        pump.OnTableEnd = [&](TKOVIBDataPump& p) {
            if (!p.RebuiltAfterCopy().empty()) rebuilt.push_back(p.RebuiltAfterCopy());
        };
        pump.SetParallel(parallel);
        Run({"P", "T"}, Options());

        // The key's index went with the key; the inactive one stayed as it
        // was. Tables at once fire a table's begin when its turn comes,
        // which may be after its copy.
        if (parallel == 1) {
            EXPECT_EQ(during, (Lines{"IX_T_CODE_TS=1", "IX_T_LOWER=1", "IX_T_OFF=1", "IX_T_TS=1",
                                     "RDB$PRIMARY2=0", "UQ_T_CODE=1"}));
        }
        EXPECT_EQ(zqtest::SchemaFingerprint(*target), before);
        EXPECT_EQ(target->rows("SELECT * FROM T ORDER BY ID"),
                  source->rows("SELECT * FROM T ORDER BY ID"));
        EXPECT_TRUE(pump.SchemaLeft().empty());
        EXPECT_TRUE(TTargetRecord::Read(dbsTarget).empty());
        // Said on the path line of the table whose copy let each come back.
        ASSERT_FALSE(rebuilt.empty());
        const std::string said = rebuilt.front() + (rebuilt.size() > 1 ? rebuilt.back() : "");
        for (const char* name :
             {"IX_T_TS", "IX_T_CODE_TS", "IX_T_LOWER", "UQ_T_CODE", "key FK_T_P"})
            EXPECT_NE(said.find(name), std::string::npos) << said;
        EXPECT_EQ(said.find("IX_T_OFF"), std::string::npos) << said;
    }
}

struct RefusedCase {
    const char* name;
    bool ignoreDuplicates;
    Lines left;       // "index NAME" / "foreign key NAME", in the run's order
    long long tRows;  // rows of T the run leaves
};

class RowsRefuse : public DeferIndexes {};

TEST_P(RowsRefuse, WhatTheRowsBreakStaysPendingAndNamedUntilARunWhoseRowsAllowIt) {
    for (const RefusedCase& c :
         {RefusedCase{"unique index and key set aside",
                      false,
                      {"index UQ_T_CODE", "foreign key FK_T_P"},
                      3},
          RefusedCase{
              "duplicates skipped: the unique index stays on", true, {"foreign key FK_T_P"}, 2}}) {
        SCOPED_TRACE(c.name);
        // The source holds neither the unique index nor the key: a duplicate
        // and a row that refers to no P.
        MakeTables(
            {"INSERT INTO P VALUES (1)", "INSERT INTO T VALUES (1, 1, 'a', NULL)",
             "INSERT INTO T VALUES (2, 1, 'a', NULL)", "INSERT INTO T VALUES (3, 9, 'b', NULL)"},
            kIndexes);
        const Lines before = zqtest::SchemaFingerprint(*target);
        TKOVIBDataPumpOptions options = Options();
        if (c.ignoreDuplicates) options.Include(dpIgnoreDuplicates);
        RecordEvents();
        Run({"P", "T"}, options);

        Lines left;
        for (const auto& l : pump.SchemaLeft()) {
            left.push_back((l.Key ? "foreign key " : "index ") + l.Object);
            EXPECT_EQ(l.Table, "T");
            // The engine's words name the value that breaks it.
            EXPECT_NE(l.Reason.find("Problematic key value"), std::string::npos) << l.Reason;
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(target->count("T"), c.tRows);
        EXPECT_EQ(TTargetRecord::Read(dbsTarget).size(), c.left.size());
        EXPECT_EQ(Events("notice " + pump.SchemaLeft().front().Text()).size(), 1u);

        // Mended rows: the next run brings everything back.
        source->exec("DELETE FROM T WHERE ID IN (2, 3)");
        events.clear();
        Run({"P", "T"}, options);
        EXPECT_TRUE(pump.SchemaLeft().empty());
        EXPECT_TRUE(TTargetRecord::Read(dbsTarget).empty());
        EXPECT_EQ(zqtest::SchemaFingerprint(*target), before);
        EXPECT_EQ(target->rows("SELECT ID FROM T"), (Lines{"1"}));
        dbsSource.Close();
        dbsTarget.Close();
        source.reset();
        target.reset();
    }
}

TEST_P(DeferIndexes, TheDryRunNamesWhatARunSetsAsideAndWhyNothingIs) {
    MakeTables(joined(kIndexes, {"INSERT INTO P VALUES (1)",
                                 "INSERT INTO T VALUES (1, 1, 'a', "
                                 "NULL)",
                                 "INSERT INTO T VALUES (2, 1, 'b', NULL)"}),
               kIndexes);
    pump.SetTableNames({"P", "T"});
    pump.SetOptions(Options());
    const TKOVIBDataPumpPlan plan = pump.Plan();
    Lines indexes;
    for (const auto& index : plan.SetAsideIndexes)
        indexes.push_back(index.Table + "." + index.Index);
    EXPECT_EQ(indexes, (Lines{"T.IX_T_CODE_TS", "T.IX_T_LOWER", "T.IX_T_TS", "T.UQ_T_CODE"}));
    ASSERT_EQ(plan.SetAsideKeys.size(), 1u);
    EXPECT_EQ(plan.SetAsideKeys[0].Constraint, "FK_T_P");

    pump.SetOptions(TKOVIBDataPumpOptions(Options()).Include(dpSingleTransaction));
    const TKOVIBDataPumpPlan single = pump.Plan();
    EXPECT_TRUE(single.SetAsideIndexes.empty());
    EXPECT_NE(single.SetAsideOff.find("single transaction"), std::string::npos);
    pump.SetDeferIndexesFromRows(3);  // T holds 2 rows: below the line
    pump.SetOptions(Options());
    EXPECT_TRUE(pump.Plan().SetAsideIndexes.empty());
}

TEST_P(DeferIndexes, ForcedWritesAreOffDuringTheRunAndOnAgainAfterIt) {
    MakeTables({"INSERT INTO P VALUES (1)", "INSERT INTO P VALUES (2)"});
    const std::string forcedWrites = "SELECT MON$FORCED_WRITES FROM MON$DATABASE";
    std::string during;
    RecordEvents();
    pump.OnTableBegin = [&](TKOVIBDataPump&) { during = target->scalar(forcedWrites); };
    Run({"P"}, TKOVIBDataPumpOptions(DefaultOptions()).Include(dpForcedWritesOff));
    EXPECT_EQ(during, "0");
    EXPECT_EQ(target->scalar(forcedWrites), "1");
    EXPECT_TRUE(TTargetRecord::Read(dbsTarget).empty());
    EXPECT_EQ(Events("notice The target's forced writes are off for this run").size(), 1u);
    EXPECT_EQ(target->count("P"), 2);
}

TKOVIBDataPump* gStopAtRebuild = nullptr;

void stopAtRebuild(const char* point) {
    if (gStopAtRebuild && std::string_view(point) == "rebuilding") gStopAtRebuild->Cancel();
}

// A stop as the first of T's indexes and key is rebuilt after its copy: the
// builds not begun stay off, pending and named in the stop's message, one
// table after the other or at once; the run ends as stopped, with T copied,
// and a recovery brings everything back.
TEST_P(DeferIndexes, AStopDuringTheRebuildLeavesWhatIsNotBuiltPendingForRecovery) {
    for (const int parallel : {1, 2}) {
        SCOPED_TRACE(parallel);
        MakeTables(
            joined(kIndexes, {"INSERT INTO P VALUES (1)", "INSERT INTO T VALUES (1, 1, 'a', NULL)",
                              "INSERT INTO T VALUES (2, 1, 'b', NULL)"}),
            kIndexes);
        const Lines before = zqtest::SchemaFingerprint(*target);
        pump.SetParallel(parallel);
        gStopAtRebuild = &pump;
        SetTestPointHandler(stopAtRebuild);
        std::string stopped;
        try {
            Run({"P", "T"}, Options(), kLockLimit);
        } catch (const EPumpStopped& e) {
            stopped = e.Message;
        }
        SetTestPointHandler(nullptr);
        gStopAtRebuild = nullptr;

        ASSERT_NE(stopped.find("Indexes not rebuilt:"), std::string::npos) << stopped;
        const std::vector<TPendingChange> left = TTargetRecord::Read(dbsTarget);
        ASSERT_FALSE(left.empty());
        const Lines states = indexStates(*target);
        for (const TPendingChange& change : left) {
            EXPECT_NE(stopped.find(change.Object), std::string::npos) << stopped;
            if (change.Kind == TPendingChange::TKind::IndexOff) {
                EXPECT_NE(std::find(states.begin(), states.end(), change.Object + "=1"),
                          states.end())
                    << change.Object;
            }
        }
        EXPECT_TRUE(pump.TableStates().at(1).Copied);
        EXPECT_EQ(target->count("T"), 2);

        zqtest::RunWithin([&] { pump.Recover(); }, kLockLimit);
        EXPECT_TRUE(TTargetRecord::Read(dbsTarget).empty());
        EXPECT_EQ(zqtest::SchemaFingerprint(*target), before);
        dbsSource.Close();
        dbsTarget.Close();
        source.reset();
        target.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DeferIndexes,
                         testing::Values(zqtest::Access::Embedded, zqtest::Access::Server),
                         AccessName);
INSTANTIATE_TEST_SUITE_P(Modes, RowsRefuse, testing::Values(zqtest::Access::Embedded), AccessName);

// A run that finishes an earlier one keeps that run's complete table L, rows
// and all, and copies C again. L's key to C (restricting, or cascading the
// deletion into L) is set aside while C is emptied and copied, whatever L's
// size, and comes back after; a table outside the run may refer to L, which
// is not emptied.
struct KeptCase {
    const char* keyRule;  // of L's key to C; nullptr: L has none
    int parallel;
    bool outside;  // a table outside the run refers to L
};

void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << (c.keyRule ? std::string("key ") + c.keyRule : "no key") << ", " << c.parallel
        << " at once" << (c.outside ? ", referred to from outside" : "");
}

class FinishingRun : public PumpFixture, public testing::WithParamInterface<KeptCase> {};

TEST_P(FinishingRun, SetsAsideTheKeysOfCompleteTablesToTheTablesItCopiesAgain) {
    const KeptCase& c = GetParam();
    Lines schema = {"CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY)",
                    "CREATE TABLE L (ID INTEGER NOT NULL PRIMARY KEY, C_ID INTEGER)",
                    "CREATE TABLE OUTSIDE (L_ID INTEGER REFERENCES L)"};
    if (c.keyRule)
        schema.push_back(
            std::string("ALTER TABLE L ADD CONSTRAINT FK_L_C FOREIGN KEY (C_ID) REFERENCES C ") +
            c.keyRule);
    Make(schema, {"INSERT INTO C VALUES (1)", "INSERT INTO C VALUES (2)",
                  "INSERT INTO L VALUES (10, 1)", "INSERT INTO L VALUES (11, 1)"});
    // As the earlier run left it: L complete, C with part of its rows.
    target->exec(Lines{"INSERT INTO C VALUES (1)", "INSERT INTO L VALUES (10, 1)",
                       "INSERT INTO L VALUES (11, 1)"});
    if (c.outside) target->exec("INSERT INTO OUTSIDE VALUES (11)");
    const Lines before = zqtest::SchemaFingerprint(*target);
    pump.SetParallel(c.parallel);
    pump.CompleteTables() = {"L"};
    Run({"C", "L"});
    EXPECT_EQ(target->rows("SELECT ID FROM C ORDER BY ID"), (Lines{"1", "2"}));
    EXPECT_EQ(target->rows("SELECT ID, C_ID FROM L ORDER BY ID"), (Lines{"10|1", "11|1"}));
    EXPECT_EQ(target->count("OUTSIDE"), c.outside ? 1 : 0);
    EXPECT_EQ(zqtest::SchemaFingerprint(*target), before);
    EXPECT_FALSE(pump.UnfinishedRun().has_value());
}

INSTANTIATE_TEST_SUITE_P(Kept, FinishingRun,
                         testing::Values(KeptCase{"", 1, false},
                                         KeptCase{"ON DELETE CASCADE", 1, false},
                                         KeptCase{"", 2, false}, KeptCase{nullptr, 1, true}));

}  // namespace
}  // namespace pumptest
