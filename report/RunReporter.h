#pragma once
// The pump's events of one run turned into status lines and totals, and the
// summary line that closes the run: the same for every front end, which
// forwards its handlers here and decides where the lines go.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RunChoices.h"
#include "pump/KOVIBDataPump.h"

namespace report {

struct TRunTotals {
    int TablesCopied = 0;          // every row arrived
    int TablesCopiedPartly = 0;    // copied, but with fewer rows out than in
    std::int64_t RowsLeftOut = 0;  // of the tables copied partly: rows in less rows out
    int TablesSkipped = 0;         // the source could not be read and the error was let pass
    std::int64_t RowsIn = 0;
    std::int64_t RowsOut = 0;
    std::int64_t ErrorsIgnored = 0;
    // Told in each table's lines; rows still arrive, so not "left out".
    std::int64_t ColumnsNotCopied = 0;
    std::int64_t LossyColumns = 0;
    std::int64_t CharactersReplaced = 0;  // by the replacement character, in rows that arrived
    std::int64_t ValuesLeftOut = 0;       // set to NULL by a field error let pass
    std::int64_t ValuesChanged = 0;       // held otherwise by a lossy target column
    // Rows that break a deferred CHECK, counted once for each CHECK they break.
    std::int64_t CheckBreaches = 0;
    // Indexes and keys the copied rows refuse, left pending in the target.
    std::int64_t SchemaLeft = 0;
    // Tables that the verification after the run found different, as their
    // Verify lines name them.
    std::vector<std::string> TablesDiffering;
    // A new count is a field here, a part of SummaryLine and, when it means
    // that something was left out, a term of AllCopied.
    double Seconds = 0;

    // Every row of every table reached the target, no error was let pass,
    // no row breaks a CHECK and every index and key came back. Tables that
    // differ are not a term: zqpump gives them an exit status of their own.
    bool AllCopied() const noexcept {
        return TablesSkipped == 0 && ErrorsIgnored == 0 && RowsOut >= RowsIn &&
               CheckBreaches == 0 && SchemaLeft == 0;
    }
};

// "Summary: 2 tables copied, 0 skipped; 5 rows in, 5 out; 0 errors ignored; 0.12 s, 41 rows/s";
// where there are any, tables copied with rows left out follow the tables
// copied ("1 tables copied, 1 copied with 3 rows left out, 0 skipped"), and
// rows that break CHECKs and the tables that differ the errors ignored
// ("0 errors ignored; 2 rows break CHECKs; differs: T1, T2; 0.12 s, ...").
std::string SummaryLine(const TRunTotals& totals);

// "Verify T: identical (3 rows)" or "Verify T: differs: 2 rows changed, 1
// missing in the target, 0 extra; ID=2: NAME; ID=5: missing in the target"
// (the first ten differences); a renamed table reads "Verify S into T: ...",
// a filtered one "Verify T (source rows WHERE ID < 9): ...".
std::string VerifyLine(const pump::TKOVIBDataPumpTableCheck& check);

class TRunReporter {
public:
    using TStatus = std::function<void(const std::string& line)>;

    // Each status line goes to `status`. `choices` is read at every event, so
    // a choice changed during the run counts from the next event on; both
    // must outlive the reporter. `sourceCharSetChoice`: where the front end
    // takes the source's character set for NONE text, as its hints name it.
    TRunReporter(const TRunChoices& choices, TStatus status, std::string sourceCharSetChoice);
    TRunReporter(const TRunReporter&) = delete;
    TRunReporter& operator=(const TRunReporter&) = delete;

    // A run begins: the totals start from nothing and the clock runs.
    void Start();
    // The run returned: the clock stops. The totals of the whole run.
    const TRunTotals& Finish();
    const TRunTotals& Totals() const noexcept { return totals_; }

    // The pump's events, forwarded by the front end's handlers.
    void TableBegin(const pump::TKOVIBDataPump& pump);
    void TableEnd(const pump::TKOVIBDataPump& pump);
    void LogSQL(const std::string& dbName, pump::TKOVIBDataPumpSQLType type,
                const std::string& statement);
    // Writes the error's line and returns whether it is let pass (and
    // counted) or ends the run (TRunChoices::StopOnError).
    bool Error(pump::TKOVIBDataPumpErrorType type, const ib::Exception& e);
    // A line about the run as a whole: schema changes an earlier run left and
    // their recovery, rows that break a CHECK, generators left behind.
    void Notice(const std::string& text);
    // A target table is about to be emptied; an empty one makes no line.
    void Emptying(const std::string& targetTable, std::int64_t rows);
    // After a run that ended well: the rows that break deferred CHECKs
    // (TKOVIBDataPump::CheckBreaches; their notices were the run's lines).
    void CheckBreaches(const std::vector<pump::TKOVIBDataPumpCheckBreach>& breaches);
    // After a run that ended well: the indexes and keys the rows refused
    // (TKOVIBDataPump::SchemaLeft; their notices were the run's lines).
    void SchemaLeft(const std::vector<pump::TKOVIBDataPumpSchemaLeft>& left);
    // The verification after the run: a Verify line for each table, and the
    // tables that differ kept for the summary.
    void Verified(const std::vector<pump::TKOVIBDataPumpTableCheck>& checks);

private:
    using Clock = std::chrono::steady_clock;

    const TRunChoices& choices_;
    TStatus status_;
    std::string sourceCharSetChoice_;
    TRunTotals totals_;
    Clock::time_point start_;
    bool tableSkipped_ = false;
};

}  // namespace report
