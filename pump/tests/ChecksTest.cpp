// Checks a run makes before it changes anything (table names, names a
// dialect 1 database cannot take, tables that emptying would change, one
// database named as source and target), the
// dialect of each connection, and what the cycle error names.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "PumpFixture.h"
#include "SchemaFingerprint.h"
#include "ib/Transaction.h"
#include "pump/Cycles.h"
#include "pump/TableNames.h"
#include "pump/sql/Statements.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// The checks, reachable from a test.
class CheckPump : public TKOVIBDataPump {
public:
    using TKOVIBDataPump::CascadedTables;
    using TKOVIBDataPump::ReferringTables;
    using TKOVIBDataPump::RequireDialectNames;
    using TKOVIBDataPump::RequireNoCascadedTables;
    using TKOVIBDataPump::RequireNoReferringRows;
    using TKOVIBDataPump::ResolveTableNames;
};

// Tests here take one of two ways in: Checker() to call a single check directly, or the inherited
// Run for a whole run. The checker is a pump of its own, so options set on it leave the fixture's
// pump as it was. The transactions are members because the databases keep pointers to them for as
// long as a test goes on.
class Checks : public PumpFixture {
protected:
    // A pump on the fixture's two connections, both open, each with a
    // transaction started as a run has them.
    CheckPump& Checker() {
        checker.SetSourceDatabase(&dbsSource);
        checker.SetTargetDatabase(&dbsTarget);
        dbsSource.Open();
        dbsTarget.Open();
        // Each transaction is tied to its database in both directions: the transaction gets its
        // default database and the database its default transaction. The address comparison picks
        // the source database for the first and the target database for the second.
        for (auto* t : {&sourceTransaction, &targetTransaction}) {
            ib::TIBDatabase* db = t == &sourceTransaction ? &dbsSource : &dbsTarget;
            t->SetDefaultDatabase(db);
            db->SetDefaultTransaction(t);
            // A second call to Checker() in one test keeps a transaction that is already running
            // instead of starting it again.
            if (!t->InTransaction()) t->StartTransaction();
        }
        return checker;
    }
    CheckPump checker;
    ib::TIBTransaction sourceTransaction, targetTransaction;
};

// Turns the outcome of a call into text, so that a refusal and a success can be compared in the
// same way. Catching ends at ib::Exception: an exception of another type leaves this function and
// fails the test.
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
    // Entry i of a graph lists the nodes that node i waits for, and entry i of the answer says
    // whether i can get back to itself. In the two-ring case node 3 waits for 2 and 4; the way
    // through 2 leads back to 3, while 4 waits for nothing and so stays false.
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

// P refers to R, R to Q and Q to P, which makes the ring; A and B refer to each other, and W
// refers to P with nothing referring back to it. The error has to list the members of all cycles
// and leave W out.
TEST_F(Checks, CycleThroughThreeOrMoreTablesNamesItsTables) {
    Make({"CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, R_ID INTEGER)",
          "CREATE TABLE Q (ID INTEGER NOT NULL PRIMARY KEY, P_ID INTEGER REFERENCES P)",
          "CREATE TABLE R (ID INTEGER NOT NULL PRIMARY KEY, Q_ID INTEGER REFERENCES Q)",
          "ALTER TABLE P ADD CONSTRAINT FK_P_R FOREIGN KEY (R_ID) REFERENCES R",
          "CREATE TABLE W (ID INTEGER NOT NULL PRIMARY KEY, P_ID INTEGER REFERENCES P)",
          "CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
          "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER REFERENCES A)",
          "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B"});
    // The source has no rows, so W could not get this row back from a copy. A count of 1 after the
    // run therefore means that W was not emptied, although the options ask for emptying.
    target->exec("INSERT INTO W (ID) VALUES (1)");
    // Without dpResolveCircularDependencies even the pair A and B is an error, where a run with
    // that option could drop its keys.
    const TKOVIBDataPumpOptions options{dpSortDependencies, dpEmptyTargetTables};
    // The names come in the order in which the tables were chosen, not in that of the ring: A, W,
    // R, B, Q, P gives A,R,B,Q,P once W is taken out.
    const std::pair<ib::TStringList, std::string> cases[] = {
        {{"R", "Q", "P"}, "R,Q,P"},
        {{"W", "P", "Q", "R"}, "P,Q,R"},                // W only waits for the ring
        {{"A", "W", "R", "B", "Q", "P"}, "A,R,B,Q,P"},  // a pair and a ring
    };
    for (const auto& [tables, named] : cases) {
        EXPECT_EQ(messageOf([&] { Run(tables, options); }),
                  "Circular dependency detected between the following tables:\r" + named);
        EXPECT_EQ(target->count("W"), 1);  // nothing emptied
    }
}

// --- dialect of each connection ---------------------------------------------

TEST_F(Checks, EachRunUsesTheDialectOfTheDatabasesItOpens) {
    const Lines schema = {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)"};
    // The last argument makes both databases in dialect 1, so the first run leaves the connections
    // with that dialect behind it.
    Make(schema, {"INSERT INTO T VALUES (1)"}, zqtest::Access::Embedded, 1);
    Run({"T"});
    EXPECT_EQ(dbsTarget.SQLDialect(), 1);
    EXPECT_EQ(target->count("T"), 1);

    // The same pump and connections, now on dialect 3 databases whose table
    // can only be named in quotes.
    const Lines quoted = {"CREATE TABLE \"Mixed\" (ID INTEGER NOT NULL PRIMARY KEY)"};
    zqtest::DatabasePair dialect3;
    dialect3.Make(quoted, {"INSERT INTO \"Mixed\" VALUES (7)"});
    // The same connection objects now point at other databases. Had dialect 1 stayed with them,
    // the quoted name \"Mixed\" could not be written, since dialect 1 reads double quotes as a
    // string.
    dialect3.source->configure(dbsSource);
    dialect3.target->configure(dbsTarget);
    Run({"Mixed"});
    EXPECT_EQ(dialect3.target->rows("SELECT ID FROM \"Mixed\""), (Lines{"7"}));
    EXPECT_EQ(dbsSource.SQLDialect(), 3);
}

// --- table names ------------------------------------------------------------

TEST(MatchTableName, ExactFirstThenTheOneThatDiffersInCase) {
    // Notes and NOTES differ in case alone, so another spelling of that word fits both. Item has
    // no upper-case twin, so ITEM can still find it.
    const ib::TStringList catalogue{"CUSTOMER", "Notes", "NOTES", "Item", "T$1"};
    struct Case {
        const char* typed;
        NameMatch::Kind kind;
        const char* name;
    };
    // An exact match wins before case is ignored, which is why Notes and NOTES are each Found
    // while notes is Ambiguous. When the kind is not Found the name stays empty, and an empty
    // input is Unknown.
    const Case cases[] = {
        {"CUSTOMER", NameMatch::Kind::Found, "CUSTOMER"},
        {"customer", NameMatch::Kind::Found, "CUSTOMER"},
        {"NOTES", NameMatch::Kind::Found, "NOTES"},
        {"Notes", NameMatch::Kind::Found, "Notes"},
        {"notes", NameMatch::Kind::Ambiguous, ""},
        {"ITEM", NameMatch::Kind::Found, "Item"},
        {"t$1", NameMatch::Kind::Found, "T$1"},
        {"ORDERS", NameMatch::Kind::Unknown, ""},
        {"", NameMatch::Kind::Unknown, ""},
    };
    for (const auto& c : cases) {
        NameMatch match = MatchTableName(catalogue, c.typed);
        EXPECT_EQ(match.kind, c.kind) << c.typed;
        EXPECT_EQ(match.name, c.name) << c.typed;
    }
    // The candidates keep the catalogue's spelling and, here, the order of the list that was
    // passed in.
    EXPECT_EQ(MatchTableName(catalogue, "notes").candidates,
              (std::vector<std::string>{"Notes", "NOTES"}));
}

TEST_F(Checks, ChosenNamesBecomeTheCatalogueSpellingOrAreRefused) {
    Make({"CREATE TABLE CUSTOMER (ID INTEGER)", "CREATE TABLE \"Notes\" (ID INTEGER)",
          "CREATE TABLE NOTES (ID INTEGER)",
          "CREATE VIEW CUSTOMER_VIEW AS SELECT ID FROM CUSTOMER"});
    // From here the two databases differ. The target has lost \"Notes\", so notes fits one table
    // there but two in the source, and \"Customer copy\" exists in the target alone.
    target->exec(Lines{"CREATE TABLE \"Customer copy\" (ID INTEGER)", "DROP TABLE \"Notes\""});
    CheckPump& check = Checker();

    // Two source tables may end at one target table as far as this check goes: notes and NOTES
    // both become NOTES in the target list, and the call accepts it.
    ib::TStringList sourceNames{"customer", "Notes", "NOTES"},
        targetNames{"customer copy", "notes", "NOTES"};
    check.ResolveTableNames(sourceNames, targetNames);
    EXPECT_EQ(sourceNames, (ib::TStringList{"CUSTOMER", "Notes", "NOTES"}));
    EXPECT_EQ(targetNames, (ib::TStringList{"Customer copy", "NOTES", "NOTES"}));

    struct Case {
        ib::TStringList sourceNames, targetNames;
        std::string message;
    };
    // The refusals in turn: a name that fits two tables, one that fits none, a view, which does
    // not count as a table, and a near miss. The last has an underscore where the table has a
    // space, so ignoring case is not enough to match it, but the message suggests the table.
    const Case cases[] = {
        {{"customer", "notes"},
         {"CUSTOMER", "NOTES"},
         "Table name notes is ambiguous in the source database, which has NOTES, Notes; give the "
         "exact name"},
        {{"customer", "orders"},
         {"CUSTOMER", "ORDERS"},
         "Table orders is unknown in the source database"},
        {{"customer_view"}, {"CUSTOMER"}, "Table customer_view is unknown in the source database"},
        {{"customer"},
         {"customer_copy"},
         "Table customer_copy is unknown in the target database (did you mean Customer copy?)"},
    };
    for (const auto& c : cases) {
        // The call changes the lists it is given, so each case works on copies. Names are replaced
        // all together or not at all: in the last case customer could be resolved in the source,
        // yet it keeps its spelling because the target name fails.
        ib::TStringList sourceNames = c.sourceNames, targetNames = c.targetNames;
        EXPECT_EQ(messageOf([&] { check.ResolveTableNames(sourceNames, targetNames); }), c.message);
        EXPECT_EQ(sourceNames, c.sourceNames);  // left as they were
        EXPECT_EQ(targetNames, c.targetNames);
    }
}

// --- tables that emptying would change --------------------------------------

const Lines kShop = {
    "CREATE TABLE ORDERS (ID INTEGER NOT NULL PRIMARY KEY)",
    "CREATE TABLE ORDER_LINE (ID INTEGER NOT NULL PRIMARY KEY, "
    "ORDER_ID INTEGER REFERENCES ORDERS ON DELETE CASCADE)",
    "CREATE TABLE LINE_NOTE (ID INTEGER NOT NULL PRIMARY KEY, "
    "LINE_ID INTEGER REFERENCES ORDER_LINE ON DELETE CASCADE)",
    "CREATE TABLE \"Order audit\" (ID INTEGER NOT NULL PRIMARY KEY, "
    "ORDER_ID INTEGER REFERENCES ORDERS ON DELETE SET NULL)",
    "CREATE TABLE ARCHIVE (ID INTEGER NOT NULL PRIMARY KEY, "
    "ORDER_ID INTEGER DEFAULT 1 REFERENCES ORDERS ON DELETE SET DEFAULT)",
    "CREATE TABLE SHIPMENT (ID INTEGER NOT NULL PRIMARY KEY, ORDER_ID INTEGER REFERENCES ORDERS)",
    "CREATE TABLE RETURNS_LOG (ID INTEGER NOT NULL PRIMARY KEY, "
    "ORDER_ID INTEGER REFERENCES ORDERS ON DELETE CASCADE)",
    "CREATE TABLE SELF_TREE (ID INTEGER NOT NULL PRIMARY KEY, "
    "PARENT_ID INTEGER REFERENCES SELF_TREE ON DELETE CASCADE, "
    "ORDER_ID INTEGER REFERENCES ORDERS ON DELETE CASCADE)"};

// Emptying ORDERS while SHIPMENT, not chosen, holds a row that refers to it
// through a key without a cascading action would fail half-way: the run is
// refused before any change. Rows whose key is NULL refer to nothing.
TEST_F(Checks, RowsOfAnotherTableThatReferToAnEmptiedOneAreNamedBeforeAnythingChanges) {
    Make(kShop);
    target->exec(Lines{"INSERT INTO ORDERS VALUES (1)", "INSERT INTO SHIPMENT VALUES (1, NULL)"});
    CheckPump& check = Checker();
    check.SetOptions({dpEmptyTargetTables});
    EXPECT_TRUE(check.ReferringTables({"ORDERS"}).Empty());
    // This row is written after Checker() started its transactions, so the next expectations also
    // need the check to see rows that came later than that.
    target->exec("INSERT INTO SHIPMENT VALUES (2, 1)");
    // The key of SHIPMENT was declared without a name and the engine made one up, so the test
    // reads it from the catalogue. TRIM takes off the blanks that pad names there.
    const std::string key = target->scalar(
        "SELECT TRIM(RDB$CONSTRAINT_NAME) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME = "
        "'SHIPMENT' AND RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'");
    const std::string named = "SHIPMENT (" + key + " refers to ORDERS)";
    // Choosing ORDER_LINE as well changes nothing, as SHIPMENT is still outside the choice.
    EXPECT_EQ(ReferringText(check.ReferringTables({"ORDERS", "ORDER_LINE"})), named);
    // Once SHIPMENT is chosen too, its own rows are emptied with the rest, and it no longer stands
    // in the way.
    EXPECT_TRUE(check.ReferringTables({"ORDERS", "SHIPMENT"}).Empty());
    EXPECT_EQ(messageOf([&] { check.RequireNoReferringRows({"ORDERS"}); }),
              "Emptying the chosen tables would delete rows that rows of target tables that are "
              "not chosen refer to, which their foreign keys forbid: " +
                  named +
                  ". Choose those tables too, empty them first, or do not empty the target tables");
    // Without dpEmptyTargetTables no row is deleted, so the same row of SHIPMENT is no obstacle.
    check.SetOptions({});
    EXPECT_TRUE(check.ReferringTables({"ORDERS"}).Empty());
}

TEST_F(Checks, TablesThatEmptyingWouldChangeAreNamedBeforeAnythingChanges) {
    Make(kShop);
    // RETURNS_LOG stays empty: nothing of it can be lost.
    const Lines rows = {"INSERT INTO ORDERS VALUES (1)",
                        "INSERT INTO ORDER_LINE VALUES (1, 1)",
                        "INSERT INTO LINE_NOTE VALUES (1, 1)",
                        "INSERT INTO \"Order audit\" VALUES (1, 1)",
                        "INSERT INTO ARCHIVE VALUES (1, 1)",
                        "INSERT INTO SHIPMENT VALUES (1, NULL)",
                        "INSERT INTO SELF_TREE VALUES (1, NULL, 1)"};
    target->exec(rows);
    CheckPump& check = Checker();
    check.SetOptions({dpEmptyTargetTables});
    // Sorting keeps the test free of the order in which the check finds the tables. It goes by
    // character code, so ORDER_LINE comes before Order audit, because R sorts before r.
    auto sorted = [](const ib::TStringList& list) {
        Lines lines(list.begin(), list.end());
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    // LINE_NOTE is reached in two steps, from ORDERS through ORDER_LINE. RETURNS_LOG has a
    // cascading key but no rows, and SHIPMENT has a row but a key without an action, so neither is
    // listed.
    EXPECT_EQ(sorted(check.CascadedTables({"ORDERS"})),
              (Lines{"ARCHIVE", "LINE_NOTE", "ORDER_LINE", "Order audit", "SELF_TREE"}));
    // ORDER_LINE would take LINE_NOTE with it, but both are chosen, so nothing outside the choice
    // is touched.
    EXPECT_EQ(sorted(check.CascadedTables({"LINE_NOTE", "ORDER_LINE"})), Lines{});
    // Through a table whose rows go, to one that is not chosen.
    EXPECT_EQ(sorted(check.CascadedTables(
                  {"ORDERS", "ORDER_LINE", "Order audit", "ARCHIVE", "SELF_TREE"})),
              (Lines{"LINE_NOTE"}));
    // With its row gone LINE_NOTE has nothing to lose, so choosing ORDER_LINE alone is now
    // accepted. This also keeps LINE_NOTE out of the message expected below.
    target->exec("DELETE FROM LINE_NOTE");
    EXPECT_EQ(sorted(check.CascadedTables({"ORDER_LINE"})), Lines{});

    EXPECT_EQ(
        messageOf([&] {
            check.RequireNoCascadedTables({"ORDERS", "ARCHIVE", "SELF_TREE"});
        }),
        "Emptying the chosen tables would also delete or change rows of target tables that are not "
        "chosen, through their ON DELETE CASCADE, SET NULL or SET DEFAULT keys: ORDER_LINE,\"Order "
        "audit\". "
        "Choose them too, or do not empty the target tables");
    // There is no expectation around this call: if it raised, the exception would fail the test.
    // LINE_NOTE is not chosen here either, but it is empty by now.
    check.RequireNoCascadedTables({"ORDERS", "ORDER_LINE", "Order audit", "ARCHIVE", "SELF_TREE"});

    check.SetOptions({dpSortDependencies, dpDisableTriggers, dpResolveCircularDependencies});
    EXPECT_TRUE(check.CascadedTables({"ORDERS"}).Empty());  // nothing is emptied
    EXPECT_EQ(target->count("ORDER_LINE"), 1);
}

// --- names a dialect 1 database cannot take ---------------------------------

TEST_F(Checks, Dialect1RunWithPlainNamesPutsTheSchemaBack) {
    const Lines schema = {"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
                          "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER "
                          "REFERENCES A ON DELETE CASCADE)",
                          "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B",
                          "CREATE TRIGGER A_ON FOR A BEFORE INSERT AS BEGIN END"};
    // The rows refer to each other, so A goes in first with a NULL key, then B, and the update
    // closes the circle. The copy has to bring over both references.
    Make(schema,
         {"INSERT INTO A VALUES (1, NULL)", "INSERT INTO B VALUES (1, 1)", "UPDATE A SET B_ID = 1"},
         zqtest::Access::Embedded, 1);
    RecordEvents();
    Run({"A", "B"});
    EXPECT_EQ(target->rows("SELECT ID, B_ID FROM A"), (Lines{"1|1"}));
    EXPECT_EQ(Events("ddl").size(), 6u);  // a trigger off and on, two keys dropped and made again
    // The count of events does not show what the statements did; two entries in the catalogue show
    // that both keys exist again.
    EXPECT_EQ(target->scalar("SELECT COUNT(*) FROM RDB$REF_CONSTRAINTS"), "2");
}

// Each case joins options with chosen tables, because a name matters just when the run would have
// to write it. An object with a lower-case name is no obstacle while the options and tables leave
// it alone.
TEST_F(Checks, NamesADialect1DatabaseCannotTakeAreRefusedFirst) {
    // A database made in dialect 3 and converted to dialect 1 keeps names
    // that only quotes can write.
    Make(
        {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, \"note\" VARCHAR(5), "
         "\"lower\" COMPUTED BY (ID + 1))",
         "CREATE TABLE \"lower t\" (ID INTEGER NOT NULL PRIMARY KEY)",
         "CREATE TABLE U (ID INTEGER NOT NULL PRIMARY KEY, \"Later\" INTEGER)",
         "CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
         "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER, "
         "CONSTRAINT \"fk_b\" FOREIGN KEY (A_ID) REFERENCES A)",
         "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B",
         "CREATE TRIGGER \"trg a\" FOR A BEFORE INSERT AS BEGIN END"});
    source->exec("ALTER TABLE U DROP \"Later\"");  // a target column the copy does not write
    // The dialect is changed before Checker() opens the connection, and the assertion below makes
    // sure that the connection has taken it up.
    zqtest::SetDatabaseDialect(*target, 1);
    CheckPump& check = Checker();
    ASSERT_EQ(dbsTarget.SQLDialect(), 1);
    const std::string cannot = "cannot be used in a dialect 1 database";

    struct Case {
        TKOVIBDataPumpOptions options;
        ib::TStringList tables;
        std::string start;  // the message's start; empty: no error
    };
    // Table U passes although the target's column \"Later\" needs quotes, since the source no
    // longer has it. With dpDisableTriggers the same choice is refused over \"trg a\", a trigger
    // on A: the check of triggers reaches beyond the chosen tables.
    const Case cases[] = {
        {{}, {"U"}, ""},
        {{}, {"lower t"}, "Target table lower t: The name \"lower t\" " + cannot},
        {{}, {"U", "T"}, "A column of target table T: The name \"note\" " + cannot},
        {{dpDisableTriggers}, {"U"}, "Target trigger trg a: The name \"trg a\" " + cannot},
        // Only a cycle whose two tables are copied has its keys dropped.
        {{dpResolveCircularDependencies}, {"U", "A"}, ""},
        {{dpResolveCircularDependencies},
         {"A", "B"},
         "A foreign key of the target: The name \"fk_b\" " + cannot},
    };
    for (const auto& c : cases) {
        check.SetOptions(c.options);
        // The same names serve as source and target. The source is still in dialect 3, where
        // \"lower t\" can be written in quotes, so the refusal names the target table.
        const std::string message =
            messageOf([&] { check.RequireDialectNames(c.tables, c.tables); });
        if (c.start.empty())
            EXPECT_EQ(message, "no error");
        else
            EXPECT_TRUE(message.starts_with(c.start)) << message;
    }

    // The source is checked against its own dialect.
    zqtest::SetDatabaseDialect(*source, 1);
    // The connection is closed and opened again so that it takes up the new dialect of the
    // database.
    dbsSource.Close();
    dbsSource.Open();
    check.SetOptions({});
    EXPECT_TRUE(messageOf([&] {
                    check.RequireDialectNames({"lower t"}, {"U"});
                }).starts_with("Source table lower t: The name \"lower t\" " + cannot));
}

TEST(Dialect1Statements, NamesGoInUnquotedOrRaise) {
    const std::vector<std::string> columns{"A_ID"}, referenced{"ID"};
    // The first rule goes to ON UPDATE and the second to ON DELETE; swapping them would still give
    // a valid statement, which is why the two differ here.
    EXPECT_EQ(
        sql::AddForeignKey(
            {"B", "FK_B", columns, "A", referenced, "CASCADE", "SET NULL", "FK_B", false, 1}),
        "ALTER TABLE B ADD CONSTRAINT FK_B FOREIGN KEY (A_ID) REFERENCES A (ID) ON UPDATE CASCADE "
        "ON DELETE SET NULL;");
    EXPECT_EQ(sql::InsertInto("T", {"ID", "NAME"}, 1),
              "INSERT INTO T (ID, NAME)  VALUES (:ID, :NAME)");
    EXPECT_THROW(sql::DropConstraint("B", "fk_b", 1), ib::EIBClientError);
    // Upper case alone is not enough: ORDER is a reserved word and would need quotes, which
    // dialect 1 does not have for names. In dialect 3 the same call quotes it.
    EXPECT_THROW(sql::AlterTrigger("ORDER", true, 1), ib::EIBClientError);
    EXPECT_EQ(sql::AlterTrigger("ORDER", true, 3), "ALTER TRIGGER \"ORDER\" ACTIVE");
}

// --- through a run ----------------------------------------------------------

TEST_F(Checks, RunCopiesTablesNamedInAnotherLetterCase) {
    Make({"CREATE TABLE CUSTOMER (ID INTEGER NOT NULL PRIMARY KEY)",
          "CREATE TABLE \"Item\" (ID INTEGER NOT NULL PRIMARY KEY)"},
         {"INSERT INTO CUSTOMER VALUES (1)", "INSERT INTO \"Item\" VALUES (2)"});
    // The names differ from the catalogue in both directions: customer has to become upper case,
    // while ITEM has to become the mixed-case Item.
    Run({"customer", "ITEM"});
    EXPECT_EQ(target->rows("SELECT ID FROM CUSTOMER"), (Lines{"1"}));
    EXPECT_EQ(target->rows("SELECT ID FROM \"Item\""), (Lines{"2"}));
}

TEST_F(Checks, RunRefusesBeforeEmptyingWhatACascadeWouldReach) {
    Make(kShop, {"INSERT INTO ORDERS VALUES (1)"});
    // The target's line hangs on order 1 through ON DELETE CASCADE, so emptying ORDERS would
    // delete it although ORDER_LINE is not chosen.
    target->exec(Lines{"INSERT INTO ORDERS VALUES (1)", "INSERT INTO ORDER_LINE VALUES (1, 1)"});
    RecordEvents();
    EXPECT_THROW(Run({"ORDERS"}), ECheckError);
    EXPECT_EQ(target->count("ORDER_LINE"), 1);
    EXPECT_TRUE(Events("dml").empty());
    EXPECT_TRUE(Events("ddl").empty());
}

TEST_F(Checks, RunOnAConvertedDialect1TargetRefusesBeforeAnyChange) {
    Make({"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
          "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER, "
          "CONSTRAINT \"fk_b\" FOREIGN KEY (A_ID) REFERENCES A)",
          "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B"});
    zqtest::SetDatabaseDialect(*target, 1);
    // The source tables are empty, so a count of 1 at the end can come from this row alone and
    // shows that A was not emptied.
    target->exec("INSERT INTO A VALUES (1, NULL)");
    RecordEvents();
    EXPECT_THROW(Run({"A", "B"}), ECheckError);
    EXPECT_TRUE(Events("ddl").empty());
    EXPECT_EQ(target->count("A"), 1);
}

// The rows that break a deferred CHECK are kept for the front ends, which
// count such a run as not a success, and the next run starts afresh.
TEST_F(Checks, DeferredCheckBreachesAreKeptUntilTheNextRun) {
    // The CHECK is added to the target alone, which lets the source hold rows that break it. Of
    // the quantities 5, -1 and 0, the last two fail QTY > 0, so the breach counts 2 rows and names
    // the keys 3 and 7.
    Make({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, QTY INTEGER)"},
         {"INSERT INTO T VALUES (1, 5)", "INSERT INTO T VALUES (3, -1)",
          "INSERT INTO T VALUES (7, 0)"});
    target->exec("ALTER TABLE T ADD CONSTRAINT POSITIVE CHECK (QTY > 0)");
    RecordEvents();
    const TKOVIBDataPumpOptions options = DefaultOptions().Include(dpDeferChecks);
    Run({"T"}, options);
    ASSERT_EQ(pump.CheckBreaches().size(), 1u);
    // This refers into the pump's own list, which the next run clears, so it must not be used
    // after the second Run below.
    const TKOVIBDataPumpCheckBreach& breach = pump.CheckBreaches()[0];
    EXPECT_EQ(breach.Constraint, "POSITIVE");
    EXPECT_EQ(breach.Table, "T");
    EXPECT_EQ(breach.Rows, 2);
    EXPECT_EQ(breach.FirstKeys, "ID=3; ID=7");
    EXPECT_EQ(Events("notice CHECK "),
              (Lines{"notice CHECK POSITIVE on T: 2 row(s) break it; first: ID=3; ID=7"}));
    // Rows that break the constraint are still copied: all three are in the target, and the breach
    // is a report, not a refusal.
    EXPECT_EQ(target->count("T"), 3);

    source->exec("UPDATE T SET QTY = 1");
    Run({"T"}, options);
    EXPECT_TRUE(pump.CheckBreaches().empty());
}

// One way of naming the source's file a second time. The name is worked out by a function because
// the path is not known until the test has made its databases.
struct TSameDatabase {
    const char* name;
    zqtest::Access access;
    // The target's name for the source's file `path` in folder `dir`.
    std::function<std::string(const std::string& path, const fs::path& dir)> targetName;
};

// GoogleTest finds this function by the type of its argument and uses it to show the parameter in
// its output, where it would otherwise print the raw bytes of the struct.
void PrintTo(const TSameDatabase& c, std::ostream* os) {
    *os << c.name << " (" << testing::PrintToString(c.access) << ")";
}

class SameDatabase : public PumpFixture, public testing::WithParamInterface<TSameDatabase> {};

// One database named as source and as target, in any form: refused before
// anything changes, by the run and by the dry run.
TEST_P(SameDatabase, IsRefusedBeforeAnythingChanges) {
    const TSameDatabase& c = GetParam();
    if (c.access == zqtest::Access::Server && !zqtest::ServerConfigured())
        GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)",
          "CREATE TRIGGER T_BI FOR T BEFORE INSERT AS BEGIN END"},
         {"INSERT INTO T VALUES (1)", "INSERT INTO T VALUES (2)"}, c.access);
    const std::string name = source->name();
    // Cuts off a host in front of the path: localhost:/data/t.fdb gives /data/t.fdb, and a name
    // that starts with a slash stays whole. A name without a slash would make substr throw.
    const std::string path = name.substr(name.find('/'));
    // The target connection first takes all its settings from the source database, and then its
    // name alone is replaced. The other order would let configure overwrite the name under test.
    source->configure(dbsTarget);
    dbsTarget.DatabaseName = c.targetName(path, dir.path());
    const Lines before = zqtest::Snapshot(*source);
    pump.TableNames() = {"T"};
    // Looks for a part of the message, as the database names around it differ from one form to the
    // next.
    const auto refused = [](const ib::Exception& e) {
        return e.Message.find("are one database") != std::string::npos;
    };
    // The message has to be read as well as the type, so the exception is caught by hand.
    // ADD_FAILURE reports a plan that went through without stopping the test, so the real run is
    // tried too.
    try {
        pump.Plan();
        ADD_FAILURE() << "the dry run went ahead";
    } catch (const ECheckError& e) {
        EXPECT_TRUE(refused(e)) << e.Message;
    }
    try {
        pump.Execute();
        ADD_FAILURE() << "the run went ahead";
    } catch (const ECheckError& e) {
        EXPECT_TRUE(refused(e)) << e.Message;
    }
    // Source and target are one file here, so comparing the source with its earlier snapshot
    // covers both sides.
    EXPECT_EQ(zqtest::Snapshot(*source), before);
}

// Makes the link when it is first asked for and returns the same one later, since create_symlink
// throws if the name is taken.
std::string linkTo(const std::string& path, const fs::path& dir) {
    const fs::path link = dir / "link.fdb";
    if (!fs::exists(link)) fs::create_symlink(path, link);
    return link.string();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SameDatabase,
    testing::Values(
        TSameDatabase{"SamePath", zqtest::Access::Embedded,
                      [](const std::string& path, const fs::path&) { return path; }},
        TSameDatabase{"DottedPath", zqtest::Access::Embedded,
                      [](const std::string& path, const fs::path&) {
                          // Puts a dot folder before the file name, as in /data/./t.fdb, so the
                          // text differs from the source's path while the file is the same.
                          const fs::path p(path);
                          return (p.parent_path() / "." / p.filename()).string();
                      }},
        TSameDatabase{"SymbolicLink", zqtest::Access::Embedded, linkTo},
        TSameDatabase{"ServerSameName", zqtest::Access::Server,
                      [](const std::string& path, const fs::path&) { return "localhost:" + path; }},
        TSameDatabase{"ServerByAddress", zqtest::Access::Server,
                      [](const std::string& path, const fs::path&) { return "127.0.0.1:" + path; }},
        TSameDatabase{"ServerThroughALink", zqtest::Access::Server,
                      [](const std::string& path, const fs::path& dir) {
                          // The link is made on this machine, and the server can follow it because
                          // localhost is the same machine.
                          return "localhost:" + linkTo(path, dir);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pumptest
