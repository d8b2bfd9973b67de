#include "RunReport.h"

#include "report/LogFile.h"
#include "report/RunLog.h"
#include "report/StatusLines.h"

namespace cli {

RunReport::RunReport(Console& console, const Settings& settings)
    : console_(console),
      settings_(settings),
      reporter_(settings.choices, [this](const std::string& line) { status(line); }) {}

void RunReport::Attach(pump::TKOVIBDataPump& pump) {
    using namespace pump;
    pump.OnTableBegin = [this](TKOVIBDataPump& p) { tableBegin(p); };
    pump.OnTableEnd = [this](TKOVIBDataPump& p) { tableEnd(p); };
    pump.OnLogSQL = [this](TKOVIBDataPump&, const std::string& dbName, TKOVIBDataPumpSQLType type,
                           const std::string& statement) { logSQL(dbName, type, statement); };
    pump.OnError = [this](TKOVIBDataPump& p, TKOVIBDataPumpErrorType type, ib::Exception& e,
                          bool& ignore) { error(p, type, e, ignore); };
    pump.OnProgress = [this](TKOVIBDataPump& p, std::int32_t percent) { progress(p, percent); };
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

void RunReport::status(const std::string& line) {
    if (settings_.logFile)
        report::AppendLine(*settings_.logFile, line);
    else if (!settings_.quiet)
        console_.Out(line);
}

void RunReport::logOnly(const std::string& line) {
    if (settings_.logFile) report::AppendLine(*settings_.logFile, line);
}

void RunReport::tableBegin(pump::TKOVIBDataPump& pump) {
    tableProgress_.Start();
    reporter_.TableBegin(pump);
}

void RunReport::tableEnd(pump::TKOVIBDataPump& pump) {
    console_.ClearProgress();
    reporter_.TableEnd(pump);
}

void RunReport::logSQL(const std::string& dbName, pump::TKOVIBDataPumpSQLType type,
                       const std::string& statement) {
    reporter_.LogSQL(dbName, type, statement);
}

void RunReport::error(pump::TKOVIBDataPump& pump, pump::TKOVIBDataPumpErrorType type,
                      const ib::Exception& e, bool& ignore) {
    ignore = reporter_.Error(type, e);
    if (!ignore) return;  // the run ends with this error, and says so on standard error
    // An ignored error also reaches standard error, but only once on a terminal.
    const bool statusOnErr = !settings_.logFile && !settings_.quiet && console_.OutIsErr();
    if (!statusOnErr) console_.Error("table " + pump.SourceTableName() + ": " + e.Message);
}

void RunReport::progress(pump::TKOVIBDataPump& pump, std::int32_t percent) {
    tableProgress_.SetTotal(pump.RecordsInput());
    const std::int64_t done = pump.RecordsOutput();
    console_.Progress(ProgressText(pump.SourceTableName(), percent,
                                   tableProgress_.RowsPerSecond(done),
                                   tableProgress_.SecondsLeft(done)));
}

}  // namespace cli
