/*
 * Checks the text of a run's start line and of the lines that end a failed or stopped run. The
 * start line holds a local time, so a guard sets the process's TZ around each call and puts the
 * old value back afterwards. A helper builds the line at one fixed moment, checks its constant
 * head and hands back the tail, which the choice tests compare. The closing lines need no clock
 * and are compared whole.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "report/RunLog.h"

namespace {

using namespace std::chrono;
using report::TRunChoices;

// 2026-12-16 10:20:31 UTC.
const system_clock::time_point kWhen =
    sys_days{year{2026} / 12 / 16} + hours{10} + minutes{20} + seconds{31};

// The process's time zone for the life of the guard.
class TimeZone {
public:
    // TZ belongs to the whole process, so tests that run at the same time in other threads would
    // see the change too.
    explicit TimeZone(const char* zone) {
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // tzset runs again after the variable is back, because the C library keeps the zone it read
    // last.
    ~TimeZone() {
        // An unset TZ and an empty one mean different things, so the variable is removed when
        // there was none before.
        old_ ? ::setenv("TZ", old_->c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would restore the old zone a second time, at the end of its own life.
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    // Empty when TZ was not set at all.
    std::optional<std::string> old_;
};

// The choices after the end of the start line's "; ".
std::string choicesOf(const TRunChoices& choices) {
    // With UTC as the local zone, kWhen prints as the 10:20:31 written into the head below.
    TimeZone utc("UTC0");
    const std::string head = "Run 2026-12-16 10:20:31: /tmp/a.fdb -> host:/b.fdb; ";
    const std::string line = report::RunStartLine("/tmp/a.fdb", "host:/b.fdb", choices, kWhen);
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function returning a
    // string cannot do.
    EXPECT_EQ(line.substr(0, head.size()), head);
    // substr throws when its start lies past the end; the minimum turns a line that is too short
    // into an empty tail and a failed comparison.
    return line.substr(std::min(head.size(), line.size()));
}

// A row changes one field, and the whole tail must equal its phrase, so a second phrase turning up
// unasked fails as well. CommitRecords and LockTimeout have a wording of their own for 0.
TEST(RunStartLine, NamesEachChoiceThatDiffersFromTheDefaults) {
    struct Case {
        std::function<void(TRunChoices&)> change;
        std::string phrase;
    };
    const Case cases[] = {
        {[](TRunChoices&) {}, "default choices"},
        {[](TRunChoices& c) { c.SortDependencies = false; }, "tables in the order given"},
        {[](TRunChoices& c) { c.DisableTriggers = false; }, "triggers left on"},
        {[](TRunChoices& c) { c.EmptyTargetTables = false; }, "target tables not emptied"},
        {[](TRunChoices& c) { c.IgnoreDuplicates = true; }, "duplicates skipped"},
        {[](TRunChoices& c) { c.ResolveCircularDependencies = false; },
         "two-table key cycles kept"},
        {[](TRunChoices& c) { c.SingleTransaction = true; }, "single transaction"},
        {[](TRunChoices& c) { c.DeferChecks = true; }, "checks deferred"},
        {[](TRunChoices& c) { c.SyncGenerators = true; }, "generators synchronised"},
        {[](TRunChoices& c) { c.CommitRecords = 500; }, "commit every 500 rows"},
        {[](TRunChoices& c) { c.CommitRecords = 0; }, "commit once a table"},
        {[](TRunChoices& c) { c.LockTimeout = 10; }, "lock time-out 10 s"},
        {[](TRunChoices& c) { c.LockTimeout = 0; }, "no waiting for locks"},
        {[](TRunChoices& c) { c.JournalFolder = "/var/j"; }, "journal folder /var/j"},
        {[](TRunChoices& c) { c.Transfer = pump::tmServer; }, "transfer server"},
        {[](TRunChoices& c) { c.Transfer = pump::tmBlocks; }, "transfer blocks"},
        {[](TRunChoices& c) { c.Transfer = pump::tmRows; }, "transfer rows"},
        {[](TRunChoices& c) { c.SourceCharSet = "WIN1252"; }, "source character set WIN1252"},
        {[](TRunChoices& c) { c.ConnectionCharSet = "UTF8"; }, "connection character set UTF8"},
        {[](TRunChoices& c) { c.ReplacementCharacter = "?"; }, "replacement character \"?\""},
        {[](TRunChoices& c) { c.LogDDL = false; }, "schema statements not listed"},
        {[](TRunChoices& c) { c.LogDML = true; }, "data statements listed"},
        {[](TRunChoices& c) { c.StopOnError = true; }, "stop at the first error"},
        {[](TRunChoices& c) { c.Verify = true; }, "verify"},
        // Set to what the default already is: nothing to name.
        {[](TRunChoices& c) { c.CommitRecords = TRunChoices{}.CommitRecords; }, "default choices"},
    };
    for (const auto& c : cases) {
        // A fresh object for each row, so that no change carries over into the next.
        TRunChoices choices;
        c.change(choices);
        EXPECT_EQ(choicesOf(choices), c.phrase);
    }
}

// The fields are set in the reverse of the order in which their phrases are expected, so a line
// that followed the assignments would fail.
TEST(RunStartLine, ListsSeveralChoicesInTheOrderOfTheChoices) {
    TRunChoices choices;
    choices.Verify = true;
    choices.SourceCharSet = "WIN1252";
    choices.LockTimeout = 10;
    choices.CommitRecords = 500;
    EXPECT_EQ(choicesOf(choices),
              "commit every 500 rows, lock time-out 10 s, source character set WIN1252, verify");
    // Added to the four choices already set: one phrase must now come first and the other between
    // the character set and verify.
    choices.EmptyTargetTables = false;
    choices.LogDML = true;
    EXPECT_EQ(choicesOf(choices),
              "target tables not emptied, commit every 500 rows, lock time-out 10 s, source "
              "character set WIN1252, data statements listed, verify");
}

// POSIX zone strings count hours west of Greenwich, so the signs look reversed: "<+0530>-5:30" is
// ahead of UTC and turns 10:20:31 into 15:50:31, while "<-10>10" is behind it and gives 00:20:31.
// In the Central European rows July adds two hours, 12:00 to 14:00, and December one, 23:05 to
// 00:05 the next day.
TEST(RunStartLine, GivesTheTimeAsLocalTime) {
    struct Case {
        const char* zone;
        system_clock::time_point when;
        std::string time;
    };
    const Case cases[] = {
        {"UTC0", kWhen, "2026-12-16 10:20:31"},
        {"<+0530>-5:30", kWhen, "2026-12-16 15:50:31"},
        {"<-10>10", kWhen, "2026-12-16 00:20:31"},
        // Central Europe's summer time, and a new year reached only locally.
        {"CET-1CEST,M3.5.0,M10.5.0/3", sys_days{year{2026} / 7 / 1} + hours{12},
         "2026-07-01 14:00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", sys_days{year{2026} / 12 / 31} + hours{23} + minutes{5},
         "2027-01-01 00:05:00"},
    };
    for (const auto& c : cases) {
        // Ends with each turn of the loop, so every row starts from the zone the process had
        // before.
        TimeZone zone(c.zone);
        EXPECT_EQ(report::RunStartLine("a", "b", {}, c.when),
                  "Run " + c.time + ": a -> b; default choices")
            << c.zone;
    }
}

// Line breaks in a message become "; ", whether written \n or \r\n, and a break at the end leaves
// nothing behind. After a colon the break becomes a single space, as in "tables: A,B".
TEST(RunEndLine, AFailedOrStoppedRunEndsWithOneSummaryLine) {
    EXPECT_EQ(report::FailedSummaryLine(
                  "violation of FOREIGN KEY constraint \"FK_1\" on table \"ORDERS\"\n"
                  "Foreign key reference target does not exist\r\n"
                  "Problematic key value is (\"CUSTOMER_ID\" = 9)\n"),
              "Summary: the run failed: violation of FOREIGN KEY constraint \"FK_1\" on table "
              "\"ORDERS\"; Foreign key reference target does not exist; Problematic key value is "
              "(\"CUSTOMER_ID\" = 9)");
    EXPECT_EQ(report::FailedSummaryLine(
                  "Circular dependency detected between the following tables:\nA,B\n"),
              "Summary: the run failed: Circular dependency detected between the following "
              "tables: A,B");

    report::Interrupted stopped(SIGTERM);
    EXPECT_EQ(report::StoppedSummaryLine(stopped),
              "Summary: the run was stopped: " + report::StoppedText(stopped));
    // The note about undone work goes after the message's first line, and the second line follows
    // it.
    stopped.Message = "interrupted by Terminated\nkey FK_2 could not be put back yet";
    EXPECT_EQ(report::StoppedSummaryLine(stopped),
              "Summary: the run was stopped: interrupted by Terminated; work since the last "
              "commit was undone; key FK_2 could not be put back yet");
}

}  // namespace
