// The target's schema around a run: dependency order, trigger switching,
// circular foreign keys, isolated schema statements, and the schema as it was
// at the end of every run.
#include <algorithm>

#include "PumpFixture.h"
#include "SchemaFingerprint.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/sql/Statements.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;

using zqtest::SchemaFingerprint;

class Schema : public PumpFixture {};

// `ddl` run by the engine itself, its CR and LF made there by ASCII_CHAR:
// the statement the test sends has no line break that the access layer
// could change on the way.
std::string ByTheEngine(const std::string& ddl) {
    // The DDL sits inside a quoted literal, so its own quotes are doubled. A line break closes the
    // literal, adds the character and opens it again: x, LF, y becomes 'x' || ASCII_CHAR(10) ||
    // 'y'.
    std::string text = "EXECUTE BLOCK AS BEGIN EXECUTE STATEMENT '";
    for (char c : ddl) {
        if (c == '\'')
            text += "''";
        else if (c == '\n' || c == '\r')
            text += "' || ASCII_CHAR(" + std::to_string(static_cast<int>(c)) + ") || '";
        else
            text += c;
    }
    return text + "'; END";
}

// --- dependency order -------------------------------------------------------

struct OrderCase {
    const char* name;
    Lines schema;
    // The tables in the order the test hands them to the pump.
    ib::TStringList tables;
    // The order expected back, for source and target names alike, since no handler renames a
    // table.
    ib::TStringList order;
};

// GoogleTest finds this function by the type of its argument and uses it to describe a case in its
// output. An empty list is spelt out, as its comma text would leave a gap in the sentence.
void PrintTo(const OrderCase& c, std::ostream* os) {
    const auto listed = [](const ib::TStringList& tables) {
        return tables.Empty() ? std::string("no tables") : tables.CommaText();
    };
    *os << c.name << ": " << listed(c.tables) << " copied as " << listed(c.order);
}

class DependencyOrder : public PumpFixture, public testing::WithParamInterface<OrderCase> {};

TEST_P(DependencyOrder, PlacesParentsFirst) {
    Make(GetParam().schema);
    // The tables hold no rows and no other option is set, so the order is the sole thing a case
    // can fail on.
    Run(GetParam().tables, {dpSortDependencies});
    EXPECT_EQ(pump.OrderedSourceTables(), GetParam().order);
    EXPECT_EQ(pump.OrderedTargetTables(), GetParam().order);
}

// B refers to A, and C to B and to itself. The key of C to itself must not count as a cycle, or
// sorting would refuse a single table.
const Lines kChain = {"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY)",
                      "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER REFERENCES A)",
                      "CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER REFERENCES B, "
                      "SELF_ID INTEGER REFERENCES C)"};

// ParentNotChosen shows that a key to a table outside the list is no obstacle: B refers to A, but
// A is not copied, so B simply goes before C.
INSTANTIATE_TEST_SUITE_P(
    Cases, DependencyOrder,
    testing::Values(OrderCase{"ChildrenFirst", kChain, {"C", "B", "A"}, {"A", "B", "C"}},
                    OrderCase{"ParentsFirst", kChain, {"A", "B", "C"}, {"A", "B", "C"}},
                    OrderCase{"ParentNotChosen", kChain, {"C", "B"}, {"B", "C"}},
                    OrderCase{"SelfReferenceOnly", kChain, {"C"}, {"C"}},
                    OrderCase{"Empty", kChain, {}, {}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(Schema, CycleAmongChosenTablesNamesTheTwoTableCycles) {
    Make(
        {"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
         "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER REFERENCES A)",
         "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B",
         "CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER REFERENCES A)",
         "CREATE TABLE X (ID INTEGER NOT NULL PRIMARY KEY, D_ID INTEGER)",
         "CREATE TABLE \"D D\" (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER REFERENCES A, X_ID INTEGER REFERENCES X)",
         "ALTER TABLE X ADD CONSTRAINT FK_X_D FOREIGN KEY (D_ID) REFERENCES \"D D\"",
         "CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, R_ID INTEGER)",
         "CREATE TABLE Q (ID INTEGER NOT NULL PRIMARY KEY, P_ID INTEGER REFERENCES P)",
         "CREATE TABLE R (ID INTEGER NOT NULL PRIMARY KEY, Q_ID INTEGER REFERENCES Q)",
         "ALTER TABLE P ADD CONSTRAINT FK_P_R FOREIGN KEY (R_ID) REFERENCES R"});
    // Each run below also asks for emptying. This row survives because the order is worked out
    // before the target is touched.
    target->exec("INSERT INTO C (ID) VALUES (1)");
    // In the first case C refers to A but nothing refers back, so it is not named. In the second,
    // "D D" is named for its cycle with X although X is not chosen, and its blank puts it in
    // quotes. In the third, no two tables refer to each other; P, Q and R close a ring of three,
    // and the three are named.
    const std::pair<ib::TStringList, std::string> cases[] = {
        {{"C", "A", "B"}, "A,B"},
        {{"A", "B", "C", "D D"}, "A,B,\"D D\""},
        {{"P", "Q", "R"}, "P,Q,R"},
    };
    for (const auto& [tables, named] : cases) {
        try {
            Run(tables, {dpSortDependencies, dpEmptyTargetTables});
            FAIL() << tables.CommaText();
        } catch (const ib::Exception& e) {
            EXPECT_EQ(e.Message,
                      "Circular dependency detected between the following tables:\r" + named);
        }
        EXPECT_EQ(target->count("C"), 1);  // nothing emptied
    }
}

TEST_F(Schema, RepeatedTableIsNamedAndTheSchemaComesBack) {
    // The default options have something to change here: two keys in a cycle and an active
    // trigger. An unchanged fingerprint therefore means more than it would on a plain table.
    Make({"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
          "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER REFERENCES A)",
          "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B",
          "CREATE TRIGGER TRG_A FOR A BEFORE INSERT AS BEGIN END"});
    const Lines before = SchemaFingerprint(*target);
    try {
        Run({"A", "B", "a"});
        FAIL();
    } catch (const ib::Exception& e) {
        // Table names are compared without regard to case, and the message shows the repeated
        // entry as the caller wrote it.
        EXPECT_EQ(e.Message, "Table a is listed more than once");
    }
    EXPECT_EQ(SchemaFingerprint(*target), before);
}

// --- triggers ---------------------------------------------------------------

TEST_F(Schema, SwitchesActiveUserTriggersOffForTheRunAndBackOn) {
    Make({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10), CHECK (ID > 0))",
          "CREATE TABLE OTHER (ID INTEGER)",
          "CREATE TRIGGER T_STAMP FOR T BEFORE INSERT AS BEGIN NEW.NAME = 'fired'; END",
          "CREATE TRIGGER OTHER_OFF FOR OTHER INACTIVE BEFORE INSERT AS BEGIN END",
          "CREATE TRIGGER OTHER_ON FOR OTHER BEFORE INSERT AS BEGIN END",
          // A user's trigger, whatever its name; T's CHECK has engine-made ones.
          "CREATE TRIGGER CHECK_COUNT FOR OTHER BEFORE INSERT AS BEGIN END"},
         {"INSERT INTO T VALUES (1, 'kept')"});
    const Lines before = SchemaFingerprint(*target);
    RecordEvents();
    // Triggers are switched off in the whole target, not just on the copied tables: the two active
    // ones on OTHER are in the log although T alone is copied.
    Run({"T"}, {dpDisableTriggers, dpEmptyTargetTables});
    EXPECT_EQ(source->rows("SELECT NAME FROM T"),
              (Lines{"fired"}));  // the trigger works in the source
    EXPECT_EQ(target->rows("SELECT NAME FROM T"), (Lines{"fired"}));  // copied, not fired again
    target->exec("DELETE FROM T");
    // Off at the start, on at the end, in the engine's order; OTHER_OFF never.
    Lines ddl = Events("ddl");
    // Three active triggers, each off once and on once, make six. ASSERT, because the sorting
    // below needs at least three lines to split at.
    ASSERT_EQ(ddl.size(), 6u) << testing::PrintToString(ddl);
    // The order within each half is the engine's and may vary, so each half is sorted by itself.
    // Sorting the six together would hide a trigger switched on before the others are off.
    std::sort(ddl.begin(), ddl.begin() + 3);
    std::sort(ddl.begin() + 3, ddl.end());
    EXPECT_EQ(ddl, (Lines{"ddl dbsTarget: ALTER TRIGGER CHECK_COUNT INACTIVE\r\n",
                          "ddl dbsTarget: ALTER TRIGGER OTHER_ON INACTIVE\r\n",
                          "ddl dbsTarget: ALTER TRIGGER T_STAMP INACTIVE\r\n",
                          "ddl dbsTarget: ALTER TRIGGER CHECK_COUNT ACTIVE\r\n",
                          "ddl dbsTarget: ALTER TRIGGER OTHER_ON ACTIVE\r\n",
                          "ddl dbsTarget: ALTER TRIGGER T_STAMP ACTIVE\r\n"}));
    EXPECT_EQ(SchemaFingerprint(*target), before);

    // Without the option nothing is switched.
    events.clear();
    // The schema is the same as above, so the absence of schema statements comes from the missing
    // option.
    Run({"T"}, {dpEmptyTargetTables});
    EXPECT_TRUE(Events("ddl").empty());
}

TEST_F(Schema, TriggerNamedWithALineBreakIsSwitchedOffAndBackOn) {
    // The trigger adds 100 to the ID. The source's row 1 is stored as 101, and a trigger still
    // active in the target would make it 201.
    Make({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)",
          ByTheEngine("CREATE TRIGGER \"Shift\nids\" FOR T BEFORE INSERT AS BEGIN "
                      "NEW.ID = NEW.ID + 100; END")},
         {"INSERT INTO T VALUES (1)"});
    // The name is put together with ASCII_CHAR here too, so that the query itself carries no line
    // break.
    const std::string byName =
        "FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'Shift' || ASCII_CHAR(10) || 'ids'";
    RecordEvents();
    Run({"T"}, {dpDisableTriggers, dpEmptyTargetTables}, kLockLimit);
    EXPECT_TRUE(Events("error ").empty()) << testing::PrintToString(events);
    EXPECT_EQ(target->rows("SELECT ID FROM T"), Lines{"101"});  // not shifted again
    // The flag may be null, which counts as active, the same as 0.
    EXPECT_EQ(target->rows("SELECT COALESCE(RDB$TRIGGER_INACTIVE, 0) " + byName), Lines{"0"});
    // The log shows each line of a statement followed by CR LF.
    EXPECT_EQ(Events("ddl"), (Lines{"ddl dbsTarget: ALTER TRIGGER \"Shift\r\nids\" INACTIVE\r\n",
                                    "ddl dbsTarget: ALTER TRIGGER \"Shift\r\nids\" ACTIVE\r\n"}));
}

// --- deferred checks --------------------------------------------------------

// Each CHECK's source in the catalogue, by constraint: the engine-made
// triggers that hold it get new names when the CHECK is made again.
Lines CheckSources(const zqtest::TestDatabase& db) {
    // The trigger's name is used for the join and left out of the result, so results from before
    // and after a run can be compared directly. The sort by constraint and type makes their order
    // stable, and a row reads like "SPELT|1|check(  B<>7 )".
    return db.rows(
        "SELECT TRIM(RC.RDB$CONSTRAINT_NAME), T.RDB$TRIGGER_TYPE, T.RDB$TRIGGER_SOURCE "
        "FROM RDB$RELATION_CONSTRAINTS RC "
        "JOIN RDB$CHECK_CONSTRAINTS CC ON CC.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "
        "JOIN RDB$TRIGGERS T ON T.RDB$TRIGGER_NAME = CC.RDB$TRIGGER_NAME "
        "WHERE RC.RDB$CONSTRAINT_TYPE = 'CHECK' ORDER BY 1, 2");
}

class DeferredChecks : public PumpFixture, public testing::WithParamInterface<zqtest::Access> {};

TEST_P(DeferredChecks, ComeBackWithTheirSourceByteForByte) {
    if (GetParam() == zqtest::Access::Server && !zqtest::ServerConfigured())
        GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    struct Case {
        const char* name;
        const char* source;
    };
    // Three ways in which a rebuilt text could differ from the original: a bare LF, a CR LF, and
    // lower case with odd blanks. Each has to come back unchanged.
    const Case cases[] = {
        {"LF_LINES", "CHECK (A > 0\n    AND B > 0)"},
        {"CRLF_LINES", "CHECK (A < 100\r\n    OR B IS NULL)"},
        {"SPELT", "check(  B<>7 )"},
    };
    Lines schema = {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A INTEGER, B INTEGER)"};
    Lines expected;
    for (const Case& c : cases) {
        schema.push_back(
            ByTheEngine(std::string("ALTER TABLE T ADD CONSTRAINT ") + c.name + " " + c.source));
        // The engine keeps a CHECK as two triggers, so three checks give six expected rows.
        for (const char* type : {"1", "3"})  // before insert, before update
            expected.push_back(std::string(c.name) + "|" + type + "|" + c.source);
    }
    // CheckSources sorts by constraint name, which puts CRLF_LINES before LF_LINES, while the
    // cases are listed the other way round.
    std::sort(expected.begin(), expected.end());
    Make(schema, {"INSERT INTO T VALUES (1, 5, 5)"}, GetParam());
    // Proves the starting point. Had the engine or the access layer altered a line break while the
    // tables were made, the same comparison after the run would say nothing about the pump.
    ASSERT_EQ(CheckSources(*target), expected);
    RecordEvents();
    Run({"T"}, {dpEmptyTargetTables, dpDeferChecks}, kLockLimit);
    EXPECT_TRUE(Events("error ").empty()) << testing::PrintToString(events);
    // One ADD per check, so none was re-created twice or left to a retry.
    EXPECT_EQ(Events("ddl dbsTarget: ALTER TABLE T ADD").size(), 3u);
    EXPECT_EQ(CheckSources(*target), expected);
    // The log writes LF_LINES with CR LF although the catalogue keeps its bare LF, as compared
    // above. The logged text is for display and must not be what is sent to the engine.
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "ddl dbsTarget: ALTER TABLE T ADD CONSTRAINT LF_LINES CHECK (A > 0\r\n"
                        "    AND B > 0);\r\n"),
              events.end());
    // A = 5 and B = 7 satisfy the first two checks; SPELT alone refuses the row, with its B<>7.
    EXPECT_THROW(target->exec("INSERT INTO T VALUES (2, 5, 7)"), ib::Exception);  // in force
}

// Statements run on a connection of character set UTF8, so that the
// literals below are the characters they spell.
void ExecInUtf8(const zqtest::TestDatabase& db, const std::string& text) {
    // A connection of its own, because the character set belongs to the connection and has to be
    // set before it is opened. If the statement throws, Commit is not reached and the exception
    // goes on to the caller, which the tests for refused rows rely on.
    ib::TIBDatabase conn;
    db.configure(conn);
    conn.Params.SetValue("lc_ctype", "UTF8");
    conn.Open();
    ib::TIBTransaction transaction(&conn);
    ib::TIBSQL statement(&conn);
    statement.SetTransaction(&transaction);
    transaction.StartTransaction();
    statement.SQL.SetText(text);
    statement.ExecQuery();
    transaction.Commit();
}

TEST_P(DeferredChecks, NonAsciiLiteralsComeBackUnderEveryConnectionSet) {
    if (GetParam() == zqtest::Access::Server && !zqtest::ServerConfigured())
        GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    // Three columns of different character sets, each with a check on a non-ASCII literal. No
    // single-byte set covers the three literals, so a text that passes through the connection's
    // set would be damaged in some round.
    Make({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, W VARCHAR(20) CHARACTER SET WIN1252, "
          "C VARCHAR(20) CHARACTER SET WIN1251, U VARCHAR(40) CHARACTER SET UTF8)"},
         {}, GetParam());
    ExecInUtf8(*target, "ALTER TABLE T ADD CONSTRAINT T_W CHECK (W <> 'Gel\xC3\xB6scht')");
    ExecInUtf8(*target,
               "ALTER TABLE T ADD CONSTRAINT T_C CHECK (C <> '\xD0\xA3\xD0\xB4\xD0\xB0\xD0\xBB')");
    ExecInUtf8(*target, "ALTER TABLE T ADD CONSTRAINT T_U CHECK (U <> '\xC3\xB6 \xD0\xA3')");
    // Taken once, before the first round, so each round is compared with the original and not with
    // what the round before it left.
    const Lines sources = CheckSources(*target);
    // Each row sets one column to the very literal its check refuses. The other columns stay null,
    // and a CHECK lets null pass, so a refusal can come from the intended check alone. The rows
    // never get in, so their IDs can be used again in each round.
    const Lines refused = {"INSERT INTO T (ID, W) VALUES (10, 'Gel\xC3\xB6scht')",
                           "INSERT INTO T (ID, C) VALUES (11, '\xD0\xA3\xD0\xB4\xD0\xB0\xD0\xBB')",
                           "INSERT INTO T (ID, U) VALUES (12, '\xC3\xB6 \xD0\xA3')"};
    for (const char* set : {"", "NONE", "UTF8", "WIN1252", "WIN1251"}) {
        SCOPED_TRACE(std::string("connection set ") + set);
        pump.SetConnectionCharSet(set);
        // A changed lc_ctype takes effect when a connection is opened, so both are closed before
        // it is set.
        dbsSource.Close();
        dbsTarget.Close();
        dbsSource.Params.SetValue("lc_ctype", *set ? set : "NONE");
        dbsTarget.Params.SetValue("lc_ctype", *set ? set : "NONE");
        Run({"T"}, {dpEmptyTargetTables, dpDeferChecks}, kLockLimit);
        EXPECT_EQ(CheckSources(*target), sources);
        // Equal source text does not prove that the compiled condition still compares the right
        // characters, so each check is also put to work.
        for (const std::string& row : refused)
            EXPECT_THROW(ExecInUtf8(*target, row), ib::Exception) << row << " passed its check";
    }
}

// The server variant is listed even where no server is configured; the tests then skip themselves,
// which keeps the gap visible in the results.
INSTANTIATE_TEST_SUITE_P(Access, DeferredChecks,
                         testing::Values(zqtest::Access::Embedded, zqtest::Access::Server),
                         AccessName);

// --- circular foreign keys --------------------------------------------------

const Lines kCycle = {
    "CREATE TABLE A (ID INTEGER NOT NULL, SUB INTEGER NOT NULL, B_ID INTEGER, PRIMARY KEY (ID, SUB))",
    "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER, A_SUB INTEGER)",
    "ALTER TABLE B ADD CONSTRAINT FK_B_A FOREIGN KEY (A_ID, A_SUB) REFERENCES A (ID, SUB) "
    "ON DELETE CASCADE ON UPDATE SET NULL",
    "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B (ID)",
    "CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER REFERENCES B, SELF_ID INTEGER REFERENCES C)",
    // A cycle outside the chosen tables stays as it is.
    "CREATE TABLE X (ID INTEGER NOT NULL PRIMARY KEY, Y_ID INTEGER)",
    "CREATE TABLE Y (ID INTEGER NOT NULL PRIMARY KEY, X_ID INTEGER REFERENCES X)",
    "ALTER TABLE X ADD CONSTRAINT FK_X_Y FOREIGN KEY (Y_ID) REFERENCES Y",
    "CREATE TRIGGER A_ON FOR A BEFORE INSERT AS BEGIN END",
    "CREATE TRIGGER B_OFF FOR B INACTIVE BEFORE INSERT AS BEGIN END"};

// The rows are entered around the cycle: A first without its B_ID, then the B that refers to A,
// then the update that closes the circle. In any other order, a key would refuse a row.
const Lines kCycleRows = {"INSERT INTO A (ID, SUB) VALUES (1, 1)",
                          "INSERT INTO B VALUES (1, 1, 1)",
                          "UPDATE A SET B_ID = 1",
                          "INSERT INTO C VALUES (1, 1, 1)",
                          "INSERT INTO B VALUES (2, NULL, NULL)",
                          "INSERT INTO C VALUES (2, 2, 1)"};

TEST_F(Schema, DefaultRunResolvesCyclesAndPutsTheSchemaBack) {
    Make(kCycle, kCycleRows);
    // These rows are not in the source. They must be gone afterwards, and C's row refers to B's,
    // so C has to be emptied first.
    target->exec(Lines{"INSERT INTO B (ID) VALUES (9)", "INSERT INTO C (ID, B_ID) VALUES (9, 9)"});
    const Lines before = SchemaFingerprint(*target);
    RecordEvents();
    Run({"C", "B", "A"}, DefaultOptions(), kLockLimit);

    // C, B, A was given. Once the keys between A and B are dropped nothing orders those two, so B
    // stays ahead of A as listed. C still refers to B and moves to the end.
    EXPECT_EQ(pump.OrderedSourceTables(), (ib::TStringList{"B", "A", "C"}));
    EXPECT_EQ(target->rows("SELECT * FROM C ORDER BY ID"), (Lines{"1|1|1", "2|2|1"}));
    EXPECT_EQ(target->count("B"), 2);
    EXPECT_EQ(SchemaFingerprint(*target), before);
    const Lines ddl = Events("ddl dbsTarget: ALTER TABLE");
    // A and B's cycle and C's key to itself; not X and Y's, which are not copied.
    ASSERT_EQ(ddl.size(), 6u) << testing::PrintToString(ddl);
    // The actions are written with ON UPDATE first, while the table was made with ON DELETE first.
    // The order has no effect on the key, and the fingerprint compared above is unchanged by it.
    EXPECT_NE(
        std::find(ddl.begin(), ddl.end(),
                  "ddl dbsTarget: ALTER TABLE B ADD CONSTRAINT FK_B_A FOREIGN KEY (A_ID,A_SUB) "
                  "REFERENCES A (ID,SUB) ON UPDATE SET NULL ON DELETE CASCADE;\r\n"),
        ddl.end())
        << testing::PrintToString(ddl);
    EXPECT_NE(std::find(ddl.begin(), ddl.end(),
                        "ddl dbsTarget: ALTER TABLE A DROP CONSTRAINT FK_A_B;\r\n"),
              ddl.end());
    // The cascade survived the run.
    target->exec(Lines{"UPDATE C SET SELF_ID = NULL", "DELETE FROM C", "UPDATE A SET B_ID = NULL",
                       "DELETE FROM A"});
    // C's rows and A's B_ID are cleared first because they refer to B and would block the delete.
    // Deleting A's row then removes B's row 1 through FK_B_A, while row 2, whose A_ID is null,
    // stays.
    EXPECT_EQ(target->rows("SELECT ID FROM B"), (Lines{"2"}));
}

TEST_F(Schema, FailureInTheMiddleOfATableRestoresEverythingWithoutHanging) {
    Make(kCycle, {"INSERT INTO B (ID) VALUES (1)", "INSERT INTO B (ID) VALUES (2)",
                  "INSERT INTO A VALUES (1, 1, 1)", "INSERT INTO A VALUES (2, 1, 2)",
                  "INSERT INTO C VALUES (1, 1, NULL)"});
    // This row tells an emptied C from one that was never touched, since the run fails before C's
    // turn.
    target->exec("INSERT INTO C (ID) VALUES (9)");
    const Lines before = SchemaFingerprint(*target);
    // A's second row fails while its first is in the target, uncommitted: a
    // key on A re-created now would wait on the run's own row.
    pump.OnTableBegin = [this](TKOVIBDataPump& p) {
        // The source's A holds (1, 1) and (2, 1). The first goes in, and the second collides with
        // this row, which the test's own connection has already committed.
        if (p.SourceTableName() == "A") target->exec("INSERT INTO A (ID, SUB) VALUES (2, 1)");
    };
    try {
        // With the cycle dropped nothing orders A and B: the given order holds.
        Run({"B", "A", "C"}, DefaultOptions(), kLockLimit);
        FAIL();
    } catch (const ib::EIBInterBaseError& e) {
        // The caller gets the error of the row that failed, not one from putting the schema back
        // after it.
        EXPECT_EQ(e.IBErrorCode, 335544665) << e.Message;
    }
    EXPECT_EQ(SchemaFingerprint(*target), before);
    EXPECT_EQ(target->count("B"), 2);  // copied and committed before A
    EXPECT_EQ(target->count("C"), 0);  // the emptying stayed committed
    // Only the handler's row is left: the copied (1, 1) was rolled back, and that has to happen
    // before the keys on A can be made again.
    EXPECT_EQ(target->rows("SELECT ID, SUB FROM A"), (Lines{"2|1"}));
}

TEST_F(Schema, KeyThatTheCopiedDataViolatesReachesTheCaller) {
    Make({});
    // The source has no foreign keys, so it can hold an A that refers to a missing B 42. The
    // target, with keys, could not have taken these rows from Make, which gives both databases one
    // schema.
    source->exec(Lines{"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
                       "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER)",
                       "INSERT INTO A VALUES (1, 42)", "INSERT INTO B VALUES (1, 1)"});
    target->exec(
        Lines{"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
              "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER REFERENCES A)",
              "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B",
              "CREATE TABLE X (ID INTEGER NOT NULL PRIMARY KEY, Y_ID INTEGER)",
              "CREATE TABLE Y (ID INTEGER NOT NULL PRIMARY KEY, X_ID INTEGER REFERENCES X)",
              "ALTER TABLE X ADD CONSTRAINT FK_X_Y FOREIGN KEY (Y_ID) REFERENCES Y",
              "CREATE TRIGGER A_ON FOR A BEFORE INSERT AS BEGIN END"});
    Lines expected = SchemaFingerprint(*target);
    // The target as it should end: unchanged except for the one key that cannot come back. The
    // blank after the name keeps a longer name with the same start from being removed too.
    std::erase_if(expected, [](const std::string& line) { return line.starts_with("FK_A_B "); });
    try {
        Run({"A", "B"}, DefaultOptions(), kLockLimit);
        FAIL() << "a violated key was re-created";
    } catch (const ib::EIBInterBaseError& e) {
        EXPECT_EQ(e.IBErrorCode, 335544466) << e.Message;
        // The engine's own message is kept, and the pump adds the statement for each key still
        // missing, with the reason. A user can correct the data and run that statement. FK_B_A is
        // not listed, as B's row refers to A 1, which was copied.
        EXPECT_NE(e.Message.find(
                      "\nForeign keys not re-created:\n"
                      "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B (ID);\n"
                      "  (violation of FOREIGN KEY constraint \"FK_A_B\" on table \"A\")\n"
                      "They stay in the target's record of pending schema changes "),
                  std::string::npos)
            << e.Message;
    }
    // The other keys, and the triggers, are back; the record keeps the key.
    EXPECT_EQ(SchemaFingerprint(*target), expected);
    // The kinds left out describe the run itself. What remains is the schema change still open:
    // FK_A_B alone, so the keys and triggers that were put back have left no entry.
    EXPECT_EQ(
        target->rows(
            std::string("SELECT KIND, OBJECT_NAME FROM ") + sql::kRecordTable +
            " WHERE KIND NOT IN ('RUN', 'RUN CHOICES', 'RUN SOURCE', 'RUN TABLE', 'TABLE DONE')"),
        Lines{"FOREIGN KEY DROPPED|FK_A_B"});
}

TEST_F(Schema, StepThatFailsPartWayUndoesWhatItDid) {
    Make(kCycle, kCycleRows);
    // kCycle has one active trigger, A_ON, as B_OFF is inactive already. A second one is needed
    // for there to be a second switch-off to refuse.
    target->exec("CREATE TRIGGER C_ON FOR C BEFORE INSERT AS BEGIN END");
    const Lines before = SchemaFingerprint(*target);
    pump.TableNames() = {"A", "B", "C"};
    // The handler refuses the second switch-off, then the second key drop.
    for (const std::string refused : {"INACTIVE", "DROP CONSTRAINT"}) {
        // Counts the matching statements of this round. At the second one, the first has been
        // carried out and is what the pump must undo. The undoing uses ACTIVE and ADD CONSTRAINT,
        // which do not contain the refused words, so the handler lets it pass.
        int seen = 0;
        pump.OnLogSQL = [&](TKOVIBDataPump&, const std::string&, TKOVIBDataPumpSQLType,
                            const std::string& text) {
            if (text.find(refused) != std::string::npos && ++seen == 2)
                throw ib::Exception("refused " + text);
        };
        try {
            ExecuteWithin();
            FAIL() << refused;
        } catch (const ib::Exception& e) {
            // The handler's own exception has to arrive with its message intact, not replaced by
            // one from the undoing.
            EXPECT_TRUE(e.Message.starts_with("refused ")) << e.Message;
        }
        // Exactly two: the refused statement was not tried again, and the pump did not go on to a
        // third.
        EXPECT_EQ(seen, 2);
        EXPECT_EQ(SchemaFingerprint(*target), before) << refused;
    }
}

// --- plan -------------------------------------------------------------------

TEST_F(Schema, PlanReadsWhatARunWouldDoAndChangesNothing) {
    Make(kCycle, kCycleRows);
    // Rows that a real run would delete, so that a plan which emptied the target would be noticed.
    target->exec(Lines{"INSERT INTO B (ID) VALUES (9)", "INSERT INTO C (ID, B_ID) VALUES (9, 9)"});
    const Lines schemaBefore = SchemaFingerprint(*target);
    const Lines rowsBefore = target->rows("SELECT ID FROM C");
    pump.TableNames() = {"C", "B", "A"};
    // The condition goes into the string passed by reference. Of C's rows 1 and 2 it keeps one,
    // which is the count the plan must show for C.
    pump.OnGetFilter = [](TKOVIBDataPump&, const std::string& table, std::string& filter) {
        if (table == "C") filter = "ID > 1";
    };
    RecordEvents();

    TKOVIBDataPumpPlan plan = pump.Plan();
    // B_OFF is missing because it is inactive already and a run would have nothing to switch.
    EXPECT_EQ(plan.Triggers, (Lines{"A_ON"}));
    Lines keys;
    for (const auto& key : plan.ForeignKeys) keys.push_back(key.DropStatement);
    // The test does not depend on the order in which the plan lists the keys.
    std::sort(keys.begin(), keys.end());
    // C's key to itself has no name, so the engine numbers it. The unnamed constraints of kCycle
    // count up to it: three in A, two in B, then C's NOT NULL, primary key and key to B as 6, 7
    // and 8, which makes this one 9. An unnamed constraint added ahead of it changes the number.
    EXPECT_EQ(keys, (Lines{"ALTER TABLE A DROP CONSTRAINT FK_A_B;",
                           "ALTER TABLE B DROP CONSTRAINT FK_B_A;",
                           "ALTER TABLE C DROP CONSTRAINT INTEG_9;"}));
    EXPECT_EQ(plan.OrderedSourceTables, (ib::TStringList{"B", "A", "C"}));
    EXPECT_TRUE(plan.OrderError.empty());
    ASSERT_EQ(plan.Tables.size(), 3u);
    // Tables follow the planned order, so index 0 is B and index 2 is C. The counts come from the
    // source: the target's B holds one row, not 2.
    EXPECT_EQ(plan.Tables[0].Rows, 2);
    EXPECT_EQ(plan.Tables[2].SourceTable, "C");
    EXPECT_EQ(plan.Tables[2].Rows, 1);  // filtered

    EXPECT_EQ(SchemaFingerprint(*target), schemaBefore);
    EXPECT_EQ(target->rows("SELECT ID FROM C"), rowsBefore);
    EXPECT_TRUE(Events("ddl").empty());
    EXPECT_TRUE(Events("dml").empty());
    EXPECT_FALSE(dbsTarget.Connected());

    // Without resolving the cycle the plan shows the error a run would end with.
    pump.SetOptions({dpSortDependencies});
    // Plan returns the order error in a field instead of throwing it, so a caller can show it.
    plan = pump.Plan();
    // B and A are named in the order they were given. C refers to B and to itself but is not part
    // of the cycle, so it is left out.
    EXPECT_EQ(plan.OrderError, "Circular dependency detected between the following tables:\rB,A");
    EXPECT_TRUE(plan.Tables.empty());
    EXPECT_TRUE(plan.ForeignKeys.empty());
    EXPECT_TRUE(plan.Triggers.empty());
}

// --- isolated schema statements ---------------------------------------------

class DDLPump : public TKOVIBDataPump {
public:
    using TKOVIBDataPump::ExecDDL;
};

TEST_F(Schema, SchemaStatementIsTriedTwiceThenReported) {
    // B's 5 has no counterpart in A, which is empty. A foreign key from B to A can thus be
    // prepared but fails when it is executed.
    Make({"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY)", "CREATE TABLE B (A_ID INTEGER)",
          "INSERT INTO B VALUES (5)"});
    DDLPump ddl;
    Lines logged;
    ddl.OnLogSQL = [&](TKOVIBDataPump&, const std::string& db, TKOVIBDataPumpSQLType type,
                       const std::string& text) {
        // One line per event, with the statement type as a number in front, so that a single
        // comparison covers type, database and text.
        logged.push_back(std::to_string(type) + " " + db + " " + text);
    };
    // Executing fails on the data: retried once, then reported.
    const std::string violating =
        "ALTER TABLE B ADD CONSTRAINT FK_B_A FOREIGN KEY (A_ID) REFERENCES A";
    EXPECT_THROW(ddl.ExecDDL(dbsTarget, violating), ib::EIBInterBaseError);
    // Two equal lines are the first try and its one repeat. The statement is logged at each
    // execution, so the log counts the tries.
    EXPECT_EQ(logged,
              (Lines{"0 dbsTarget " + violating + "\r\n", "0 dbsTarget " + violating + "\r\n"}));
    // ExecDDL was given a closed database and must leave it closed, even after a failure.
    EXPECT_FALSE(dbsTarget.Connected());

    // A statement the engine cannot prepare is neither retried nor logged.
    logged.clear();
    // The statement breaks off after DROP, so it fails before execution, and repeating it could
    // not help.
    EXPECT_THROW(ddl.ExecDDL(dbsTarget, "ALTER TABLE B DROP"), ib::EIBInterBaseError);
    EXPECT_TRUE(logged.empty());

    // One that works is committed at once.
    ddl.ExecDDL(dbsTarget, "ALTER TABLE B ADD NOTE VARCHAR(5)");
    // Read through the test's own connection, which sees the new column only once it is committed.
    // The existing row gets null in it.
    EXPECT_EQ(target->rows("SELECT A_ID, NOTE FROM B"), (Lines{"5|<null>"}));
}

TEST_F(Schema, DefaultRunThroughTheServerUsesTheSameLoginForSchemaStatements) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make(kCycle, kCycleRows, zqtest::Access::Server);
    const Lines before = SchemaFingerprint(*target);
    RecordEvents();
    Run({"A", "B", "C"}, DefaultOptions(), kLockLimit);
    EXPECT_EQ(target->count("C"), 2);
    EXPECT_EQ(SchemaFingerprint(*target), before);
    // An unchanged fingerprint would also result if no schema step had run. The logged statements
    // show that keys and triggers really were changed through the server and put back.
    EXPECT_FALSE(Events("ddl").empty());
}

}  // namespace
}  // namespace pumptest
