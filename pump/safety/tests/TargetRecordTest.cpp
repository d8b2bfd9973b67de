// The target's schema comes back whatever ends a run: the target's own
// record of pending changes, recovery, the take-over of an earlier version's
// journal file, changes that can never come back, keys that must wait for
// their rows, the single-transaction run, lock waits and stops, reports that
// fail, and concurrent runs.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "PumpFixture.h"
#include "SchemaFingerprint.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/TableNames.h"
#include "pump/safety/Journal.h"
#include "pump/safety/TargetRecord.h"
#include "pump/safety/TestPoint.h"
#include "pump/sql/Statements.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;
using Kind = TPendingChange::TKind;
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// --- the journal file -------------------------------------------------------

// The journal's folder comes from XDG_STATE_HOME (absolute) or HOME; when
// neither serves, the message names the variable that is wrong.
TEST(SchemaJournal, DefaultFolderSaysWhichVariableIsWrong) {
    const auto keep = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto state = keep("XDG_STATE_HOME"), home = keep("HOME");
    struct TCase {
        const char* state;
        const char* home;
        std::string expected;  // the folder, or the start of the error
    };
    const TCase cases[] = {
        {"/s", "/h", "/s/zqdatapump/journals"},
        {"relative", "/h", "/h/.local/state/zqdatapump/journals"},
        {nullptr, "/h", "/h/.local/state/zqdatapump/journals"},
        {"relative", nullptr,
         "Cannot find a folder for the schema journal: XDG_STATE_HOME (relative) is not an "
         "absolute path, and HOME is not set"},
        {nullptr, nullptr,
         "Cannot find a folder for the schema journal: neither XDG_STATE_HOME nor HOME is set"},
    };
    for (const TCase& c : cases) {
        c.state ? ::setenv("XDG_STATE_HOME", c.state, 1) : ::unsetenv("XDG_STATE_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        std::string got;
        try {
            got = TSchemaJournal::DefaultFolder().string();
        } catch (const ib::Exception& e) {
            got = e.Message;
        }
        EXPECT_EQ(got, c.expected);
    }
    state ? ::setenv("XDG_STATE_HOME", state->c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    home ? ::setenv("HOME", home->c_str(), 1) : ::unsetenv("HOME");
}

// A journal file of an earlier version is taken over only as this tool wrote
// it: each statement must come out the same when built from its facts.
TEST(SchemaJournal, StatementsAreTakenOverOnlyAsThisToolBuildsThem) {
    const TJournalEntry taken[] = {
        {Kind::TriggerOff, "", "T\"ODD NAME", "ALTER TRIGGER \"T\"\"ODD NAME\" ACTIVE"},
        {Kind::KeyDropped, "A", "FK_A_B",
         "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B (ID) USING DESC "
         "INDEX A_B_DESC;"},
        {Kind::KeyDropped, "order lines", "FK",
         "ALTER TABLE \"order lines\" ADD CONSTRAINT FK FOREIGN KEY (A,\"b c\") REFERENCES P "
         "(X,Y) ON UPDATE CASCADE ON DELETE SET NULL;"},
        {Kind::CheckDropped, "B", "B_SMALL",
         "ALTER TABLE B ADD CONSTRAINT B_SMALL CHECK (V < 100);"},
    };
    for (const TJournalEntry& entry : taken) {
        const TPendingChange change = FactsOf(entry, 3);
        EXPECT_EQ(RestoreStatement(change, 3), entry.Undo);
        EXPECT_EQ(change.Object, entry.Object);
    }
    EXPECT_EQ(FactsOf(taken[2], 3).Columns, (std::vector<std::string>{"A", "b c"}));

    // What a planted or damaged file might hold.
    const TJournalEntry refused[] = {
        {Kind::TriggerOff, "", "T", "GRANT ALL ON A TO INTRUDER"},
        {Kind::TriggerOff, "", "T", "ALTER TRIGGER U ACTIVE"},
        {Kind::KeyDropped, "A", "FK_A_B",
         "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B (ID); UPDATE B "
         "SET V = 0;"},
        {Kind::KeyDropped, "A", "FK_A_B", "UPDATE B SET V = 0"},
        {Kind::CheckDropped, "B", "B_SMALL", "ALTER TABLE B ADD CONSTRAINT B_SMALL DROP V;"},
        {Kind::CheckDropped, "B", "C", "ALTER TABLE A ADD CONSTRAINT C CHECK (1 = 1);"},
        {Kind::CheckDropped, "B", "B_SMALL",
         "ALTER TABLE B ADD CONSTRAINT B_SMALL CHECK (1=1), DROP V;"},
    };
    for (const TJournalEntry& entry : refused)
        EXPECT_THROW(FactsOf(entry, 3), ib::Exception) << entry.Undo;

    // A crash in the middle of a line: the change it announced was not made.
    zqtest::TempDir dir;
    const fs::path path = dir.path() / "j.journal";
    std::ofstream(path) << "zqdatapump journal 1\ntarget\t/data/shop.fdb\n"
                        << "trigger-off\tT\\tODD\tALTER TRIGGER \"T\\tODD\" ACTIVE\n"
                        << "trigger-off\tDONE\tALTER TRIGGER DONE ACTIVE\ntrigger-on\tDONE\n"
                        << "key-dropped\tB\tFK_B_A\tALTER TA";
    EXPECT_EQ(TSchemaJournal::ReadPending(path),
              (std::vector<TJournalEntry>{
                  {Kind::TriggerOff, "", "T\tODD", "ALTER TRIGGER \"T\tODD\" ACTIVE"}}));
    EXPECT_EQ(TSchemaJournal::Untrusted(path), "");
    fs::permissions(path, fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(TSchemaJournal::Untrusted(path), "other users may write it");
    fs::create_symlink(path, dir.path() / "link.journal");
    EXPECT_EQ(TSchemaJournal::Untrusted(dir.path() / "link.journal"), "it is a symbolic link");
}

// --- runs -------------------------------------------------------------------

// A and B reference each other; A's key has an index of its own name and
// order, B's has the engine's name for it. The target refuses B rows whose
// V is 100 or more.
const Lines kCycle = {
    "CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
    "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER REFERENCES A, V INTEGER)",
    "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B USING DESC INDEX A_B_DESC",
    "CREATE TRIGGER A_ON FOR A BEFORE INSERT AS BEGIN NEW.ID = NEW.ID + 1000; END",
    "CREATE TRIGGER B_USER_OFF FOR B INACTIVE BEFORE INSERT AS BEGIN END"};
const Lines kCycleRows = {"INSERT INTO A VALUES (1, NULL)", "INSERT INTO B VALUES (7, 1, 100)",
                          "UPDATE A SET B_ID = 7"};
const char* kRefuseBigV = "ALTER TABLE B ADD CONSTRAINT B_SMALL CHECK (V < 100)";

class CrashSafety : public PumpFixture {
protected:
    void MakeCycle() {
        Make(kCycle);
        // Switched off for the set-up only: the rows must keep their keys.
        source->exec(Lines{"ALTER TRIGGER A_ON INACTIVE"});
        source->exec(kCycleRows);
        target->exec(kRefuseBigV);
        pump.TableNames() = {"A", "B"};
    }
    Lines Schema() const { return zqtest::SchemaFingerprint(*target); }
    // The schema without the tool's record table, which pending changes keep.
    Lines SchemaWithoutRecord() const {
        Lines schema = Schema();
        std::erase_if(schema, [](const std::string& line) {
            return line.find(sql::kRecordTable) != std::string::npos;
        });
        return schema;
    }
    fs::path JournalFolder() const { return dir.path() / "journals"; }
    // Whether the target's record holds a pending change.
    bool RecordLeft() const {
        return target->scalar(
                   std::string("SELECT COUNT(*) FROM ") + sql::kRecordTable +
                   " WHERE KIND NOT IN ('RUN', 'RUN CHOICES', 'RUN SOURCE', 'RUN TABLE', 'TABLE DONE')") !=
               "0";
    }
    // What a run killed after these changes leaves: each made and recorded
    // in the target, the record's lock released.
    void LeaveRecorded(const std::vector<std::pair<TPendingChange, std::string>>& changes) {
        TTargetRecord record(dbsTarget);
        for (const auto& [change, statement] : changes)
            record.Change(change, statement, [](const std::string&) {});
    }
};

TEST_F(CrashSafety, KeyTheRowsDoNotAllowStaysPendingUntilARunCanReCreateIt) {
    MakeCycle();
    const Lines before = Schema();
    RecordEvents();
    ignoreErrors = false;  // as --stop-on-error
    try {
        ExecuteWithin();
        FAIL() << "B's row breaks the target's CHECK";
    } catch (const ib::Exception& e) {
        // A is committed, B's row was refused: A's key has no parent row.
        EXPECT_TRUE(contains(e.Message,
                             "\nForeign keys not re-created:\nALTER TABLE A ADD CONSTRAINT FK_A_B "
                             "FOREIGN KEY (B_ID) REFERENCES B (ID) USING DESC INDEX A_B_DESC;\n"
                             "  (violation of FOREIGN KEY constraint \"FK_A_B\" on table \"A\")\n"
                             "They stay in the target's record of pending schema changes "))
            << e.Message;
    }
    Lines withoutKey = before;
    std::erase_if(withoutKey, [](const std::string& line) { return line.starts_with("FK_A_B "); });
    EXPECT_EQ(SchemaWithoutRecord(), withoutKey)
        << "every other key and trigger is back; B_USER_OFF stays off";
    EXPECT_TRUE(RecordLeft());

    // The dry run shows what is pending.
    const TKOVIBDataPumpPlan plan = pump.Plan();
    EXPECT_EQ(plan.RecordTable, sql::kRecordTable);
    ASSERT_EQ(plan.Recovery.size(), 1u);
    EXPECT_EQ(plan.Recovery[0].Description, "re-create foreign key FK_A_B on A");

    // The cause removed, the next run takes the key over and brings it back.
    source->exec("UPDATE B SET V = 1");
    events.clear();
    ignoreErrors = true;
    ExecuteWithin();
    EXPECT_EQ(Schema(), before);
    EXPECT_FALSE(RecordLeft());
    EXPECT_FALSE(
        Events(
            "notice Foreign key not re-created yet; this run re-creates it at its end: ALTER TABLE A")
            .empty())
        << testing::PrintToString(events);
    EXPECT_EQ(target->rows("SELECT ID, B_ID FROM A"), (Lines{"1|7"}));
}

// A run that fails on a target that held rows: the emptied tables allow
// every key, so every key comes back, though the deleted rows are not yet
// collected when the keys are re-created.
TEST_F(CrashSafety, FailedRunOnAFilledTargetLeavesNoKeyDropped) {
    MakeCycle();
    target->exec(Lines{"ALTER TRIGGER A_ON INACTIVE", "INSERT INTO A VALUES (1, NULL)",
                       "INSERT INTO B VALUES (7, 1, 5)", "UPDATE A SET B_ID = 7",
                       "ALTER TRIGGER A_ON ACTIVE",
                       "ALTER TABLE A ADD CONSTRAINT A_SMALL CHECK (B_ID < 5)"});
    // Each table's first source row breaks a CHECK of the target's.
    const Lines before = Schema();
    RecordEvents();
    ignoreErrors = false;  // as --stop-on-error
    try {
        Run({"A", "B"}, DefaultOptions(), kLockLimit);
        ADD_FAILURE() << "A's row breaks the target's CHECK";
    } catch (const ib::Exception& e) {
        EXPECT_FALSE(contains(e.Message, "Foreign keys not re-created")) << e.Message;
    }
    EXPECT_EQ(target->count("A") + target->count("B"), 0) << "both emptied, neither copied";
    EXPECT_EQ(Schema(), before) << testing::PrintToString(events);
    EXPECT_FALSE(RecordLeft());
}

TEST_F(CrashSafety, SingleTransactionRunThatFailsLeavesRowsAndSchemaAsTheyWere) {
    MakeCycle();
    target->exec(Lines{"ALTER TRIGGER A_ON INACTIVE", "INSERT INTO A VALUES (5, NULL)",
                       "INSERT INTO B VALUES (5, 5, 1)", "UPDATE A SET B_ID = 5",
                       "ALTER TRIGGER A_ON ACTIVE"});
    const Lines before = Schema();
    const Lines rowsBefore =
        target->rows("SELECT 'A', ID, B_ID FROM A UNION ALL SELECT 'B', ID, A_ID FROM B");
    auto options = pump.Options();
    pump.SetOptions(options.Include(dpSingleTransaction));
    pump.SetCommitRecords(1);

    // A row the target refuses, then rows whose parents a filter left out.
    for (bool filterParents : {false, true}) {
        if (filterParents) {
            source->exec("UPDATE B SET V = 1");
            pump.OnGetFilter = [](TKOVIBDataPump&, const std::string& table, std::string& filter) {
                if (table == "B") filter = "ID < 0";
            };
        }
        try {
            ExecuteWithin();
            FAIL() << filterParents;
        } catch (const ib::Exception& e) {
            if (filterParents) {
                EXPECT_TRUE(contains(e.Message, "refer to rows missing from B")) << e.Message;
            }
        }
        EXPECT_EQ(target->rows("SELECT 'A', ID, B_ID FROM A UNION ALL SELECT 'B', ID, A_ID FROM B"),
                  rowsBefore);
        EXPECT_EQ(Schema(), before);
        EXPECT_FALSE(RecordLeft());
    }
}

TEST_F(CrashSafety, OneSidedCopyKeepsItsKeyAndATableThatReferencesItselfCopiesWhole) {
    Make({"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
          "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER REFERENCES A)",
          "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B",
          "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, PARENT_ID INTEGER REFERENCES T)"},
         // T's child row is stored before its parent.
         {"INSERT INTO A VALUES (1, NULL)", "INSERT INTO B VALUES (7, 1)", "UPDATE A SET B_ID = 7",
          "INSERT INTO T VALUES (1, NULL)", "INSERT INTO T VALUES (2, NULL)",
          "UPDATE T SET PARENT_ID = 2 WHERE ID = 1"});
    const Lines before = Schema();
    RecordEvents();
    pump.TableNames() = {"A", "T"};
    ExecuteWithin();

    const Lines ddl = Events("ddl dbsTarget: ALTER TABLE");
    EXPECT_EQ(ddl.size(), 2u) << "only T's key to itself goes and comes back: "
                              << testing::PrintToString(ddl);
    EXPECT_TRUE(std::all_of(ddl.begin(), ddl.end(),
                            [](const std::string& s) { return contains(s, "TABLE T "); }));
    // A's row has no parent in the target's B: its key refused it.
    ASSERT_EQ(Events("error ").size(), 1u);
    EXPECT_TRUE(contains(Events("error ")[0], "FK_A_B")) << Events("error ")[0];
    EXPECT_EQ(target->count("A"), 0);
    EXPECT_EQ(target->rows("SELECT ID, PARENT_ID FROM T ORDER BY ID"), (Lines{"1|2", "2|<null>"}));
    EXPECT_EQ(Schema(), before);
}

TEST_F(CrashSafety, RowLockedByAnotherTransactionEndsTheRunInTimeAndAStopEndsTheWait) {
    Make({"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)",
          "CREATE TRIGGER A_ON FOR A BEFORE INSERT AS BEGIN END"},
         {"INSERT INTO A VALUES (1, 1)"});
    target->exec("INSERT INTO A VALUES (1, 1)");
    const Lines before = Schema();
    pump.TableNames() = {"A"};

    // Another connection holds the target's row, uncommitted.
    ib::TIBDatabase holderDb;
    target->configure(holderDb);
    ib::TIBTransaction holder(&holderDb);
    holderDb.SetDefaultTransaction(&holder);
    holderDb.Open();
    holder.StartTransaction();
    ib::TIBSQL update(&holderDb);
    update.SQL.SetText("UPDATE A SET V = 2");
    update.ExecQuery();

    pump.SetLockTimeout(1);
    try {
        ExecuteWithin();
        FAIL() << "the emptying cannot get the row";
    } catch (const ib::Exception& e) {
        EXPECT_TRUE(e.Message.starts_with(
            "Table A cannot be emptied: another transaction holds some of its rows"))
            << e.Message;
    }
    EXPECT_EQ(Schema(), before);

    // Without a time limit worth waiting for, a stop ends the wait: from
    // the moment the emptying starts, stops come until the run has ended.
    pump.SetLockTimeout(600);
    std::atomic<bool> ended{false};
    std::thread stopper;
    pump.OnLogSQL = [&](TKOVIBDataPump&, const std::string&, TKOVIBDataPumpSQLType,
                        const std::string& text) {
        if (!text.starts_with("DELETE FROM") || stopper.joinable()) return;
        stopper = std::thread([&] {
            while (!ended) {
                pump.Cancel();
                std::this_thread::yield();
            }
        });
    };
    try {
        ExecuteWithin();
        ADD_FAILURE() << "the stop was not seen";
    } catch (const EPumpStopped& e) {
        // Within the test's time limit, far below the lock time-out: the
        // waiting statement was cancelled.
        EXPECT_EQ(e.Message, EPumpStopped::kText);
    }
    ended = true;
    ASSERT_TRUE(stopper.joinable());
    stopper.join();
    EXPECT_EQ(Schema(), before);
    holder.Rollback();
}

TEST_F(CrashSafety, ReportThatFailsWhileTheSchemaIsPutBackStopsNothingFromComingBack) {
    MakeCycle();
    source->exec("UPDATE B SET V = 1");
    const Lines before = Schema();
    // The log file becomes unwritable once the copy is done.
    bool copied = false;
    pump.OnTableEnd = [&](TKOVIBDataPump& p) { copied = p.SourceTableName() == "B"; };
    pump.OnLogSQL = [&](TKOVIBDataPump&, const std::string&, TKOVIBDataPumpSQLType,
                        const std::string&) {
        if (copied) throw ib::Exception("cannot write log file");
    };
    try {
        ExecuteWithin();
        FAIL() << "the failed report must still end the run";
    } catch (const ib::Exception& e) {
        EXPECT_EQ(e.Message, "cannot write log file");
    }
    EXPECT_EQ(Schema(), before);
    EXPECT_FALSE(RecordLeft());
}

TEST_F(CrashSafety, SecondRunOnTheSameTargetIsRefusedWhileTheFirstGoesOn) {
    MakeCycle();
    source->exec("UPDATE B SET V = 1");
    const Lines before = Schema();
    ib::TIBDatabase otherSource, otherTarget;
    source->configure(otherSource);
    target->configure(otherTarget);
    // Another name for the same file: the lock is in the database, not the name.
    const fs::path link = dir.path() / "other name.fdb";
    fs::create_symlink(otherTarget.DatabaseName, link);
    otherTarget.DatabaseName = link.string();
    TKOVIBDataPump other;
    other.SetSourceDatabase(&otherSource);
    other.SetTargetDatabase(&otherTarget);
    other.SetJournalFolder(JournalFolder().string());
    other.TableNames() = {"A"};
    std::string refused;
    pump.OnTableBegin = [&](TKOVIBDataPump&) {
        if (!refused.empty()) return;
        try {
            other.Execute();
            refused = "not refused";
        } catch (const ETargetInUse& e) {
            refused = e.Message;
        }
    };
    ExecuteWithin();
    EXPECT_TRUE(refused.starts_with("Another run is using the target " + link.string())) << refused;
    EXPECT_EQ(target->rows("SELECT ID, B_ID FROM A"), (Lines{"1|7"}));
    EXPECT_EQ(Schema(), before);
}

// What the record needs for FK_A_B and A_ON of the cycle.
TPendingChange triggerOff(const std::string& name) {
    TPendingChange change;
    change.Object = name;
    return change;
}

TPendingChange keyAB() {
    TPendingChange change;
    change.Kind = Kind::KeyDropped;
    change.Table = "A";
    change.Object = "FK_A_B";
    change.Columns = {"B_ID"};
    change.ReferencedTable = "B";
    change.ReferencedColumns = {"ID"};
    change.IndexName = "A_B_DESC";
    change.Descending = true;
    return change;
}

TEST_F(CrashSafety, RecoverPutsBackWhatTheTargetRecordsAndNothingElse) {
    MakeCycle();
    target->exec("CREATE TRIGGER A_SECOND FOR A BEFORE INSERT AS BEGIN END");
    const Lines before = Schema();
    // A run killed after its first changes: A_ON off and FK_A_B dropped,
    // each with its record. B_USER_OFF, off by the user, is in no record.
    LeaveRecorded({{triggerOff("A_ON"), "ALTER TRIGGER A_ON INACTIVE"},
                   {keyAB(), "ALTER TABLE A DROP CONSTRAINT FK_A_B"}});
    ASSERT_NE(Schema(), before);
    EXPECT_EQ(target->rows(std::string("SELECT KIND, OBJECT_NAME, KEY_COLUMNS FROM ") +
                           sql::kRecordTable + " ORDER BY ENTRY"),
              (Lines{"TRIGGER OFF|A_ON|<null>", "FOREIGN KEY DROPPED|FK_A_B|B_ID"}))
        << "the record is there for anyone to read";
    // A change whose statement fails is not recorded: both are one transaction.
    {
        TTargetRecord record(dbsTarget);
        EXPECT_THROW(record.Change(triggerOff("A_SECOND"), "ALTER TRIGGER NO_SUCH INACTIVE",
                                   [](const std::string&) {}),
                     ib::Exception);
        EXPECT_EQ(record.Pending().size(), 2u);
        // The record's own table is neither listed nor copied.
        dbsTarget.Open();
        EXPECT_EQ(UserTableNames(dbsTarget).IndexOf(sql::kRecordTable), -1);
        dbsTarget.Close();
    }

    RecordEvents();
    pump.Recover();
    EXPECT_EQ(Schema(), before) << "A_ON and FK_A_B are back, B_USER_OFF stays off";
    EXPECT_EQ(Events("ddl").size(), 2u) << testing::PrintToString(events);
    EXPECT_FALSE(RecordLeft());

    events.clear();
    pump.Recover();
    EXPECT_EQ(Events("notice No schema changes of an earlier run are pending").size(), 1u)
        << testing::PrintToString(events);
}

// A change whose trigger, table, column or referenced key has gone since
// can never come back: the run that finds it says so and takes it off the
// record, and goes on.
TEST_F(CrashSafety, ChangeThatCanNeverComeBackIsRetiredWithAWord) {
    MakeCycle();
    source->exec("UPDATE B SET V = 1");
    target->exec("CREATE TRIGGER A_GONE FOR A BEFORE INSERT AS BEGIN END");
    LeaveRecorded({{triggerOff("A_GONE"), "ALTER TRIGGER A_GONE INACTIVE"},
                   {keyAB(), "ALTER TABLE A DROP CONSTRAINT FK_A_B"}});
    // Since then a user dropped the trigger and the key's column.
    target->exec(Lines{"DROP TRIGGER A_GONE", "ALTER TABLE A DROP B_ID"});
    const Lines before = SchemaWithoutRecord();
    RecordEvents();
    pump.TableNames() = {"B"};
    ExecuteWithin();
    EXPECT_EQ(Events("notice Cannot "),
              (Lines{"notice Cannot re-create foreign key FK_A_B on A: column B_ID of A is no "
                     "longer in the target; the change is taken off the target's record of "
                     "pending schema changes.",
                     "notice Cannot switch trigger A_GONE back on: trigger A_GONE is no longer in "
                     "the target; the change is taken off the target's record of pending schema "
                     "changes."}));
    EXPECT_EQ(Schema(), before);
    EXPECT_FALSE(RecordLeft());
}

// Rows planted in the record by whoever may write it: none is acted on, the
// run says which, and the target keeps its schema.
TEST_F(CrashSafety, RecordRowsThisToolDoesNotWriteAreRefusedAndNothingIsChanged) {
    MakeCycle();
    target->exec(Lines{"CREATE INDEX A_KEPT_OFF ON A (B_ID)", "ALTER INDEX A_KEPT_OFF INACTIVE"});
    LeaveRecorded({{triggerOff("A_ON"), "ALTER TRIGGER A_ON INACTIVE"}});
    const Lines left = Schema();
    const std::string insert = std::string("INSERT INTO ") + sql::kRecordTable + " (ENTRY, KIND, ";
    const std::string checkTrigger = target->scalar(
        "SELECT FIRST 1 TRIM(RDB$TRIGGER_NAME) FROM RDB$CHECK_CONSTRAINTS "
        "WHERE RDB$CONSTRAINT_NAME = 'B_SMALL' ORDER BY 1");
    struct Planted {
        std::string row, named;
    };
    const Planted planted[] = {
        {insert + "OBJECT_NAME, TABLE_NAME, CHECK_SOURCE) VALUES (5, 'CHECK DROPPED', 'B_SMALL', "
                  "'B', 'CHECK (1=1), DROP V')",
         "CHECK DROPPED B_SMALL: its check source is not one CHECK clause"},
        {insert + "OBJECT_NAME, TABLE_NAME, KEY_COLUMNS, REFERENCED_TABLE, REFERENCED_COLUMNS, "
                  "DELETE_RULE) VALUES (5, 'FOREIGN KEY DROPPED', 'FK_NEW', 'B', 'A_ID', 'A', "
                  "'ID', 'CASCADE--')",
         "FOREIGN KEY DROPPED FK_NEW: its referential action is none the catalogue knows"},
        {insert + "OBJECT_NAME, TABLE_NAME, CHECK_SOURCE) VALUES (5, 'TRIGGER OFF', "
                  "'B_USER_OFF', 'B', 'CHECK (1=1)')",
         "TRIGGER OFF B_USER_OFF: a trigger's row carries a table, a key or a check"},
        // The catalogue tells what no run recorded: an index of another
        // table, a key's index, a trigger of a CHECK constraint.
        {insert + "OBJECT_NAME, TABLE_NAME) VALUES (5, 'INDEX OFF', 'A_KEPT_OFF', 'B')",
         "INDEX OFF A_KEPT_OFF: the target's index of that name is on table A, not on B"},
        {insert + "OBJECT_NAME, TABLE_NAME) VALUES (5, 'INDEX OFF', 'A_B_DESC', 'A')",
         "INDEX OFF A_B_DESC: it is the index of a key or the engine's own"},
        {insert + "OBJECT_NAME) VALUES (5, 'TRIGGER OFF', '" + checkTrigger + "')",
         "TRIGGER OFF " + checkTrigger + ": it is the engine's own or a CHECK constraint's"},
    };
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.named);
        target->exec(p.row);
        try {
            pump.Recover();
            ADD_FAILURE() << "a planted row was taken";
        } catch (const ib::Exception& e) {
            EXPECT_TRUE(contains(e.Message, "holds a row this tool does not write (" + p.named))
                << e.Message;
            EXPECT_TRUE(contains(e.Message, "). Nothing was changed.")) << e.Message;
        }
        EXPECT_EQ(Schema(), left) << "V is still in B, A_ON still off, no key added";
        target->exec(std::string("DELETE FROM ") + sql::kRecordTable + " WHERE ENTRY = 5");
    }
    pump.Recover();
    EXPECT_FALSE(RecordLeft());
}

// The record table is made once: runs after the first leave the catalogue
// as they found it, and a user's table of its name is never used.
TEST_F(CrashSafety, RunsLeaveNoTraceAndATableOfTheRecordsNameIsRefused) {
    MakeCycle();
    source->exec("UPDATE B SET V = 1");
    TKOVIBDataPumpOptions options = DefaultOptions();
    options.Include(dpDeferChecks);
    const std::string counts =
        "SELECT (SELECT COUNT(*) FROM RDB$USER_PRIVILEGES), (SELECT COUNT(*) FROM "
        "RDB$SECURITY_CLASSES), (SELECT COUNT(*) FROM RDB$FIELDS) FROM RDB$DATABASE";
    Run({"A", "B"}, options, kLockLimit);
    const Lines after = target->rows(counts);
    for (int run = 0; run < 10; ++run) Run({"A", "B"}, options, kLockLimit);
    EXPECT_EQ(target->rows(counts), after) << "privileges, security classes, domains";

    target->exec(std::string("DROP TABLE ") + sql::kRecordTable);
    target->exec(std::string("CREATE TABLE ") + sql::kRecordTable +
                 " (ENTRY INTEGER, KIND INTEGER)");
    const Lines before = Schema();
    try {
        Run({"A", "B"}, options, kLockLimit);
        ADD_FAILURE() << "a user's table of the record's name was used";
    } catch (const ERecordNameTaken& e) {
        EXPECT_TRUE(contains(e.Message, "that this tool did not make")) << e.Message;
    }
    EXPECT_EQ(Schema(), before);
    EXPECT_EQ(target->count(sql::kRecordTable), 0);
}

// The ways a login other than the one that runs could write the record.
enum class Writer {
    OwnsDatabase,
    OwnsTable,
    MayWrite,
    MayWriteAsRole,
    Administers,
    MayAlterTables
};

void PrintTo(Writer writer, std::ostream* os) {
    const char* const names[] = {"OwnsDatabase",   "OwnsTable",   "MayWrite",
                                 "MayWriteAsRole", "Administers", "MayAlterTables"};
    *os << names[static_cast<int>(writer)];
}

class OtherWriter : public CrashSafety, public testing::WithParamInterface<Writer> {};

// Whoever could write or alter the record table could have written any row
// in it: while such a login other than the one that runs (SYSDBA aside)
// exists, a run or a recovery names it and changes nothing, unless the login
// that runs says it trusts the record. The rows planted here ask to switch
// on a trigger and an index the target keeps off on purpose.
TEST_P(OtherWriter, RecordIsActedOnOnlyWhenTheLoginThatRunsTrustsIt) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    Make(kCycle, {}, zqtest::Access::Server);
    zqtest::ServerUser user(*source);
    const std::string& name = user.name();
    const std::string role = name + "_R";
    if (GetParam() == Writer::OwnsDatabase) {
        target = std::make_unique<zqtest::TestDatabase>(dir, "owned.fdb", kCycle,
                                                        zqtest::Access::Server, 3, &user);
        target->configure(dbsTarget);
    }
    target->exec(Lines{"CREATE INDEX B_V ON B (V)", "ALTER INDEX B_V INACTIVE"});
    TPendingChange indexOff;
    indexOff.Kind = Kind::IndexOff;
    indexOff.Object = "B_V";
    indexOff.Table = "B";
    const std::string record = sql::kRecordTable;
    std::string how;
    switch (GetParam()) {
        case Writer::OwnsDatabase:
            how = "owns the database";
            break;
        case Writer::OwnsTable:
            target->exec("GRANT CREATE TABLE TO USER " + name);
            how = "owns the table";
            break;
        case Writer::MayWrite:
            LeaveRecorded({});
            target->exec("GRANT UPDATE ON " + record + " TO USER " + name);
            how = "may write the table";
            break;
        case Writer::MayWriteAsRole:
            LeaveRecorded({});
            target->exec(Lines{"CREATE ROLE " + role,
                               "GRANT INSERT ON " + record + " TO ROLE " + role,
                               "GRANT " + role + " TO USER " + name});
            how = "may write the table as role " + role;
            break;
        case Writer::Administers:
            target->exec("GRANT RDB$ADMIN TO USER " + name);
            how = "administers the database";
            break;
        case Writer::MayAlterTables:
            target->exec("GRANT ALTER ANY TABLE TO USER " + name);
            how = "may alter any table";
            break;
    }
    const Lines before = SchemaWithoutRecord();
    if (GetParam() == Writer::OwnsDatabase || GetParam() == Writer::OwnsTable) {
        // The login itself plants the rows: in the record SYSDBA made, or in
        // one it makes.
        if (GetParam() == Writer::OwnsDatabase) LeaveRecorded({});
        ib::TIBDatabase asUser;
        asUser.DatabaseName = dbsTarget.DatabaseName;
        asUser.Params = {"user_name=" + name, "password=" + user.password()};
        TTargetRecord planted(asUser);
        planted.Change(triggerOff("B_USER_OFF"), "", [](const std::string&) {});
        planted.Change(indexOff, "", [](const std::string&) {});
    } else {
        LeaveRecorded({{triggerOff("B_USER_OFF"), ""}, {indexOff, ""}});
    }

    const std::string named =
        "could have been written by others than SYSDBA, which runs now: " + name + " (" + how +
        "). Any of them could have written any of its 2 "
        "change(s): switch trigger B_USER_OFF back on; rebuild index B_V on "
        "B. Nothing was changed.";
    for (const bool recover : {false, true}) {
        SCOPED_TRACE(recover ? "recovery" : "run");
        try {
            recover ? pump.Recover() : Run({"A", "B"}, DefaultOptions(), kLockLimit);
            ADD_FAILURE() << "a record another login could write was acted on";
        } catch (const ERecordNotTrusted& e) {
            EXPECT_TRUE(contains(e.Message, named)) << e.Message;
            EXPECT_TRUE(contains(e.Message, "--trust-record")) << e.Message;
        }
        EXPECT_EQ(SchemaWithoutRecord(), before) << "B_USER_OFF and B_V stay off";
    }

    pump.SetTrustRecord(true);
    pump.Recover();
    EXPECT_EQ(target->scalar("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS "
                             "WHERE RDB$TRIGGER_NAME = 'B_USER_OFF'"),
              "0")
        << "trusted, the record's rows are put back";
    EXPECT_EQ(target->scalar("SELECT RDB$INDEX_INACTIVE FROM RDB$INDICES "
                             "WHERE RDB$INDEX_NAME = 'B_V'"),
              "0");
}

INSTANTIATE_TEST_SUITE_P(Logins, OtherWriter,
                         testing::Values(Writer::OwnsDatabase, Writer::OwnsTable, Writer::MayWrite,
                                         Writer::MayWriteAsRole, Writer::Administers,
                                         Writer::MayAlterTables),
                         [](const testing::TestParamInfo<Writer>& info) {
                             return testing::PrintToString(info.param);
                         });

// An earlier version kept the record in a file on the machine: the first run
// moves it into the target and removes the file; a file another user could
// have written is left alone.
TEST_F(CrashSafety, JournalFileOfAnEarlierVersionIsTakenOver) {
    MakeCycle();
    const Lines before = Schema();
    const std::string file = target->scalar("SELECT MON$DATABASE_NAME FROM MON$DATABASE");
    const fs::path path = TSchemaJournal::PathFor(JournalFolder(), file);
    fs::create_directories(JournalFolder());
    auto writeJournal = [&] {
        std::ofstream(path) << "zqdatapump journal 1\ntarget\t" << file << "\n"
                            << "trigger-off\tA_ON\tALTER TRIGGER A_ON ACTIVE\n"
                            << "key-dropped\tA\tFK_A_B\tALTER TABLE A ADD CONSTRAINT FK_A_B "
                               "FOREIGN KEY (B_ID) REFERENCES B (ID) USING DESC INDEX A_B_DESC;\n";
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    };
    writeJournal();
    target->exec(Lines{"ALTER TRIGGER A_ON INACTIVE", "ALTER TABLE A DROP CONSTRAINT FK_A_B"});

    // Others may write it: not taken over, and said so.
    fs::permissions(path, fs::perms::others_write, fs::perm_options::add);
    RecordEvents();
    pump.Recover();
    EXPECT_EQ(Events("notice Schema journal " + path.string() +
                     " not taken over: other users may write it."),
              Lines{"notice Schema journal " + path.string() +
                    " not taken over: other users may write it."});
    EXPECT_TRUE(fs::exists(path));

    fs::permissions(path, fs::perms::others_write, fs::perm_options::remove);
    events.clear();
    pump.Recover();
    EXPECT_EQ(Schema(), before);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(RecordLeft());
    EXPECT_EQ(Events("ddl").size(), 2u) << testing::PrintToString(events);

    // A statement this tool would not have written is never run.
    writeJournal();
    { std::ofstream(path, std::ios::app) << "trigger-off\tA_ON\tGRANT ALL ON A TO PUBLIC\n"; }
    try {
        pump.Recover();
        ADD_FAILURE() << "a planted statement was taken";
    } catch (const ib::Exception& e) {
        EXPECT_TRUE(contains(e.Message,
                             "holds a statement this version does not take over: "
                             "GRANT ALL ON A TO PUBLIC"))
            << e.Message;
    }
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(Schema(), before);
}

// An earlier version named the file after the name that was typed: a journal
// written under this machine's host name is found by a run that opens the
// file directly; one of another server's file at the same path is not.
TEST_F(CrashSafety, AJournalIsFoundUnderAnyNameOfTheSameServerOnly) {
    MakeCycle();
    const std::string file = target->scalar("SELECT MON$DATABASE_NAME FROM MON$DATABASE");
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    fs::create_directories(JournalFolder());
    auto write = [&](const std::string& key) {
        const fs::path path = TSchemaJournal::PathFor(JournalFolder(), key);
        std::ofstream(path) << "zqdatapump journal 1\ntarget\t" << key << "\n"
                            << "trigger-off\tA_ON\tALTER TRIGGER A_ON ACTIVE\n";
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        return path;
    };
    target->exec("ALTER TRIGGER A_ON INACTIVE");
    const fs::path elsewhere = write("zq-no-such-host.invalid:" + file);
    pump.Recover();
    EXPECT_TRUE(fs::exists(elsewhere)) << "another server's journal is left alone";
    EXPECT_EQ(target->scalar("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS "
                             "WHERE RDB$TRIGGER_NAME = 'A_ON'"),
              "1");
    fs::remove(elsewhere);

    const fs::path aliased = write(std::string(host) + ":" + file);
    pump.Recover();
    EXPECT_FALSE(fs::exists(aliased));
    EXPECT_EQ(target->scalar("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS "
                             "WHERE RDB$TRIGGER_NAME = 'A_ON'"),
              "0")
        << "taken over under this machine's name, and put back";
}

// A run that ended between taking a journal over and removing its file: the
// next one removes the file, and what was done since stays done.
TEST_F(CrashSafety, AJournalTakenOverIsNeverTakenOverTwice) {
    MakeCycle();
    const std::string file = target->scalar("SELECT MON$DATABASE_NAME FROM MON$DATABASE");
    const fs::path path = TSchemaJournal::PathFor(JournalFolder(), file);
    fs::create_directories(JournalFolder());
    std::ofstream(path) << "zqdatapump journal 1\ntarget\t" << file << "\n"
                        << "trigger-off\tA_ON\tALTER TRIGGER A_ON ACTIVE\n";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    target->exec("ALTER TRIGGER A_ON INACTIVE");

    static bool endHere;
    endHere = true;
    SetTestPointHandler([](const char* point) {
        if (endHere && std::string(point) == "journal-taken") throw ib::Exception("ended here");
    });
    EXPECT_THROW(pump.Recover(), ib::Exception);
    endHere = false;
    SetTestPointHandler(nullptr);
    ASSERT_TRUE(fs::exists(path));

    // Meanwhile a person put the change back by hand and then chose to
    // switch the trigger off.
    target->exec(std::string("DELETE FROM ") + sql::kRecordTable + " WHERE KIND = 'TRIGGER OFF'");
    RecordEvents();
    pump.Recover();
    EXPECT_EQ(Events("notice Schema journal"),
              Lines{"notice Schema journal " + path.string() +
                    " of an earlier version was taken over already; the file is removed."});
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(target->scalar("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS "
                             "WHERE RDB$TRIGGER_NAME = 'A_ON'"),
              "1")
        << "the person's choice stands";
    EXPECT_FALSE(RecordLeft());
}

}  // namespace
}  // namespace pumptest
