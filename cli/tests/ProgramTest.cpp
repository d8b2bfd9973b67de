// The real program against real embedded databases: status lines, log file,
// summary, exit status, the dry run, and bad input.
#include <algorithm>
#include <filesystem>
#include <regex>

#include "ProgramFixture.h"
#include "cli/Password.h"
#include "ib/Database.h"

namespace clitest {
namespace {

// Customers and their orders; the target switches a trigger on ORDERS.
const Lines kShop = {"CREATE TABLE CUSTOMERS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
                     "CREATE TABLE ORDERS (ID INTEGER NOT NULL PRIMARY KEY, CUSTOMER_ID INTEGER "
                     "REFERENCES CUSTOMERS, "
                     "NOTE VARCHAR(20))"};
// Customers come first because ORDERS refers to them. Several tests lean on these exact rows:
// CUSTOMER_ID = 1 picks orders 10 and 12, and the note 'c' of order 12 is what the NOT_C
// constraints reject. Changing a row here changes expected counts and failures further down.
const Lines kShopRows = {
    "INSERT INTO CUSTOMERS VALUES (1, 'Ann')", "INSERT INTO CUSTOMERS VALUES (2, 'Bob')",
    "INSERT INTO ORDERS VALUES (10, 1, 'a')", "INSERT INTO ORDERS VALUES (11, 2, 'b')",
    "INSERT INTO ORDERS VALUES (12, 1, 'c')"};
// Overwrites NOTE on each insert, so a copy made while it is active would leave 'trigger' where
// 'a', 'b' and 'c' belong. The switch thus shows in the data, not only in the status lines.
const std::string kTrigger =
    "CREATE TRIGGER ORDERS_BI FOR ORDERS BEFORE INSERT AS BEGIN NEW.NOTE = 'trigger'; END";

// Takes `lines` by value, so the shared constants passed in stay as they are and the caller gets a
// new list with `more` at its end.
Lines with(Lines lines, const Lines& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// An empty `part` is found in any text, so a caller must pass something that can be absent.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One run's part of a log file: its first line, its status lines and its
// last line, each with its CR LF.
struct LoggedRun {
    // Joined again, the three give the whole run. `status` is empty for a run of two lines. When
    // the text cannot be split, `first` holds all of it and `status` a marker that no real run
    // writes.
    std::string first, status, last;
};

// Cuts after the first CR LF and after the last but one. For lines "a", "b" and "c", each ended by
// CR LF, firstEnd is 1, lastEnd 7 and lastStart 6, which gives one line to each part. The text
// must hold one run only: two runs would come back as one with a long status.
LoggedRun SplitLoggedRun(const std::string& text) {
    const std::size_t firstEnd = text.find("\r\n");
    // Below two characters this wraps round to a huge number, but then no CR LF can be found and
    // the next test returns before the value is used.
    const std::size_t lastEnd = text.size() - 2;
    // Turns away a text without CR LF, a single line, and a text whose last line is not ended. The
    // whole text is handed back, so a failing comparison prints what the log held.
    if (firstEnd == std::string::npos || firstEnd == lastEnd || text.rfind("\r\n") != lastEnd)
        return {text, "<not a run of several lines>", ""};
    // Starting at lastEnd - 1 passes over the final CR LF and finds the one before it. There is
    // one, since firstEnd lies before lastEnd here; if it is firstEnd itself, the status part gets
    // length 0.
    const std::size_t lastStart = text.rfind("\r\n", lastEnd - 1) + 2;
    return {text.substr(0, firstEnd + 2), text.substr(firstEnd + 2, lastStart - firstEnd - 2),
            text.substr(lastStart)};
}

// "Run 2026-12-16 10:20:31: " (the local time varies) and the rest.
void ExpectRunStart(const std::string& line, const std::string& rest) {
    // Only the shape of the time is checked. "Run " has 4 characters, the date 10, the space 1,
    // the time 8 and ": " 2, which makes the 25 used in both cuts below; a new format needs both
    // changed.
    static const std::regex start(R"(Run \d{4}-\d\d-\d\d \d\d:\d\d:\d\d: )");
    EXPECT_TRUE(std::regex_match(line.substr(0, 25), start)) << line;
    // substr throws when it starts beyond the end. With the smaller of the two positions a short
    // line gives an empty rest, and the test fails with a message instead of an exception.
    EXPECT_EQ(line.substr(std::min<std::size_t>(25, line.size())), rest);
}

// Gives the tests their suite name. GoogleTest builds a new fixture object for each test, so what
// one test does to its databases does not reach the next.
class Program : public ProgramFixture {};

// Names no table, so all are copied. Of the lists given to Make, the first is for both databases,
// the second for the source and the third for the target. Here the target gets the trigger and an
// old customer that the copy has to remove.
TEST_F(Program, CopiesEveryTableWithTheWindowsStatusLinesAndASummary) {
    Make(kShop, kShopRows, {kTrigger, "INSERT INTO CUSTOMERS VALUES (9, 'Old')"});
    Outcome r = RunZqpump({Src(), Tgt()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Report report = SplitSummary(r.out);
    // The whole text is compared, so the order counts: the trigger goes off before anything is
    // emptied and comes on after the last table. ORDERS has no Emptying line because it holds no
    // row in the target. Statement lines end in CR LF and one more LF, the others in LF alone.
    EXPECT_EQ(report.status,
              "   SQL dbsTarget: ALTER TRIGGER ORDERS_BI INACTIVE\r\n\n"
              "Emptying CUSTOMERS (1 row)\u2026\n"
              "Table CUSTOMERS\n"
              "   2 records input.\n"
              "   2 records output.\n"
              "   Path: server\n"
              "Table ORDERS\n"
              "   3 records input.\n"
              "   3 records output.\n"
              "   Path: server\n"
              "   SQL dbsTarget: ALTER TRIGGER ORDERS_BI ACTIVE\r\n\n");
    // Two customers and three orders make the 5 rows; the old customer that was removed is not
    // counted.
    EXPECT_EQ(report.summary,
              "Summary: 2 tables copied, 0 skipped; 5 rows in, 5 out; 0 errors ignored");
    EXPECT_EQ(target->rows("SELECT * FROM CUSTOMERS ORDER BY ID"), (Lines{"1|Ann", "2|Bob"}));
    // The trigger was off for the copy and is on again.
    EXPECT_EQ(target->rows("SELECT * FROM ORDERS ORDER BY ID"),
              (Lines{"10|1|a", "11|2|b", "12|1|c"}));
    // Asks the database itself, since the status line only shows which statement was reported. A
    // value of 0 means that the trigger is active.
    EXPECT_EQ(
        target->scalar(
            "SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'ORDERS_BI'"),
        "0");
}

// Two runs write to one file. For each, the text that was there before is checked and cut off, and
// only the remainder is compared, so a run that rewrote the file would fail at the check of the
// old text.
TEST_F(Program, LogFileTakesTheStatusLinesWithCrLfAndIsOnlyExtended) {
    Make(kShop, kShopRows, {kTrigger});
    const std::string log = WriteFile("run.log", "earlier run\r\n");
    // The first run finds CUSTOMERS empty, the second its two rows.
    const auto lines = [](const std::string& emptying) {
        // The Emptying line is the only difference between the two runs. The INSERT appears twice
        // because there are two rows, with parameter names where the values would be. A third
        // customer in kShopRows would need a third INSERT here and other counts.
        return "   SQL dbsTarget: ALTER TRIGGER ORDERS_BI INACTIVE\r\n\r\n" + emptying +
               "   SQL dbsTarget: DELETE FROM CUSTOMERS ROWS ?\r\n\r\n"
               "Table CUSTOMERS\r\n"
               "   SQL dbsSource: SELECT * FROM CUSTOMERS\r\n\r\n"
               "   SQL dbsTarget: INSERT INTO CUSTOMERS (ID, NAME)  VALUES (:ID, :NAME)\r\n\r\n"
               "   SQL dbsTarget: INSERT INTO CUSTOMERS (ID, NAME)  VALUES (:ID, :NAME)\r\n\r\n"
               "   2 records input.\r\n"
               "   2 records output.\r\n"
               "   Path: rows (each row's statement is logged)\r\n"
               "   SQL dbsTarget: ALTER TRIGGER ORDERS_BI ACTIVE\r\n\r\n";
    };

    // Each run opens with its time, databases and changed choices, and closes
    // with its summary.
    const std::string start =
        Src() + " -> " + Tgt() + "; commit every 500 rows, data statements listed\r\n";

    // The opening line mentions neither the chosen table nor, in the second run, -q. That is why
    // both runs can be held against the same `start`.
    Outcome r =
        RunZqpump({Src(), Tgt(), "CUSTOMERS", "--log-dml", "--commit-every", "500", "--log", log});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string text = ReadFile(log);
    // rfind from position 0 can match only at the very start. It is an ASSERT because the cut at
    // 13, the length of "earlier run" with its CR LF, makes sense only if that text is still
    // there.
    ASSERT_EQ(text.rfind("earlier run\r\n", 0), 0u) << text;
    LoggedRun run = SplitLoggedRun(text.substr(13));
    ExpectRunStart(run.first, start);
    EXPECT_EQ(run.status, lines(""));
    // Standard output keeps only the summary, the log's last line.
    EXPECT_EQ(SplitSummary(r.out).status, "");
    // Both places get the same time and rate, so here the full line can be compared: the LF that
    // ends standard output is taken off and CR LF put in its place.
    EXPECT_EQ(run.last, r.out.substr(0, r.out.size() - 1) + "\r\n");

    // The same run with -q, and with -l as the short form of --log. Standard output loses even the
    // summary, while the log still takes the whole run.
    r = RunZqpump(
        {Src(), Tgt(), "CUSTOMERS", "--log-dml", "-q", "--commit-every", "500", "-l", log});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string before = text;
    text = ReadFile(log);
    ASSERT_EQ(text.rfind(before, 0), 0u) << text;
    run = SplitLoggedRun(text.substr(before.size()));
    ExpectRunStart(run.first, start);
    EXPECT_EQ(run.status, lines("Emptying CUSTOMERS (2 rows)\u2026\r\n"));
    // SplitSummary accepts only a bare LF at the end, so the log's CR LF is replaced first. With
    // no standard output to compare with, the varying rate has to be dropped.
    EXPECT_EQ(SplitSummary(std::regex_replace(run.last, std::regex("\r\n$"), "\n")).summary,
              "Summary: 1 table copied, 0 skipped; 2 rows in, 2 out; 0 errors ignored");
}

// `orders` finds ORDERS in spite of its case, while `Notes` must take the table spelled exactly
// so, although NOTES exists too. The filter and the rename name the source table, also in any
// case. Only the first '=' separates table and condition, so the condition can hold another one.
TEST_F(Program, MatchesTypedNamesRenamesAndFilters) {
    Make(with(kShop, {"CREATE TABLE \"Notes\" (ID INTEGER)", "CREATE TABLE NOTES (ID INTEGER)"}),
         with(kShopRows, {"INSERT INTO \"Notes\" VALUES (5)", "INSERT INTO NOTES VALUES (6)"}),
         {"CREATE TABLE ORDERS_ARCHIVE (ID INTEGER, CUSTOMER_ID INTEGER, NOTE VARCHAR(20))",
          "INSERT INTO ORDERS VALUES (99, NULL, 'keep')"});
    Outcome r =
        RunZqpump({Src(), Tgt(), "orders", "customers", "Notes", "--where",
                   "orders=CUSTOMER_ID = 1", "--rename", "Orders=orders_archive", "--no-sort"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // With --no-sort the tables keep the order typed, even though ORDERS refers to CUSTOMERS. That
    // does no harm here, since the orders go to ORDERS_ARCHIVE, which has no foreign key. The
    // filter lets two of the three orders through.
    EXPECT_EQ(SplitSummary(r.out).status,
              "Table ORDERS\n   2 records input.\n   2 records output.\n   Path: server\n"
              "Table CUSTOMERS\n   2 records input.\n   2 records output.\n   Path: server\n"
              "Table Notes\n   1 records input.\n   1 records output.\n   Path: server\n");
    EXPECT_EQ(target->rows("SELECT * FROM ORDERS_ARCHIVE ORDER BY ID"),
              (Lines{"10|1|a", "12|1|c"}));
    // After the rename the target's own ORDERS takes no part in the run, so row 99 must survive.
    // Its CUSTOMER_ID is NULL, so it needs no customer and does not hinder the emptying of
    // CUSTOMERS.
    EXPECT_EQ(target->rows("SELECT * FROM ORDERS"), (Lines{"99|<null>|keep"}));
    EXPECT_EQ(target->rows("SELECT * FROM \"Notes\""), (Lines{"5"}));
    EXPECT_EQ(target->count("NOTES"), 0);
}

// A failed run names what each table holds and how to finish it; --resume
// takes its tables, conditions, names and choices and copies again only
// what is not complete.
TEST_F(Program, ResumeFinishesAFailedRunWithItsOwnChoices) {
    // The filter lets order 12 through and the CHECK rejects its note 'c', so the run breaks in
    // its second table. CUSTOMERS must be complete by then, which the order of the names together
    // with --no-sort ensures.
    Make(kShop, kShopRows,
         {"CREATE TABLE ORDERS_ARCHIVE (ID INTEGER, CUSTOMER_ID INTEGER, NOTE VARCHAR(20), "
          "CONSTRAINT NOT_C CHECK (NOTE <> 'c'))",
          "INSERT INTO CUSTOMERS VALUES (7, 'Old')"});
    const Lines run = {Src(),        Tgt(),
                       "customers",  "orders",
                       "--where",    "orders=CUSTOMER_ID = 1",
                       "--rename",   "Orders=orders_archive",
                       "--no-sort",  "--stop-on-error",
                       "--transfer", "rows"};
    Outcome failed = RunZqpump(run);
    EXPECT_EQ(failed.exitCode, 1);
    // Order 10 satisfies the CHECK, yet ORDERS_ARCHIVE counts as emptied and not as partly copied.
    // The resume can therefore copy the table from its beginning.
    EXPECT_TRUE(contains(failed.err,
                         "The target's tables now hold:\n"
                         "   CUSTOMERS: copied (2 rows)\n"
                         "   ORDERS_ARCHIVE (from ORDERS): emptied\n"
                         "zqpump --resume " +
                             Src() + " " + Tgt() + " copies again what is not complete"))
        << failed.err;

    target->exec("ALTER TABLE ORDERS_ARCHIVE DROP CONSTRAINT NOT_C");
    source->exec("UPDATE CUSTOMERS SET NAME = 'changed'");  // complete: not copied again
    // No table, filter or rename is given here. That ORDERS_ARCHIVE ends up with just orders 10
    // and 12 shows that these came from the failed run's record.
    Outcome resumed = RunZqpump({"--resume", Src(), Tgt()});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_TRUE(contains(resumed.out, "1 of 2 tables are complete and stay")) << resumed.out;
    EXPECT_EQ(target->rows("SELECT * FROM ORDERS_ARCHIVE ORDER BY ID"),
              (Lines{"10|1|a", "12|1|c"}));
    // A second copy of CUSTOMERS would have brought 'changed' into both rows.
    EXPECT_EQ(target->rows("SELECT NAME FROM CUSTOMERS ORDER BY ID"), (Lines{"Ann", "Bob"}));

    // A finished run cannot be resumed again. It ends with 2, like a usage error, since there was
    // nothing to do.
    Outcome nothingLeft = RunZqpump({"--resume", Src(), Tgt()});
    EXPECT_EQ(nothingLeft.exitCode, 2);
    EXPECT_TRUE(contains(nothingLeft.err, "holds no unfinished run")) << nothingLeft.err;
}

// A run that finishes another must read the database that run read: one
// from another source, or from a record that does not say which it read,
// is refused before anything changes.
TEST_F(Program, ResumeFromAnotherSourceIsRefused) {
    Make(kShop, kShopRows, {"ALTER TABLE ORDERS ADD CONSTRAINT NOT_C CHECK (NOTE <> 'c')"});
    // Has the same tables as the real source, so a check of table names would not tell the two
    // apart; only the identity of the database does.
    zqtest::TestDatabase other(dir, "other.fdb", kShop);
    other.exec(Lines{"INSERT INTO CUSTOMERS VALUES (1, 'Other')",
                     "INSERT INTO ORDERS VALUES (20, 1, 'other')"});
    Outcome failed = RunZqpump({Src(), Tgt(), "--stop-on-error", "--transfer", "rows"});
    // Order 12 breaks NOT_C and stops the run. Without that failure there is no unfinished run to
    // refuse, so the test ends here if it is missing.
    ASSERT_EQ(failed.exitCode, 1) << failed.err;
    // Dropped before the snapshot is taken, so that any later difference comes from zqpump. It
    // also means that a resume wrongly let through would no longer be stopped by the constraint.
    target->exec("ALTER TABLE ORDERS DROP CONSTRAINT NOT_C");
    const auto before = Snapshot(*target);

    Outcome r = RunZqpump({"--resume", other.name(), Tgt()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(
        contains(r.err, "The unfinished run on the target copied from " + Src() + " (created "))
        << r.err;
    EXPECT_TRUE(contains(
        r.err, ", and " + other.name() + " is another database (" + other.name() + ", created "))
        << r.err;
    EXPECT_TRUE(contains(r.err,
                         "Nothing was changed. Name that run's source, or copy every table "
                         "again with a run that does not finish that one (zqpump without "
                         "--resume)."))
        << r.err;
    EXPECT_EQ(Snapshot(*target), before);

    // An earlier version's record names no source.
    target->exec(std::string("DELETE FROM ZQDATAPUMP$PENDING WHERE KIND = 'RUN SOURCE'"));
    // This time the source is the right one, so the refusal can rest only on the entry just
    // deleted. It also shows that the first refusal left the unfinished run in place.
    r = RunZqpump({"--resume", Src(), Tgt()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "does not name the database it copied from")) << r.err;
    EXPECT_TRUE(contains(r.err, "Nothing was changed.")) << r.err;
    EXPECT_EQ(Snapshot(*target), before);
}

// Firebird 3 lets a database's owner write any table in it: a record in a
// database another login owns is not taken on trust, even in a table SYSDBA
// made. Here the owner says that a table the run left empty is complete.
TEST_F(Program, ResumeTakesNoRecordTheDatabasesOwnerCouldHaveForgedUnlessTrusted) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "no server (ZQ_TEST_SERVER=1)";
    Make(kShop, kShopRows, {}, zqtest::Access::Server);
    zqtest::ServerUser owner(*source);
    // Replaces the target that Make built with one owned by `owner`, which is why that login has
    // to be created first. The source stays as Make left it.
    target = std::make_unique<zqtest::TestDatabase>(dir, "owned.fdb", kShop, zqtest::Access::Server,
                                                    3, &owner);
    target->exec("ALTER TABLE ORDERS ADD CONSTRAINT NOT_C CHECK (NOTE <> 'c')");
    // zqpump logs in as SYSDBA while the target belongs to `owner`. The refusal below depends on
    // these being two different logins.
    const std::vector<std::string> login = {"ISC_USER=SYSDBA",
                                            "ISC_PASSWORD=" + zqtest::SysdbaPassword()};
    Outcome failed = RunZqpump({Src(), Tgt(), "--stop-on-error", "--transfer", "rows"}, login);
    ASSERT_EQ(failed.exitCode, 1) << failed.err;
    // Has to follow the failed run, whose record it adds to. ORDERS has no row at this point,
    // because order 12 stopped its copy.
    owner.Exec(*target,
               "INSERT INTO ZQDATAPUMP$PENDING (ENTRY, KIND, OBJECT_NAME) "
               "VALUES (0, 'TABLE DONE', 'ORDERS')");
    target->exec("ALTER TABLE ORDERS DROP CONSTRAINT NOT_C");
    const auto before = Snapshot(*target);

    Outcome r = RunZqpump({"--resume", Src(), Tgt()}, login);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "could have been written by others than SYSDBA, which runs now: " +
                                    owner.name() + " (owns the database)."))
        << r.err;
    EXPECT_TRUE(contains(r.err, "Nothing was changed.")) << r.err;
    EXPECT_TRUE(contains(r.err, "--trust-record")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Snapshot(*target), before);

    // Trusted, the record is taken as it stands.
    r = RunZqpump({"--resume", "--trust-record", Src(), Tgt()}, login);
    // The added entry now counts like the others: both tables are taken as complete, and the run
    // ends with 0 without copying ORDERS.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "2 of 2 tables are complete and stay")) << r.out;
}

// T1's target column is too short for one value; T2's filter fails on a row
// while the rows are counted, so the table is skipped.
const Lines kFaulty = {"CREATE TABLE T2 (ID INTEGER NOT NULL PRIMARY KEY)"};
// Needs T2 from kFaulty, so that list goes first. T1 is created separately in each database
// because its NOTE column differs: 10 characters wide here and 3 in the target, while 'too long'
// has 8.
const Lines kFaultySource = {"CREATE TABLE T1 (ID INTEGER, NOTE VARCHAR(10))",
                             "INSERT INTO T1 VALUES (1, 'ab')",
                             "INSERT INTO T1 VALUES (2, 'too long')",
                             "INSERT INTO T1 VALUES (3, 'cd')",
                             "INSERT INTO T2 VALUES (1)",
                             "INSERT INTO T2 VALUES (2)",
                             "INSERT INTO T2 VALUES (3)"};
const Lines kFaultyTarget = {"CREATE TABLE T1 (ID INTEGER, NOTE VARCHAR(3))"};

// The three runs share one target and build on each other: the second starts with the rows the
// first left in T1, and the third relies on T2 still being empty.
TEST_F(Program, ExitStatusTellsWhetherEveryRowArrived) {
    Make(kFaulty, kFaultySource, kFaultyTarget);
    // The integer division gives -1 for ID 1, fails with a division by zero for ID 2 and gives 1
    // for ID 3, so the condition breaks only when the second row is reached.
    const std::string skipT2 = "T2=1/(ID-2) > 0";

    // Errors let pass: status 3, each on standard output and standard error.
    Outcome r = RunZqpump({Src(), Tgt(), "--where", skipT2});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    Report report = SplitSummary(r.out);
    // The 3 rows in and 2 out are all from T1, as T2 is skipped before any of its rows is read.
    // The 2 errors are the value that did not fit and the filter that failed.
    EXPECT_EQ(
        report.summary,
        "Summary: 0 tables copied, 1 copied with 1 row left out, 1 skipped; 3 rows in, 2 out; "
        "0 columns not copied, 1 lossy; 2 errors ignored");
    EXPECT_TRUE(contains(report.status, "Table T1\n   ERROR: "));
    EXPECT_TRUE(contains(report.status, "string right truncation"));
    // The Path line tells how the copy went: the server's own copy failed first, then the rows
    // were sent in blocks, which made it possible to name the record and column.
    EXPECT_TRUE(contains(report.status,
                         "(Record 2 of 3, IBErrorCode 335544569)\n"
                         "   In table T1, record 2, column NOTE: the value has 8 characters\n"
                         "   3 records input.\n"
                         "   2 records output.\n   Path: blocks (the server's own copy failed: "
                         "arithmetic exception, numeric overflow, or string truncation)\n"
                         "   Values that lose information: NOTE (length)\nTable T2\n   ERROR: "))
        << report.status;
    EXPECT_TRUE(contains(report.status, "\n   0 records input.\n   0 records output.\n"));
    EXPECT_TRUE(contains(r.err, "zqpump: table T1: "));
    EXPECT_TRUE(
        contains(r.err, ")\nIn table T1, record 2, column NOTE: the value has 8 characters\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "zqpump: table T2: "));
    EXPECT_EQ(target->rows("SELECT ID FROM T1 ORDER BY ID"), (Lines{"1", "3"}));

    // --stop-on-error: the first error ends the run, which is undone to its
    // last commit; the log's last line says that the run failed.
    const std::string log = PathIn("run.log");
    // The same data and filter, but now the value in T1 ends the run. No summary reaches standard
    // output; the failure is told on standard error and in the log.
    r = RunZqpump({Src(), Tgt(), "--where", skipT2, "--stop-on-error", "--log", log});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "zqpump: the run failed: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "string right truncation")) << r.err;
    const LoggedRun run = SplitLoggedRun(ReadFile(log));
    ExpectRunStart(run.first, Src() + " -> " + Tgt() + "; stop at the first error\r\n");
    EXPECT_TRUE(contains(run.status, "Table T1\r\n   ERROR: ")) << run.status;
    EXPECT_EQ(run.last.rfind("Summary: the run failed: ", 0), 0u) << run.last;
    EXPECT_TRUE(contains(run.last, "string right truncation")) << run.last;
    // The first CR or LF must be the pair that ends the line. The engine's messages can span
    // several lines, and a summary broken up that way would no longer be the log's last line as a
    // whole.
    EXPECT_EQ(run.last.find_first_of("\r\n"), run.last.size() - 2) << run.last;
    // Rows 1 and 3 of the first run are gone as well, so the emptying was already committed when
    // the error came, while the rows copied after it were not.
    EXPECT_EQ(target->count("T1"), 0);

    // Duplicates skipped on request are rows that did not arrive either.
    target->exec("INSERT INTO T2 VALUES (1)");
    // --no-empty keeps the row just inserted, which then collides with source row 1: 3 rows in, 2
    // out. The duplicate is not counted as an error and standard error stays empty, so only the
    // status and the summary tell of it.
    r = RunZqpump({Src(), Tgt(), "T2", "--no-empty", "--ignore-duplicates"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(SplitSummary(r.out).summary,
              "Summary: 0 tables copied, 1 copied with 1 row left out, 0 skipped; 3 rows in, 2 "
              "out; 0 errors ignored");
    EXPECT_EQ(r.err, "");
}

// Copied rows that break a CHECK deferred for the copy stay in the target,
// but the run is no success: exit 3, the rows named on standard error too.
TEST_F(Program, RowsThatBreakADeferredCheckAreNamedAndExitThree) {
    // Only the target has the CHECK, so the source can hold QTY -1. The row that breaks it is the
    // second one but has ID 3, which shows that the message names the key and not the record's
    // position.
    Make({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, QTY INTEGER)"},
         {"INSERT INTO T VALUES (1, 5)", "INSERT INTO T VALUES (3, -1)",
          "INSERT INTO T VALUES (4, 2)"},
         {"ALTER TABLE T ADD CONSTRAINT POSITIVE CHECK (QTY > 0)"});
    const std::string breach = "CHECK POSITIVE on T: 1 row(s) break it; first: ID=3";
    Outcome r = RunZqpump({Src(), Tgt(), "--defer-checks", "--verify"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    const Report report = SplitSummary(r.out);
    // Verify compares rows and not constraints, so it finds T identical. The status 3 therefore
    // comes from the broken CHECK alone.
    EXPECT_TRUE(contains(report.status, "\nNOTE: " + breach + "\nVerify T: identical (3 rows)\n"))
        << report.status;
    EXPECT_EQ(report.summary,
              "Summary: 1 table copied, 0 skipped; 3 rows in, 3 out; 0 errors ignored; 1 row "
              "breaks CHECKs");
    EXPECT_EQ(r.err, "zqpump: " + breach + "\n");
    EXPECT_EQ(target->rows("SELECT ID FROM T ORDER BY ID"), (Lines{"1", "3", "4"}));

    // -q silences standard output but not the breach, so a script that uses it still learns which
    // row is concerned.
    r = RunZqpump({Src(), Tgt(), "--defer-checks", "-q"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zqpump: " + breach + "\n");

    // With the source row corrected the same command succeeds, so the earlier status came from the
    // data and not from --defer-checks. The bad row from the last run is still in the target and
    // is emptied with the rest.
    source->exec("UPDATE T SET QTY = 1 WHERE ID = 3");
    r = RunZqpump({Src(), Tgt(), "--defer-checks", "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// Row 2 of T does not fit the target's column, so it is left out.
const Lines kVerifySource = {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(10))",
                             "INSERT INTO T VALUES (1, 'ab')",
                             "INSERT INTO T VALUES (2, 'too long')",
                             "INSERT INTO T VALUES (3, NULL)", "INSERT INTO U VALUES (7)"};
const Lines kVerifyTarget = {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(3))"};
// Rows are matched by primary key: ID 2 never arrived, so it counts as missing and not as changed.
// Standard output, standard error and the log are all compared with this one text.
const std::string kDiffersT =
    "Verify T: differs: 0 rows changed, 1 missing in the target, 0 extra; ID=2: missing in the "
    "target";

TEST_F(Program, VerifyComparesEachTableAfterTheRunAndExitsFourWhenOneDiffers) {
    Make({"CREATE TABLE U (ID INTEGER NOT NULL PRIMARY KEY)"}, kVerifySource, kVerifyTarget);
    Outcome r = RunZqpump({Src(), Tgt(), "U", "--verify"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "\nVerify U: identical (1 row)\n")) << r.out;

    // Two statuses would fit, 3 for the row left out and 4 for the table that differs; 4 takes
    // precedence.
    r = RunZqpump({Src(), Tgt(), "T", "U", "--verify"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    // The Verify lines close the status lines; the summary after them names T.
    const Report report = SplitSummary(r.out);
    EXPECT_TRUE(report.status.ends_with("\n" + kDiffersT + "\nVerify U: identical (1 row)\n"))
        << r.out;
    // Three rows of T and one of U make 4 in; the value that is too long leaves 3 out.
    EXPECT_EQ(report.summary,
              "Summary: 1 table copied, 1 copied with 1 row left out, 0 skipped; 4 rows in, 3 "
              "out; 0 columns not copied, 1 lossy; 1 error ignored; differs: T");
    // Only a difference goes to standard error. The good result for U stays on standard output.
    EXPECT_TRUE(contains(r.err, "\nzqpump: " + kDiffersT + "\n")) << r.err;
    EXPECT_FALSE(contains(r.err, "Verify U")) << r.err;

    // The filter leaves out the row that does not fit, so rows 1 and 3 are on both sides. The
    // comparison has to apply the same filter to the source, or ID 2 would be reported as missing.
    r = RunZqpump({Src(), Tgt(), "T", "--where", "T=ID <> 2", "--verify"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "\nVerify T (source rows WHERE ID <> 2): identical (2 rows)\n"))
        << r.out;
}

// What -q keeps: the log holds the Verify lines inside the run, before a
// summary that names the table that differs; standard error has the
// difference; standard output nothing.
TEST_F(Program, QuietVerifyWithALogKeepsTheDifferenceInTheLogAndOnStandardError) {
    Make({"CREATE TABLE U (ID INTEGER NOT NULL PRIMARY KEY)"}, kVerifySource, kVerifyTarget);
    const std::string log = PathIn("run.log");
    Outcome r = RunZqpump({Src(), Tgt(), "T", "U", "--verify", "-q", "--log", log});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zqpump: table T: ")) << r.err;  // the error let pass
    // Together with the check before it this fixes the order on standard error: the copy's error
    // comes first and the difference last.
    EXPECT_TRUE(r.err.ends_with("\nzqpump: " + kDiffersT + "\n")) << r.err;
    EXPECT_FALSE(contains(r.err, "Verify U")) << r.err;

    const LoggedRun run = SplitLoggedRun(ReadFile(log));
    ExpectRunStart(run.first, Src() + " -> " + Tgt() + "; verify\r\n");
    // The Verify lines belong to the status part, between the opening line and the summary, and
    // have CR LF like the rest of the log.
    EXPECT_TRUE(run.status.ends_with("\r\n" + kDiffersT + "\r\nVerify U: identical (1 row)\r\n"))
        << run.status;
    EXPECT_EQ(SplitSummary(std::regex_replace(run.last, std::regex("\r\n$"), "\n")).summary,
              "Summary: 1 table copied, 1 copied with 1 row left out, 0 skipped; 4 rows in, 3 "
              "out; 0 columns not copied, 1 lossy; 1 error ignored; differs: T");

    // Without -q the Verify lines are results: on standard output too, before the summary.
    r = RunZqpump({Src(), Tgt(), "T", "U", "--verify", "--log", log});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(SplitSummary(r.out).status, kDiffersT + "\nVerify U: identical (1 row)\n");
}

TEST_F(Program, MigratesNoneTextIntoUtf8ShowingTheSetInTheDryRunAndCountingReplacements) {
    // "Grüße" and "A", byte 0x81, "B": 0x81 has no character in WIN1252.
    Make({},
         {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10))",
          "INSERT INTO T VALUES (1, x'4772FCDF65')", "INSERT INTO T VALUES (2, x'418142')"},
         {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10) CHARACTER SET UTF8)"});
    // The set is typed in small letters and shown in capitals. The plan also gives the reason for
    // the slower path: the text must be read on the client, which the server's own copy cannot do.
    Outcome r = RunZqpump({Src(), Tgt(), "--dry-run", "--source-charset", "win1252"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(
        contains(r.out,
                 "  T  2  blocks\n"
                 "    not the server path: NONE text of V is read as WIN1252 on the client\n"
                 "    NONE text read as WIN1252: V\n"))
        << r.out;

    r = RunZqpump(
        {Src(), Tgt(), "--source-charset", "WIN1252", "--replacement-char", "?", "--verify"});
    EXPECT_EQ(r.exitCode, 4) << r.err;  // the replaced character differs from the source's byte
    EXPECT_TRUE(
        contains(r.out, "   Characters replaced: 1\n   Replaced in Record 2 of 2 (ID = 2): V\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, " 2 out; 1 character replaced; 0 errors ignored;")) << r.out;
    // Row 1 counts as equal although ü and ß have other bytes in UTF8 than in WIN1252, so the
    // comparison is by character and not by byte.
    EXPECT_TRUE(contains(
        r.out, "\nVerify T: differs: 1 row changed, 0 missing in the target, 0 extra; ID=2: V\n"))
        << r.out;
    EXPECT_EQ(target->rows("SELECT V FROM T ORDER BY ID"), (Lines{"Grüße", "A?B"}));

    // Without a replacement character the same byte is an error and its row is left out, hence 3.
    // Bytes are counted from 1: "A" is the first and 0x81 the second.
    r = RunZqpump({Src(), Tgt(), "--source-charset", "WIN1252"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_TRUE(contains(
        r.out, "ERROR: Byte 0x81 at byte 2 is not a character of WIN1252 (Record 2 of 2, Field V)"))
        << r.out;
}

// Two tables whose foreign keys point at each other, and a trigger.
const Lines kCycle = {"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
                      "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER, CONSTRAINT "
                      "FK_B_A FOREIGN KEY (A_ID) "
                      "REFERENCES A (ID))",
                      "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B (ID)"};
// Both foreign keys are in force when these rows go in. A's rows leave B_ID NULL and so need
// nothing from B, after which B's row can refer to A's row 1.
const Lines kCycleSource = {"INSERT INTO A VALUES (1, NULL)", "INSERT INTO A VALUES (2, NULL)",
                            "INSERT INTO B VALUES (1, 1)"};
// The trigger does nothing; it only has to exist to be listed in the plan. Row 7 would be lost if
// the last run, which is given no --no-empty, got as far as emptying A.
const Lines kCycleTarget = {"CREATE TRIGGER A_BI FOR A BEFORE INSERT AS BEGIN END",
                            "INSERT INTO A VALUES (7, NULL)"};

TEST_F(Program, DryRunShowsThePlanAndChangesNothing) {
    Make(kCycle, kCycleSource, kCycleTarget);
    // Taken once before the three runs and compared once after them, so the plan, the failing plan
    // and the failing run are all covered.
    const Lines sourceBefore = Snapshot(*source), targetBefore = Snapshot(*target);

    // A dry run is no run: it writes nothing to a log file.
    const std::string log = PathIn("run.log");
    Outcome r =
        RunZqpump({Src(), Tgt(), "--dry-run", "--where", "A=ID > 1", "--no-empty", "--log", log});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(log));
    // ID > 1 leaves one of A's two rows, and B has one, which makes the total of 2. The counts are
    // of the source; row 7 of the target is not among them.
    EXPECT_EQ(r.out,
              "Dry run: nothing is changed.\n"
              "Copy order:\n"
              "  1. A\n"
              "  2. B\n"
              "Target tables emptied first: no\n"
              "Foreign keys dropped and re-created:\n"
              "  A.FK_A_B\n"
              "    ALTER TABLE A DROP CONSTRAINT FK_A_B;\n"
              "    ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B (ID);\n"
              "  B.FK_B_A\n"
              "    ALTER TABLE B DROP CONSTRAINT FK_B_A;\n"
              "    ALTER TABLE B ADD CONSTRAINT FK_B_A FOREIGN KEY (A_ID) REFERENCES A (ID);\n"
              "Triggers switched off and on again:\n"
              "  A_BI\n"
              "Rows to copy:\n"
              "  A  1  server  where ID > 1\n"
              "  B  1  server\n"
              "Total: 2 rows in 2 tables\n");

    // The cycle kept: the plan and the run both end in the ordering's error.
    r = RunZqpump({Src(), Tgt(), "--dry-run", "--no-resolve-circular", "--keep-triggers"});
    // A plan that cannot work is still printed, but ends with 1 as the run itself would. It stops
    // short of the row counts, and the reason goes to standard error too.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out,
                         "The tables cannot be ordered, so the run would fail:\n"
                         "  Circular dependency detected between the following tables:\n  A,B\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Triggers switched off and on again: none\n"));
    EXPECT_FALSE(contains(r.out, "Rows to copy"));
    EXPECT_EQ(r.err,
              "zqpump: the run would fail: Circular dependency detected between the following "
              "tables:\nA,B\n");

    r = RunZqpump({Src(), Tgt(), "--no-resolve-circular"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(
        contains(r.err,
                 "zqpump: the run failed: Circular dependency detected between the following "
                 "tables:\nA,B\n"))
        << r.err;
    // The message has more than one line, and on standard error these are divided by LF alone.
    EXPECT_FALSE(contains(r.err, "\r"));

    EXPECT_EQ(Snapshot(*source), sourceBefore);
    EXPECT_EQ(Snapshot(*target), targetBefore);
}

// As Firebird's own tools read them: -user NAME, also cut short and in any case.
TEST_F(Program, FirebirdToolsLoginWordIsReadAsTheUser) {
    Make(kShop, kShopRows);
    // --dry-run leaves the databases alone, so both spellings meet the same state. The name
    // follows as an argument of its own.
    for (const char* word : {"-user", "-USE"}) {
        const Outcome r = RunZqpump({word, "SYSDBA", "--dry-run", Src(), Tgt()});
        EXPECT_EQ(r.exitCode, 0) << word << ": " << r.err;
        EXPECT_TRUE(contains(r.out, "Dry run: nothing is changed.")) << r.out;
    }
}

TEST_F(Program, UsageErrorsNameTheArgumentAndChangeNothing) {
    // "Notes" and NOTES differ only in case, so `notes` matches both and neither exactly. The old
    // customer in the target would be missed if a run went as far as emptying.
    Make(with(kShop, {"CREATE TABLE \"Notes\" (ID INTEGER)", "CREATE TABLE NOTES (ID INTEGER)"}),
         kShopRows, {kTrigger, "INSERT INTO CUSTOMERS VALUES (9, 'Old')"});
    const Lines targetBefore = Snapshot(*target);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is the beginning of what standard error must hold, and some stop early, such as
    // the one for --parallel, which leaves out the upper limit. No case changes a database, so
    // their order is free. In the form --where=ORDERS=ID > 1 the first '=' ends the option's name
    // and the second the table's.
    const Case cases[] = {
        {{"--frob", Src(), Tgt()}, "zqpump: unknown option '--frob'\n"},
        {{"--verfy", Src(), Tgt()}, "zqpump: unknown option '--verfy' (did you mean --verify?)\n"},
        {{"-password", "Secret-1", Src(), Tgt()},
         "zqpump: unknown option '-password': a password is never taken on the command line"},
        {{Src(), Tgt(), "--parallel", "0"},
         "zqpump: invalid --parallel '0': expected a whole number from 1 to"},
        {{Src(), Tgt(), "ORDRES"},
         "zqpump: unknown table 'ORDRES': the source database has no such table (did you mean "
         "ORDERS?)\n"},
        {{Src(), Tgt(), "CUSTOMERS", "--replacement-char", "ab"},
         "zqpump: invalid --replacement-char 'ab': expected one character\n"},
        // Refused by the run before it changed anything.
        {{Src(), Tgt(), "CUSTOMERS", "--source-charset", "WIN9999"},
         "zqpump: The database " + Src() + " has no character set named WIN9999"},
        {{Src(), Src(), "CUSTOMERS"},
         "zqpump: The source " + Src() + " and the target " + Src() + " are one database"},
        {{Src()}, "zqpump: missing TARGET database name\n"},
        {{Src(), Tgt(), "NOSUCH"},
         "zqpump: unknown table 'NOSUCH': the source database has no such table\n"},
        {{Src(), Tgt(), "notes"},
         "zqpump: table name 'notes' is ambiguous: the source database has NOTES, Notes; give the "
         "exact name\n"},
        {{Src(), Tgt(), "CUSTOMERS", "customers"},
         "zqpump: table CUSTOMERS is named more than once ('customers')\n"},
        {{Src(), Tgt(), "--where", "CUSTOMERS"},
         "zqpump: invalid --where 'CUSTOMERS': expected TABLE=CONDITION\n"},
        {{Src(), Tgt(), "--where", "CUSTOMERS=NO_SUCH_COLUMN = 1"},
         "zqpump: invalid condition in '--where CUSTOMERS=NO_SUCH_COLUMN = 1': Dynamic SQL "
         "Error\n"},
        // Put in parentheses beside each piece's key range, it would reach past them.
        {{Src(), Tgt(), "CUSTOMERS", "--transfer", "server", "--where",
          "CUSTOMERS=ID < 5) OR (1=1"},
         "zqpump: The filter of table CUSTOMERS is not one condition: it closes a parenthesis it "
         "did not open. The run puts it in parentheses beside its own conditions: write it as one "
         "expression. Nothing was changed.\n"},
        {{Src(), Tgt(), "CUSTOMERS", "--where=ORDERS=ID > 1"},
         "zqpump: '--where ORDERS=ID > 1' names table ORDERS, which is not copied\n"},
        {{Src(), Tgt(), "--where=ORDRS=ID > 1"},
         "zqpump: unknown table 'ORDRS' in '--where ORDRS=ID > 1'"},
        {{Src(), Tgt(), "--where=orders=ID > 1", "--where", "ORDERS=ID < 1"},
         "zqpump: '--where ORDERS=ID < 1' and '--where orders=ID > 1' both name table ORDERS\n"},
        {{Src(), Tgt(), "--rename", "ORDERS=NOWHERE"},
         "zqpump: unknown table 'NOWHERE' in '--rename ORDERS=NOWHERE': the target database has no "
         "such table\n"},
        {{Src(), Tgt(), "--log", PathIn("missing/run.log")},
         "zqpump: cannot write log file '" + PathIn("missing/run.log") + "': folder '" +
             PathIn("missing") + "': No such file or directory\n"},
        {{Src(), Tgt(), "--log", dir.path().string()},
         "zqpump: cannot write log file '" + dir.path().string() + "': it is a folder\n"},
        {{Src(), Tgt(), "--password-file", PathIn("no-such-file")},
         "zqpump: cannot read password file '" + PathIn("no-such-file") +
             "': No such file or directory\n"},
        {{Src(), Tgt(), "--commit-every", "-1"}, "zqpump: invalid --commit-every '-1'"},
    };
    for (const auto& c : cases) {
        // All cases run in one test, so this is what tells in a failure which of them it was.
        SCOPED_TRACE(c.message);
        Outcome r = RunZqpump(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        // The complaint has to come first; the hint at --help may follow anywhere after it.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_TRUE(contains(r.err, "zqpump: try 'zqpump --help' for more information\n")) << r.err;
    }
    EXPECT_EQ(Snapshot(*target), targetBefore);
}

// Exit 2, as a usage error: nothing was changed, and the message says so.
TEST_F(Program, RefusesBeforeAnyChangeWhenADatabaseOrATargetTableIsMissing) {
    // EXTRA exists only in the source. A run that names no table wants to copy it and is refused,
    // while the case that names CUSTOMERS does not need it.
    Make(kShop, with(kShopRows, {"CREATE TABLE EXTRA (ID INTEGER)"}), {kTrigger});
    const Lines targetBefore = Snapshot(*target);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The first two cases give the same arguments and look at two parts of one message: how it
    // begins and the advice further down.
    const Case cases[] = {
        {{PathIn("none.fdb"), Tgt()},
         "zqpump: cannot open the source database '" + PathIn("none.fdb") +
             "': I/O error during \"open\""},
        // Where, and what to do: on a line of its own after the engine's words.
        {{PathIn("none.fdb"), Tgt()},
         "\nCheck the source database's path: there is no such file. Nothing was changed.\n"},
        {{Src(), PathIn("none.fdb"), "CUSTOMERS"},
         "zqpump: cannot open the target database '" + PathIn("none.fdb") +
             "': I/O error during \"open\""},
        {{Src(), Tgt()}, "zqpump: the target database has no table EXTRA. Nothing was changed.\n"},
        {{"--resume", Src(), PathIn("none.fdb")},
         "zqpump: cannot open the target database '" + PathIn("none.fdb") +
             "': I/O error during \"open\""},
        {{"--recover", PathIn("none.fdb")},
         "zqpump: cannot open the target database '" + PathIn("none.fdb") +
             "': I/O error during \"open\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Outcome r = RunZqpump(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(contains(r.err, "Nothing was changed.\n")) << r.err;
        EXPECT_EQ(r.out, "");
        // A message that starts with a line break lies somewhere after the first line, so it is
        // searched for; the others must open standard error.
        if (c.message.starts_with("\n"))
            EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        else
            EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    }
    EXPECT_EQ(Snapshot(*target), targetBefore);
}

TEST_F(Program, PasswordNeverAppearsInAnyOutput) {
    Make(kShop, kShopRows, {kTrigger});
    const std::string password = "Zq-Pw-7c1d9";
    const std::string passwordFile = WriteFile("pw", password + "\r\n");
    const std::string log = PathIn("run.log");
    // The runs end in different ways: a copy with a log, a filter that divides by zero, a plan, an
    // unknown table, a missing database and a password typed as an option. Each builds its output
    // along another path, and any of these could repeat what it was given.
    const std::vector<std::vector<std::string>> runs = {
        {"-u", "SYSDBA", "--password-file", passwordFile, Src(), Tgt(), "--log-dml", "--log", log},
        {"-u", "SYSDBA", "--password-file", passwordFile, Src(), Tgt(), "--log-dml", "--where",
         "ORDERS=1/0 = 1"},
        {"-u", "SYSDBA", "--password-file", passwordFile, Src(), Tgt(), "--dry-run"},
        {"-u", "SYSDBA", "--password-file", passwordFile, Src(), Tgt(), "NOSUCH"},
        {"-u", "SYSDBA", "--password-file", passwordFile, Src(), PathIn("none.fdb")},
        {"--password=" + password, Src(), Tgt()},
    };
    for (const auto& args : runs) {
        Outcome r = RunZqpump(args);
        // The runs end with different statuses, so only -1 is ruled out.
        EXPECT_NE(r.exitCode, -1);
        EXPECT_FALSE(contains(r.out + r.err, password)) << r.out << r.err;
    }
    // The password now comes from the environment. The run succeeds with this made-up one, so no
    // login is checked against it here.
    Outcome r = RunZqpump({Src(), Tgt()}, {"ISC_USER=SYSDBA", "ISC_PASSWORD=" + password});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(contains(r.out + r.err, password));
    // Shows that the log was written at all; in an empty file the search for the password would
    // prove nothing.
    EXPECT_TRUE(contains(ReadFile(log), "Table ORDERS"));
    EXPECT_FALSE(contains(ReadFile(log), password));
}

// The first line, however long (beyond one read, and beyond the room first
// kept for it) and whatever follows it.
TEST_F(Program, PasswordFileGivesItsFirstLineWithoutItsLineEnd) {
    // Has no line end at all, so the end of the file must end the password.
    const std::string longest(1000, 'p');
    // 304 characters, followed by a line end and more text. The "-end" at its tail would be
    // missing if the reader stopped at a round size.
    const std::string longer = std::string(300, 'q') + "-end";
    const struct {
        std::string text, password;
    } cases[] = {
        {"Pw-1\n", "Pw-1"}, {"Pw-1\r\nsecond line\n", "Pw-1"},
        {"Pw-1", "Pw-1"},   {"", ""},
        {"\nPw-1\n", ""},   {longer + "\r\n" + std::string(300, 'x'), longer},
        {longest, longest},
    };
    int file = 0;
    // The reader is called directly, without the program or a database. Each case gets a file of
    // its own, pw1 to pw7, and a failure shows no more than 40 characters of the text.
    for (const auto& c : cases)
        EXPECT_EQ(cli::ReadPasswordFile(WriteFile("pw" + std::to_string(++file), c.text)),
                  c.password)
            << c.text.substr(0, 40);
}

TEST_F(Program, ForcedWritesAreOffOnlyForTheRunAndNeverUnderAnotherProgram) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "no server (ZQ_TEST_SERVER=1)";
    Make({"CREATE TABLE T (ID INTEGER)"}, {"INSERT INTO T VALUES (1)"}, {}, zqtest::Access::Server);
    const std::string forcedWrites = "SELECT MON$FORCED_WRITES FROM MON$DATABASE";
    const std::vector<std::string> login = {"ISC_USER=SYSDBA",
                                            "ISC_PASSWORD=" + zqtest::SysdbaPassword()};
    {
        // This test is another program to zqpump, connected to the target.
        ib::TIBDatabase other;
        target->configure(other);
        // From here until Close the target has a second user, which is what the refusal below
        // counts as 1 connection.
        other.Open();
        const Outcome r = RunZqpump({Src(), Tgt(), "--no-forced-writes"}, login);
        EXPECT_EQ(r.exitCode, 2);  // refused before anything changed
        EXPECT_TRUE(contains(r.err, "1 connection(s) of other programs are. Nothing was changed."))
            << r.err;
        EXPECT_EQ(target->count("T"), 0);
        // Has to be closed before the next run, or that one would be refused as well.
        other.Close();
    }
    EXPECT_EQ(target->scalar(forcedWrites), "1");

    const Outcome r = RunZqpump({Src(), Tgt(), "--no-forced-writes"}, login);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "forced writes are off for this run")) << r.out;
    EXPECT_EQ(target->count("T"), 1);
    // The setting is kept in the database and outlives the connection, so 1 after a run that
    // switched it off shows that it was switched on again.
    EXPECT_EQ(target->scalar(forcedWrites), "1");
}

TEST_F(Program, AFileTheServerMayNotOpenIsSaidSo) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "no server (ZQ_TEST_SERVER=1)";
    Make({"CREATE TABLE T (ID INTEGER)"}, {}, {}, zqtest::Access::Server);
    // Only this program's user may read it; the server runs as its own.
    const std::string file = WriteFile("private.fdb", "not for the server");
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The prefix `localhost:` sends the request through the server. Opened by this program's own
    // user, the file would be readable.
    const Outcome r = RunZqpump({"localhost:" + file, Tgt()},
                                {"ISC_USER=SYSDBA", "ISC_PASSWORD=" + zqtest::SysdbaPassword()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, "zqpump: cannot open the source database 'localhost:" + file))
        << r.err;
    EXPECT_TRUE(contains(r.err, "\nThe server opens the file as its own user")) << r.err;
}

TEST_F(Program, ThroughTheServerAWrongPasswordFailsCleanly) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "no server (ZQ_TEST_SERVER=1)";
    Make({"CREATE TABLE T (ID INTEGER)"}, {"INSERT INTO T VALUES (1)"}, {}, zqtest::Access::Server);
    zqtest::ServerUser user(*target, {"T"});
    // The login was given its rights on the target's T when it was made; the source is another
    // database and needs its own grant before T can be read there.
    source->exec("GRANT ALL ON T TO USER " + user.name());
    const std::string wrong = WriteFile("wrong", "Wrong-Pw-31337\n");
    const std::string right = WriteFile("right", user.password() + "\n");

    // The password is wrong for both databases, but the source is opened first, so the message
    // speaks of the source.
    Outcome r = RunZqpump({"-u", user.name(), "--password-file", wrong, Src(), Tgt()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "zqpump: cannot open the source database '" + Src() +
                                    "': Your user name and password are not defined"))
        << r.err;
    EXPECT_TRUE(contains(r.err,
                         "\nCheck the user name and password given for the source database. "
                         "Nothing was changed.\n"))
        << r.err;
    EXPECT_FALSE(contains(r.out + r.err, "Wrong-Pw-31337"));

    // --log-dml adds the statements to the output, which gives the search for the password more
    // text to look through.
    r = RunZqpump({"-u", user.name(), "--password-file", right, Src(), Tgt(), "--log-dml"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(target->count("T"), 1);
    EXPECT_FALSE(contains(r.out + r.err, user.password()));

    // The same login through the environment, without a password file. The password must stay out
    // of the output this way too.
    r = RunZqpump({Src(), Tgt()}, {"ISC_USER=" + user.name(), "ISC_PASSWORD=" + user.password()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(contains(r.out + r.err, user.password()));
}

// A plain TEST without the fixture, so no databases are made. Both options are answered although
// SOURCE and TARGET are not given.
TEST(ProgramInfo, HelpAndVersion) {
    Outcome r = RunZqpump({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // ZQ_VERSION has to be a string literal, because the compiler joins it with the two beside it.
    EXPECT_EQ(r.out, "zqpump " ZQ_VERSION "\n");
    r = RunZqpump({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("Usage: zqpump [options] SOURCE TARGET [TABLE ...]\n", 0), 0u);
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace clitest
