#pragma once
// What a run shows: the window's status lines (on standard output or in the
// log file), offered errors, the progress line, and the totals for the
// summary and the exit status.

#include <chrono>
#include <cstdint>
#include <string>

#include "CommandLine.h"
#include "Console.h"
#include "pump/KOVIBDataPump.h"

namespace cli {

struct RunTotals {
    int tablesCopied = 0;
    int tablesSkipped = 0;  // the source could not be read and the error was ignored
    std::int64_t rowsIn = 0;
    std::int64_t rowsOut = 0;
    std::int64_t errorsIgnored = 0;
    double seconds = 0;

    // Every row of every table reached the target and no error was let pass.
    bool AllCopied() const noexcept {
        return tablesSkipped == 0 && errorsIgnored == 0 && rowsOut >= rowsIn;
    }
};

// "Summary: 2 tables copied, 0 skipped; 5 rows in, 5 out; 0 errors ignored; 0.12 s, 41 rows/s"
std::string SummaryText(const RunTotals& totals);

// Handles the pump's events for one run. Must outlive the run.
class RunReport {
public:
    RunReport(Console& console, const Settings& settings);
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // Hooks every handler of `pump` that reporting needs; also the stop
    // checks, which raise Interrupted between rows and tables.
    void Attach(pump::TKOVIBDataPump& pump);
    const RunTotals& Totals() const noexcept { return totals_; }

private:
    using Clock = std::chrono::steady_clock;

    void status(const std::string& line);
    void tableBegin(pump::TKOVIBDataPump& pump);
    void tableEnd(pump::TKOVIBDataPump& pump);
    void logSQL(const std::string& dbName, pump::TKOVIBDataPumpSQLType type,
                const std::string& statement);
    void error(pump::TKOVIBDataPump& pump, pump::TKOVIBDataPumpErrorType type,
               const ib::Exception& e, bool& ignore);
    void progress(pump::TKOVIBDataPump& pump, std::int32_t percent);

    Console& console_;
    const Settings& settings_;
    RunTotals totals_;
    Clock::time_point tableStart_;
    bool tableSkipped_ = false;
};

}  // namespace cli
