/*
 * Turns what the pump reports during a run into status lines and running totals, and the totals
 * into the closing summary. Start clears the totals, the events of the run add to them, and Finish
 * sets the elapsed time and hands them out in the form SummaryLine takes. TableBegin, Error and
 * TableEnd share tableSkipped_: the first clears it, an integrity error that is let pass sets it,
 * and TableEnd counts the table by it, so they have to be called in that order for each table.
 */
#include "RunReporter.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "StatusLines.h"
#include "pump/copy/CharSets.h"

namespace report {

namespace {
// "2 columns not copied, 1 lossy; 3 characters replaced; 2 values changed; 1
// values left out; " where there are any.
std::string columns(const TRunTotals& t) {
    // Both column counts appear as soon as one of them is not zero: 2 and 0 give "2 columns not
    // copied, 0 lossy; ". Each part ends in "; ", so SummaryLine can put the result between its
    // own parts, and an empty one leaves no gap.
    std::string text;
    if (t.ColumnsNotCopied != 0 || t.LossyColumns != 0)
        text = Counted(t.ColumnsNotCopied, "column", "columns") + " not copied, " +
               std::to_string(t.LossyColumns) + " lossy; ";
    if (t.CharactersReplaced != 0)
        text += Counted(t.CharactersReplaced, "character", "characters") + " replaced; ";
    if (t.ValuesChanged != 0) text += Counted(t.ValuesChanged, "value", "values") + " changed; ";
    if (t.ValuesLeftOut != 0) text += Counted(t.ValuesLeftOut, "value", "values") + " left out; ";
    return text;
}

// "T", or "S into T" for a table copied into one of another name.
std::string checkedTable(const pump::TKOVIBDataPumpTableCheck& check) {
    if (check.TargetTable == check.SourceTable) return check.SourceTable;
    return check.SourceTable + " into " + check.TargetTable;
}
}  // namespace

std::string VerifyLine(const pump::TKOVIBDataPumpTableCheck& check) {
    std::string line = "Verify " + checkedTable(check);
    if (!check.SourceFilter.empty()) line += " (source rows WHERE " + check.SourceFilter + ")";
    // Which comparison was used, where it was not the merge in key order.
    const std::string unordered =
        check.Unordered ? "; compared as unordered rows: a server orders the key otherwise" : "";
    if (check.Identical)
        return line + ": identical (" + Counted(check.SourceRows, "row", "rows") + unordered + ")";
    line += ": differs: " + Counted(check.RowsChanged, "row", "rows") + " changed, " +
            std::to_string(check.RowsMissing) + " missing in the target, " +
            std::to_string(check.RowsExtra) + " extra" + unordered;
    for (const std::string& difference : check.Differences) line += "; " + difference;
    return line;
}

std::string SummaryLine(const TRunTotals& t) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", t.Seconds);
    // No measured time gives a rate of 0 instead of a division by zero. The rate uses the exact
    // seconds, not the two decimals shown: 5000 rows out in 2.5 s are 2000 rows/s.
    const long long rate =
        t.Seconds > 0 ? std::llround(static_cast<double>(t.RowsOut) / t.Seconds) : 0;
    std::string partly;
    // Tables with rows left out are not part of TablesCopied, so they are named with a count of
    // their own.
    if (t.TablesCopiedPartly != 0)
        partly = std::to_string(t.TablesCopiedPartly) + " copied with " +
                 Counted(t.RowsLeftOut, "row", "rows") + " left out, ";
    std::string outcome;
    if (t.CheckBreaches != 0)
        outcome = Counted(t.CheckBreaches, "row breaks", "rows break") + " CHECKs; ";
    if (t.SchemaLeft != 0)
        outcome += Counted(t.SchemaLeft, "index or key", "indexes or keys") + " left pending; ";
    if (!t.TablesDiffering.empty()) outcome += "differs: " + CommaList(t.TablesDiffering) + "; ";
    return "Summary: " + Counted(t.TablesCopied, "table", "tables") + " copied, " + partly +
           std::to_string(t.TablesSkipped) + " skipped; " + Counted(t.RowsIn, "row", "rows") +
           " in, " + std::to_string(t.RowsOut) + " out; " + columns(t) +
           Counted(t.ErrorsIgnored, "error", "errors") + " ignored; " + outcome + seconds + " s, " +
           std::to_string(rate) + " rows/s";
}

TRunReporter::TRunReporter(const TRunChoices& choices, TStatus status,
                           std::string sourceCharSetChoice)
    : choices_(choices),
      status_(std::move(status)),
      sourceCharSetChoice_(std::move(sourceCharSetChoice)) {}

void TRunReporter::Start() {
    // Without this, a second run with the same reporter would start from the counts of the first.
    totals_ = {};
    start_ = Clock::now();
}

const TRunTotals& TRunReporter::Finish() {
    // Measured at the moment of the call, so a second Finish gives a longer time. The reference
    // returned points into the reporter, and the next Start clears what it shows.
    totals_.Seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    return totals_;
}

void TRunReporter::TableBegin(const pump::TKOVIBDataPump& pump) {
    tableSkipped_ = false;
    status_(TableLine(pump.SourceTableName()));
}

void TRunReporter::TableEnd(const pump::TKOVIBDataPump& pump) {
    status_(RecordsInputLine(pump.RecordsInput()));
    status_(RecordsOutputLine(pump.RecordsOutput()));
    // The fall-back reason goes along only when the pump did fall back, and as an empty text
    // otherwise. A skipped table gets no path line.
    if (!tableSkipped_)
        status_(PathLine(pump.TableTransfer(),
                         pump.TransferFellBack() ? pump.TransferFallBackReason() : "",
                         pump.TransferReason(), pump.RebuiltAfterCopy()));
    if (!pump.ColumnsNotCopied().empty()) status_(ColumnsNotCopiedLine(pump.ColumnsNotCopied()));
    if (!pump.ColumnsFromDefault().empty()) status_(FromDefaultLine(pump.ColumnsFromDefault()));
    if (!pump.LossyColumns().empty()) status_(LossyColumnsLine(pump.LossyColumns()));
    // The hint closes with the text given to the constructor, so that each front end can name the
    // choice of source character set in its own way.
    if (!pump.NoneTextColumns().empty())
        status_("   " + pump::NoneTextHint(pump.NoneTextReadAs(), pump.NoneTextColumns()) + " (" +
                sourceCharSetChoice_ + ")");
    totals_.ColumnsNotCopied += static_cast<std::int64_t>(pump.ColumnsNotCopied().size());
    totals_.LossyColumns += static_cast<std::int64_t>(pump.LossyColumns().size());
    if (pump.CharactersReplaced() != 0) status_(CharactersReplacedLine(pump.CharactersReplaced()));
    for (const auto& row : pump.ReplacedRows()) status_(ReplacedRowLine(row, pump.RecordsInput()));
    // Some rows with replacements are named one by one above; the others are only counted. With 12
    // such rows and 10 of them named, one more line tells of the remaining 2. The cast keeps the
    // subtraction signed.
    if (const auto unnamed =
            pump.RowsWithReplacements() - static_cast<std::int64_t>(pump.ReplacedRows().size());
        unnamed > 0)
        status_(MoreReplacedRowsLine(unnamed));
    totals_.CharactersReplaced += pump.CharactersReplaced();
    if (pump.ValuesChanged() != 0)
        status_(ValuesChangedLine(pump.ValuesChanged(), pump.ChangedRows()));
    if (pump.ValuesLeftOut() != 0) status_(ValuesLeftOutLine(pump.ValuesLeftOut()));
    totals_.ValuesChanged += pump.ValuesChanged();
    totals_.ValuesLeftOut += pump.ValuesLeftOut();
    totals_.RowsIn += pump.RecordsInput();
    totals_.RowsOut += pump.RecordsOutput();
    // A table is counted once, as skipped, copied partly or copied. The skip is tested first, so
    // the rows missing from a skipped table do not go into RowsLeftOut. 100 rows in and 97 out
    // make one table copied partly and 3 rows left out.
    if (tableSkipped_) {
        ++totals_.TablesSkipped;
    } else if (pump.RecordsOutput() < pump.RecordsInput()) {
        ++totals_.TablesCopiedPartly;
        totals_.RowsLeftOut += pump.RecordsInput() - pump.RecordsOutput();
    } else {
        ++totals_.TablesCopied;
    }
}

void TRunReporter::CheckBreaches(const std::vector<pump::TKOVIBDataPumpCheckBreach>& breaches) {
    // Adds up rows, not breaches: two breaches of 3 and 4 rows make 7.
    for (const auto& breach : breaches) totals_.CheckBreaches += breach.Rows;
}

void TRunReporter::SchemaLeft(const std::vector<pump::TKOVIBDataPumpSchemaLeft>& left) {
    totals_.SchemaLeft += static_cast<std::int64_t>(left.size());
}

void TRunReporter::Verified(const std::vector<pump::TKOVIBDataPumpTableCheck>& checks) {
    for (const auto& check : checks) {
        status_(VerifyLine(check));
        // Named by the same function as in the Verify line, so a renamed table reads "S into T" in
        // the summary as well.
        if (!check.Identical) totals_.TablesDiffering.push_back(checkedTable(check));
    }
}

void TRunReporter::LogSQL(const std::string& dbName, pump::TKOVIBDataPumpSQLType type,
                          const std::string& statement) {
    // Any type other than dpsDDL goes by LogDML.
    const bool wanted = type == pump::dpsDDL ? choices_.LogDDL : choices_.LogDML;
    if (wanted) status_(SQLLine(dbName, statement));
}

void TRunReporter::Emptying(const std::string& targetTable, std::int64_t rows) {
    if (rows > 0) status_(EmptyingLine(targetTable, rows));
}

void TRunReporter::Notice(const std::string& text) {
    status_(NoticeLine(text));
}

bool TRunReporter::Error(pump::TKOVIBDataPumpErrorType type, const ib::Exception& e) {
    // The message and the row's place are given out before StopOnError is looked at, so an error
    // that ends the run is listed too. Only one that is let pass counts as ignored.
    status_(ErrorLine(e.Message));
    if (const std::string place = RowPlaceText(e); !place.empty()) status_("   " + place);
    if (choices_.StopOnError) return false;
    ++totals_.ErrorsIgnored;
    // Read in TableEnd, which then counts the table as skipped; after an error of another type the
    // table is still counted by its rows in and out.
    if (type == pump::dpeTableIntegrity) tableSkipped_ = true;
    return true;
}

}  // namespace report
