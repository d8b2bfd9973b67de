#pragma once
// What a run shows: the status lines (on standard output or in the log
// file, there between the run's first and last lines), offered errors on
// standard error, the progress line, and the totals for the summary and the
// exit status.

#include <cstdint>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Console.h"
#include "pump/KOVIBDataPump.h"
#include "report/Progress.h"
#include "report/RunReporter.h"

namespace cli {

// Handles the pump's events for one run. Must outlive the run.
class RunReport {
public:
    RunReport(Console& console, const Settings& settings);
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // Hooks every handler of `pump` that reporting needs, also the stop
    // checks, which raise Interrupted between rows and tables; the run's
    // clock starts.
    void Attach(pump::TKOVIBDataPump& pump);
    // The run returned: the totals of the whole run, which the
    // verification's tables that differ join. The rows that break deferred
    // CHECKs are counted and, like errors let pass, also go to standard
    // error.
    const report::TRunTotals& Finish(const pump::TKOVIBDataPump& pump);
    // The verification after the run: its lines go with the status lines
    // (and, as results, to standard output also with a log file), before
    // the summary; those of tables that differ also go to standard error, so
    // that -q keeps them, but only once on a terminal.
    void Verified(const std::vector<pump::TKOVIBDataPumpTableCheck>& checks);
    // The verification could not end: standard error and the log say why.
    void VerificationFailed(const std::string& message);
    // A stop ended the verification: standard error and the log say so, and
    // that the copy is complete.
    void VerificationStopped(const ib::Exception& stop);

    // With a log file, the run's first line there (the time, the databases,
    // the choices that differ from the defaults), before its status lines.
    void LogRunStart();
    // With a log file, the run's last line there: its summary, or how it
    // failed or was stopped.
    void LogRunEnd(const std::string& summaryLine);
    // After a run that failed or was stopped: what each table holds now,
    // written to the log file and returned, each line after a line break,
    // for standard error.
    std::string TargetState(const std::vector<pump::TKOVIBDataPumpTableState>& states);

private:
    void status(const std::string& line);
    // `message` to standard error, unless the status line already showed it
    // there (a terminal without a log file).
    void alsoOnError(const std::string& message);
    void logOnly(const std::string& line);
    void tableBegin(pump::TKOVIBDataPump& pump);
    void tableEnd(pump::TKOVIBDataPump& pump);
    void logSQL(const std::string& dbName, pump::TKOVIBDataPumpSQLType type,
                const std::string& statement);
    void error(pump::TKOVIBDataPump& pump, pump::TKOVIBDataPumpErrorType type,
               const ib::Exception& e, bool& ignore);
    void progress(pump::TKOVIBDataPump& pump, std::int32_t percent);
    // Tables at once: the progress line names every table being copied.
    void tablesRunning(const std::vector<pump::TKOVIBDataPumpRunningTable>& tables);

    Console& console_;
    const Settings& settings_;
    report::TRunReporter reporter_;
    report::TTableProgress tableProgress_;
    bool tablesAtOnce_ = false;  // the progress line is tablesRunning's
};

}  // namespace cli
