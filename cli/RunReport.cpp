/*
 * Routes what a run has to say to the log file, standard output, standard error or the progress
 * line. Attach() hooks lambdas into the pump; during the run they pass events to reporter_, which
 * was given status() as the way out for its lines. Finish() then fetches the totals, and the
 * verification methods may follow. The log file and quiet settings, and whether output and error
 * go to the same place, decide where a text goes, so that a terminal does not show it twice.
 */
#include "RunReport.h"

#include "report/LogFile.h"
#include "report/RunLog.h"
#include "report/RunStop.h"
#include "report/StatusLines.h"

namespace cli {

// The reporter's callback holds this object's address, and console and settings are kept as
// references, so the caller keeps both alive as long as this object.
RunReport::RunReport(Console& console, const Settings& settings)
    : console_(console),
      settings_(settings),
      reporter_(
          settings.choices, [this](const std::string& line) { status(line); },
          kSourceCharSetOption) {}

void RunReport::Attach(pump::TKOVIBDataPump& pump) {
    using namespace pump;
    pump.OnTableBegin = [this](TKOVIBDataPump& p) { tableBegin(p); };
    pump.OnTableEnd = [this](TKOVIBDataPump& p) { tableEnd(p); };
    pump.OnLogSQL = [this](TKOVIBDataPump&, const std::string& dbName, TKOVIBDataPumpSQLType type,
                           const std::string& statement) { logSQL(dbName, type, statement); };
    pump.OnError = [this](TKOVIBDataPump& p, TKOVIBDataPumpErrorType type, ib::Exception& e,
                          bool& ignore) { error(p, type, e, ignore); };
    pump.OnProgress = [this](TKOVIBDataPump& p, std::int32_t percent) { progress(p, percent); };
    pump.OnTablesRunning = [this](TKOVIBDataPump&,
                                  const std::vector<TKOVIBDataPumpRunningTable>& t) {
        tablesRunning(t);
    };
    pump.OnNotice = [this](TKOVIBDataPump&, const std::string& text) { reporter_.Notice(text); };
    pump.OnEmptyTable = [this](TKOVIBDataPump&, const std::string& table, std::int64_t rows) {
        reporter_.Emptying(table, rows);
        // Where the status line does not show on the terminal, the progress line says it.
        if (rows > 0 && (settings_.logFile || settings_.quiet || !console_.OutIsErr()))
            console_.Progress(report::EmptyingLine(table, rows));
    };
    reporter_.Start();
}

void RunReport::LogRunStart() {
    logOnly(report::RunStartLine(settings_.source, settings_.target, settings_.choices,
                                 std::chrono::system_clock::now()));
}

const report::TRunTotals& RunReport::Finish(const pump::TKOVIBDataPump& pump) {
    reporter_.CheckBreaches(pump.CheckBreaches());
    for (const auto& breach : pump.CheckBreaches()) alsoOnError(breach.Text());
    reporter_.SchemaLeft(pump.SchemaLeft());
    for (const auto& left : pump.SchemaLeft()) alsoOnError(left.Text());
    return reporter_.Finish();
}

void RunReport::Verified(const std::vector<pump::TKOVIBDataPumpTableCheck>& checks) {
    reporter_.Verified(checks);  // as status lines: in the log, else on standard output
    for (const auto& check : checks) {
        const std::string line = report::VerifyLine(check);
        // A result, as the summary is: on standard output with a log file too.
        if (settings_.logFile && !settings_.quiet) console_.Out(line);
        // alsoOnError() would not fit here: with a log file it writes to standard error in any
        // case, and a terminal would then show twice the line that Out() has just sent. Under
        // quiet nothing was shown yet, so a differing table is written here.
        if (!check.Identical && (settings_.quiet || !console_.OutIsErr())) console_.Error(line);
    }
}

void RunReport::VerificationFailed(const std::string& message) {
    const std::string text = "the verification failed: " + message;
    logOnly(report::ErrorLine(text));
    console_.Error(text);
}

void RunReport::VerificationStopped(const ib::Exception& stop) {
    const std::string text = stop.Message + ". " + report::kVerificationStopped;
    logOnly(report::ErrorLine(text));
    console_.Error(text);
}

void RunReport::LogRunEnd(const std::string& summaryLine) {
    logOnly(summaryLine);
}

std::string RunReport::TargetState(const std::vector<pump::TKOVIBDataPumpTableState>& states) {
    std::string text;
    for (const std::string& line : report::TargetStateLines(states)) {
        logOnly(line);
        text += "\n" + line;
    }
    return text;
}

// Quiet silences standard output only; a log file, when set, still gets the line.
void RunReport::status(const std::string& line) {
    if (settings_.logFile)
        report::AppendLine(*settings_.logFile, line);
    else if (!settings_.quiet)
        console_.Out(line);
}

void RunReport::alsoOnError(const std::string& message) {
    // True only when status() writes to standard output and that is also where standard error
    // goes. A log file or quiet makes it false, and the message then has to be written here.
    const bool statusOnErr = !settings_.logFile && !settings_.quiet && console_.OutIsErr();
    if (!statusOnErr) console_.Error(message);
}

void RunReport::logOnly(const std::string& line) {
    if (settings_.logFile) report::AppendLine(*settings_.logFile, line);
}

void RunReport::tableBegin(pump::TKOVIBDataPump& pump) {
    tableProgress_.Start();
    reporter_.TableBegin(pump);
}

void RunReport::tableEnd(pump::TKOVIBDataPump& pump) {
    // Cleared before the reporter writes, so that its lines do not land on top of the progress
    // text.
    console_.ClearProgress();
    reporter_.TableEnd(pump);
}

void RunReport::logSQL(const std::string& dbName, pump::TKOVIBDataPumpSQLType type,
                       const std::string& statement) {
    reporter_.LogSQL(dbName, type, statement);
}

void RunReport::error(pump::TKOVIBDataPump& pump, pump::TKOVIBDataPumpErrorType type,
                      const ib::Exception& e, bool& ignore) {
    // The reporter's verdict goes back to the pump through this reference: true lets the run
    // continue past the error.
    ignore = reporter_.Error(type, e);
    if (!ignore) return;  // the run ends with this error, and says so on standard error
    alsoOnError("table " + pump.SourceTableName() + ": " + report::WithRowPlace(e));
}

void RunReport::progress(pump::TKOVIBDataPump& pump, std::int32_t percent) {
    // With several tables at once, a single table's percentage would overwrite the line that names
    // them all.
    if (tablesAtOnce_) return;
    // The total goes in before the time left is asked for below; the clock was restarted by
    // tableBegin().
    tableProgress_.SetTotal(pump.RecordsInput());
    const std::int64_t done = pump.RecordsOutput();
    console_.Progress(ProgressText(pump.SourceTableName(), percent,
                                   tableProgress_.RowsPerSecond(done),
                                   tableProgress_.SecondsLeft(done)));
}

void RunReport::tablesRunning(const std::vector<pump::TKOVIBDataPumpRunningTable>& tables) {
    // No method sets this back, so progress() stays silent for the rest of this object's life.
    tablesAtOnce_ = true;
    std::string text;
    for (const auto& table : tables)
        text += (text.empty() ? "" : "   ") + table.SourceTable + "  " +
                std::to_string(table.PercentDone()) + "%";
    // An empty list means no table is being copied; two tables give a text such as "A  40%   B
    // 7%".
    if (text.empty())
        console_.ClearProgress();
    else
        console_.Progress(text);
}

}  // namespace cli
