/*
 * Checks the sentences a run reports: the closing summary with its verdict on whether all was
 * copied, the place of a row that failed, and the wording of a refusal. Each test builds the plain
 * data or exception the report functions take and compares the whole text, so order, punctuation
 * and singular or plural forms are fixed too. No database is needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pump/copy/RowError.h"
#include "report/RunReporter.h"
#include "report/StatusLines.h"

namespace {

using report::TRunTotals;

// The summary line's parts and whether the run counts as all copied: the
// parts scripts read stay, and what was left out is named on the same line.
TEST(SummaryLine, NamesWhatWasLeftOutAndTellsWhetherAllWasCopied) {
    // `what` only labels a failed row.
    struct Case {
        const char* what;
        TRunTotals totals;
        std::string line;
        bool allCopied;
    };
    // The base is 2 tables and 9 rows in half a second, hence 18 rows/s. `change` runs last, so it
    // can override these values.
    const auto totals = [](auto change) {
        TRunTotals t;
        t.TablesCopied = 2;
        t.RowsIn = 9;
        t.RowsOut = 9;
        t.Seconds = 0.5;
        change(t);
        return t;
    };
    const Case cases[] = {
        {"all copied", totals([](TRunTotals&) {}),
         "Summary: 2 tables copied, 0 skipped; 9 rows in, 9 out; 0 errors ignored; 0.50 s, "
         "18 rows/s",
         true},
        {"rows left out", totals([](TRunTotals& t) {
             // The rate counts rows out, not rows in: 6 in 0.5 s give 12 rows/s.
             t.TablesCopied = 1;
             t.TablesCopiedPartly = 1;
             t.RowsLeftOut = 3;
             t.RowsOut = 6;
             t.ErrorsIgnored = 3;
         }),
         "Summary: 1 table copied, 1 copied with 3 rows left out, 0 skipped; 9 rows in, 6 out; "
         "3 errors ignored; 0.50 s, 12 rows/s",
         false},
        {"rows that break a CHECK", totals([](TRunTotals& t) { t.CheckBreaches = 2; }),
         "Summary: 2 tables copied, 0 skipped; 9 rows in, 9 out; 0 errors ignored; 2 rows break "
         "CHECKs; 0.50 s, 18 rows/s",
         false},
        // zqpump gives tables that differ an exit status of their own.
        {"tables that differ", totals([](TRunTotals& t) {
             // Differing tables are named in the line yet leave AllCopied true, unlike rows left
             // out or CHECK breaches.
             t.TablesDiffering = {"T1", "S into T2"};
         }),
         "Summary: 2 tables copied, 0 skipped; 9 rows in, 9 out; 0 errors ignored; differs: T1, "
         "S into T2; 0.50 s, 18 rows/s",
         true},
        {"all of them", totals([](TRunTotals& t) {
             // Partly copied tables are counted apart from TablesCopied, which stays 2. With every
             // optional part present this row fixes their order, and the counts of 1 fix the
             // singular forms "1 row left out" and "1 row breaks CHECKs".
             t.TablesCopiedPartly = 1;
             t.RowsLeftOut = 1;
             t.RowsOut = 8;
             t.TablesSkipped = 1;
             t.ValuesChanged = 4;
             t.ErrorsIgnored = 2;
             t.CheckBreaches = 1;
             t.TablesDiffering = {"T1"};
         }),
         "Summary: 2 tables copied, 1 copied with 1 row left out, 1 skipped; 9 rows in, 8 out; "
         "4 values changed; 2 errors ignored; 1 row breaks CHECKs; differs: T1; 0.50 s, 16 rows/s",
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(report::SummaryLine(c.totals), c.line) << c.what;
        EXPECT_EQ(c.totals.AllCopied(), c.allCopied) << c.what;
    }
}

// A row's error says where the row is, as far as the copy found it; any
// other error gets no such line.
TEST(RowPlaceText, NamesTableKeyColumnAndTheValuesLength) {
    // An empty key or column means it is not known, and -1 characters that there is no length to
    // tell.
    const auto place = [](std::string key, std::string column, std::int64_t characters) {
        pump::TRowPlace p;
        p.Record = 7;
        p.Records = 9;
        p.Table = "ORDERS";
        p.Key = std::move(key);
        p.Column = std::move(column);
        p.ValueCharacters = characters;
        return report::RowPlaceText(pump::ERowError(ib::Exception("boom"), p));
    };
    EXPECT_EQ(place("ID = 5", "NAME", 1),
              "In table ORDERS, row ID = 5, column NAME: the value has 1 character");
    EXPECT_EQ(place("A = 1, B = 2", "PRICE", -1),
              "In table ORDERS, row A = 1, B = 2, column PRICE");
    // Without a key the record number stands in for it; with a key, as in the cases above, the
    // number is not shown.
    EXPECT_EQ(place("", "", -1), "In table ORDERS, record 7");
    // A plain exception carries no place, so the place text is empty and the message stays as it
    // was, with no line added.
    EXPECT_EQ(report::RowPlaceText(ib::Exception("boom")), "");
    EXPECT_EQ(report::WithRowPlace(ib::Exception("boom")), "boom");
}

// A refusal says that nothing was changed only where the run put nothing
// back first; where it did, its own words saying otherwise go.
TEST(RefusalText, SaysWhatTheRunPutBackBeforeTheRefusal) {
    // An empty `putBack` and an empty `journal` stand for a run that had nothing to restore.
    const auto refusal = [](std::string message, std::vector<std::string> putBack,
                            std::string journal) {
        pump::ECheckError e(std::move(message));
        e.PutBack = std::move(putBack);
        e.JournalTakenOver = std::move(journal);
        return report::RefusalText(e);
    };
    EXPECT_EQ(refusal("Bad", {}, ""), "Bad. Nothing was changed.");
    // The message already has the sentence, so it is not added a second time.
    EXPECT_EQ(refusal("Bad. Nothing was changed. Close them.", {}, ""),
              "Bad. Nothing was changed. Close them.");
    // Now the sentence would be untrue: it is cut from the middle, "Close them." stays, and the
    // list with its count of 2 follows.
    EXPECT_EQ(refusal("Bad. Nothing was changed. Close them.",
                      {"switch trigger T back on", "rebuild index I on T"}, ""),
              "Bad. Close them. The schema changes an earlier run left pending were put back (2: "
              "switch trigger T back on; rebuild index I on T); nothing else was changed.");
    // With both, the journal comes first and one closing "nothing else was changed" covers the
    // two.
    EXPECT_EQ(refusal("Bad", {"switch trigger T back on"}, "/home/u/j"),
              "Bad. The schema journal /home/u/j of an earlier version was taken over and "
              "removed, and the schema changes an earlier run left pending were put back (1: "
              "switch trigger T back on); nothing else was changed.");
    EXPECT_EQ(refusal("Bad", {}, "/home/u/j"),
              "Bad. The schema journal /home/u/j of an earlier version was taken over and "
              "removed; nothing else was changed.");
}

}  // namespace
