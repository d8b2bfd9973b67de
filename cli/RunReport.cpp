#include "RunReport.h"

#include <cmath>
#include <cstdio>

#include "StopRequest.h"
#include "report/LogFile.h"
#include "report/StatusLines.h"

namespace cli {

std::string SummaryText(const RunTotals& t) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", t.seconds);
    const long long rate =
        t.seconds > 0 ? std::llround(static_cast<double>(t.rowsOut) / t.seconds) : 0;
    return "Summary: " + std::to_string(t.tablesCopied) + " tables copied, " +
           std::to_string(t.tablesSkipped) + " skipped; " + std::to_string(t.rowsIn) +
           " rows in, " + std::to_string(t.rowsOut) + " out; " + std::to_string(t.errorsIgnored) +
           " errors ignored; " + seconds + " s, " + std::to_string(rate) + " rows/s";
}

RunReport::RunReport(Console& console, const Settings& settings)
    : console_(console), settings_(settings) {}

void RunReport::Attach(pump::TKOVIBDataPump& pump) {
    using namespace pump;
    pump.OnTableBegin = [this](TKOVIBDataPump& p) { tableBegin(p); };
    pump.OnTableEnd = [this](TKOVIBDataPump& p) { tableEnd(p); };
    pump.OnLogSQL = [this](TKOVIBDataPump&, const std::string& dbName, TKOVIBDataPumpSQLType type,
                           const std::string& statement) { logSQL(dbName, type, statement); };
    pump.OnError = [this](TKOVIBDataPump& p, TKOVIBDataPumpErrorType type, ib::Exception& e,
                          bool& ignore) { error(p, type, e, ignore); };
    pump.OnProgress = [this](TKOVIBDataPump& p, std::int32_t percent) { progress(p, percent); };
    pump.AfterPost = [](TKOVIBDataPump&) { StopRequest::Check(); };
}

void RunReport::status(const std::string& line) {
    if (settings_.logFile)
        report::AppendLine(*settings_.logFile, line);
    else if (!settings_.quiet)
        console_.Out(line);
}

void RunReport::tableBegin(pump::TKOVIBDataPump& pump) {
    StopRequest::Check();
    tableStart_ = Clock::now();
    tableSkipped_ = false;
    status(report::TableLine(pump.SourceTableName()));
}

void RunReport::tableEnd(pump::TKOVIBDataPump& pump) {
    console_.ClearProgress();
    status(report::RecordsInputLine(pump.RecordsInput()));
    status(report::RecordsOutputLine(pump.RecordsOutput()));
    totals_.rowsIn += pump.RecordsInput();
    totals_.rowsOut += pump.RecordsOutput();
    ++(tableSkipped_ ? totals_.tablesSkipped : totals_.tablesCopied);
}

void RunReport::logSQL(const std::string& dbName, pump::TKOVIBDataPumpSQLType type,
                       const std::string& statement) {
    const bool wanted = type == pump::dpsDDL ? settings_.logDDL : settings_.logDML;
    if (wanted) status(report::SQLLine(dbName, statement));
}

void RunReport::error(pump::TKOVIBDataPump& pump, pump::TKOVIBDataPumpErrorType type,
                      const ib::Exception& e, bool& ignore) {
    status(report::ErrorLine(e.Message));
    ignore = !settings_.stopOnError;
    if (!ignore) return;  // the run ends with this error, and says so on standard error
    // An ignored error also reaches standard error, but only once on a terminal.
    const bool statusOnErr = !settings_.logFile && !settings_.quiet && console_.OutIsErr();
    if (!statusOnErr) console_.Error("table " + pump.SourceTableName() + ": " + e.Message);
    ++totals_.errorsIgnored;
    if (type == pump::dpeTableIntegrity) tableSkipped_ = true;
}

void RunReport::progress(pump::TKOVIBDataPump& pump, std::int32_t percent) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - tableStart_).count();
    const double done = pump.RecordsOutput();
    const double rate = elapsed > 0 ? done / elapsed : 0;
    const double left = rate > 0 ? (pump.RecordsInput() - done) / rate : INFINITY;
    console_.Progress(ProgressText(pump.SourceTableName(), percent, rate, left));
}

}  // namespace cli
