// Checks a run makes before it changes anything (table names, names a
// dialect 1 database cannot take, tables that emptying would change), the
// dialect of each connection, and what the cycle error names.
#include "PumpFixture.h"
#include "pump/Cycles.h"
#include "pump/TableNames.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;

// The checks, reachable from a test.
class CheckPump : public TKOVIBDataPump {
public:
    using TKOVIBDataPump::ResolveTableNames;
};

class Checks : public PumpFixture {
protected:
    // A pump on the fixture's two connections, both open.
    CheckPump& Checker() {
        checker.SetSourceDatabase(&dbsSource);
        checker.SetTargetDatabase(&dbsTarget);
        dbsSource.Open();
        dbsTarget.Open();
        return checker;
    }
    CheckPump checker;
};

std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ib::Exception& e) {
        return e.Message;
    }
    return "no error";
}

// --- cycle error ------------------------------------------------------------

TEST(OnCycle, MarksExactlyTheNodesOnACycle) {
    const std::pair<std::vector<std::vector<int>>, std::vector<bool>> cases[] = {
        {{}, {}},
        {{{1}, {}}, {false, false}},
        {{{1}, {2}, {0}}, {true, true, true}},                           // three in a ring
        {{{1}, {2}, {0}, {0}}, {true, true, true, false}},               // the fourth only waits
        {{{1}, {0}, {3}, {2, 4}, {}}, {true, true, true, true, false}},  // two rings
        {{{0}}, {true}},                                                 // waits for itself
    };
    for (const auto& [graph, expected] : cases)
        EXPECT_EQ(OnCycle(graph), expected) << testing::PrintToString(graph);
}

TEST_F(Checks, CycleThroughThreeOrMoreTablesNamesItsTables) {
    Make({"CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, R_ID INTEGER)",
          "CREATE TABLE Q (ID INTEGER NOT NULL PRIMARY KEY, P_ID INTEGER REFERENCES P)",
          "CREATE TABLE R (ID INTEGER NOT NULL PRIMARY KEY, Q_ID INTEGER REFERENCES Q)",
          "ALTER TABLE P ADD CONSTRAINT FK_P_R FOREIGN KEY (R_ID) REFERENCES R",
          "CREATE TABLE W (ID INTEGER NOT NULL PRIMARY KEY, P_ID INTEGER REFERENCES P)",
          "CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
          "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER REFERENCES A)",
          "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B"});
    target->exec("INSERT INTO W (ID) VALUES (1)");
    pump.SetOptions({dpSortDependencies, dpEmptyTargetTables});
    const std::pair<ib::TStringList, std::string> cases[] = {
        {{"R", "Q", "P"}, "R,Q,P"},
        {{"W", "P", "Q", "R"}, "P,Q,R"},                // W only waits for the ring
        {{"A", "W", "R", "B", "Q", "P"}, "A,R,B,Q,P"},  // a pair and a ring
    };
    for (const auto& [tables, named] : cases) {
        pump.TableNames() = tables;
        EXPECT_EQ(messageOf([&] { pump.Execute(); }),
                  "Circular dependency detected between the following tables:\r" + named);
        EXPECT_EQ(target->count("W"), 1);  // nothing emptied
    }
}

// --- dialect of each connection ---------------------------------------------

TEST_F(Checks, EachRunUsesTheDialectOfTheDatabasesItOpens) {
    const Lines schema = {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)"};
    Make(schema, {"INSERT INTO T VALUES (1)"}, zqtest::Access::Embedded, 1);
    pump.TableNames() = {"T"};
    pump.Execute();
    EXPECT_EQ(dbsTarget.SQLDialect(), 1);
    EXPECT_EQ(target->count("T"), 1);

    // The same pump and connections, now on dialect 3 databases whose table
    // can only be named in quotes.
    const Lines quoted = {"CREATE TABLE \"Mixed\" (ID INTEGER NOT NULL PRIMARY KEY)"};
    zqtest::TestDatabase source3(dir, "source3.fdb", quoted), target3(dir, "target3.fdb", quoted);
    source3.exec("INSERT INTO \"Mixed\" VALUES (7)");
    source3.configure(dbsSource);
    target3.configure(dbsTarget);
    pump.TableNames() = {"Mixed"};
    pump.Execute();
    EXPECT_EQ(target3.rows("SELECT ID FROM \"Mixed\""), (Lines{"7"}));
    EXPECT_EQ(dbsSource.SQLDialect(), 3);
}

// --- table names ------------------------------------------------------------

TEST(MatchTableName, ExactFirstThenTheOneThatDiffersInCase) {
    const ib::TStringList catalogue{"CUSTOMER", "Notes", "NOTES", "Item"};
    struct Case {
        const char* typed;
        NameMatch::Kind kind;
        const char* name;
    };
    const Case cases[] = {
        {"CUSTOMER", NameMatch::Kind::Found, "CUSTOMER"},
        {"customer", NameMatch::Kind::Found, "CUSTOMER"},
        {"NOTES", NameMatch::Kind::Found, "NOTES"},
        {"Notes", NameMatch::Kind::Found, "Notes"},
        {"notes", NameMatch::Kind::Ambiguous, ""},
        {"ITEM", NameMatch::Kind::Found, "Item"},
        {"ORDERS", NameMatch::Kind::Unknown, ""},
        {"", NameMatch::Kind::Unknown, ""},
    };
    for (const auto& c : cases) {
        NameMatch match = MatchTableName(catalogue, c.typed);
        EXPECT_EQ(match.kind, c.kind) << c.typed;
        EXPECT_EQ(match.name, c.name) << c.typed;
    }
    EXPECT_EQ(MatchTableName(catalogue, "notes").candidates,
              (std::vector<std::string>{"Notes", "NOTES"}));
}

TEST_F(Checks, ChosenNamesBecomeTheCatalogueSpellingOrAreRefused) {
    Make({"CREATE TABLE CUSTOMER (ID INTEGER)", "CREATE TABLE \"Notes\" (ID INTEGER)",
          "CREATE TABLE NOTES (ID INTEGER)",
          "CREATE VIEW CUSTOMER_VIEW AS SELECT ID FROM CUSTOMER"});
    target->exec(Lines{"CREATE TABLE \"Customer copy\" (ID INTEGER)", "DROP TABLE \"Notes\""});
    CheckPump& check = Checker();

    ib::TStringList sourceNames{"customer", "Notes", "NOTES"},
        targetNames{"customer copy", "notes", "NOTES"};
    check.ResolveTableNames(sourceNames, targetNames);
    EXPECT_EQ(sourceNames, (ib::TStringList{"CUSTOMER", "Notes", "NOTES"}));
    EXPECT_EQ(targetNames, (ib::TStringList{"Customer copy", "NOTES", "NOTES"}));

    struct Case {
        ib::TStringList sourceNames, targetNames;
        std::string message;
    };
    const Case cases[] = {
        {{"customer", "notes"},
         {"CUSTOMER", "NOTES"},
         "Table name notes is ambiguous in the source database, which has NOTES, Notes; give the "
         "exact name"},
        {{"customer", "orders"},
         {"CUSTOMER", "ORDERS"},
         "Table orders is unknown in the source database"},
        {{"customer_view"}, {"CUSTOMER"}, "Table customer_view is unknown in the source database"},
        {{"customer"}, {"customer_copy"}, "Table customer_copy is unknown in the target database"},
    };
    for (const auto& c : cases) {
        ib::TStringList sourceNames = c.sourceNames, targetNames = c.targetNames;
        EXPECT_EQ(messageOf([&] { check.ResolveTableNames(sourceNames, targetNames); }), c.message);
        EXPECT_EQ(sourceNames, c.sourceNames);  // left as they were
        EXPECT_EQ(targetNames, c.targetNames);
    }
}

}  // namespace
}  // namespace pumptest
