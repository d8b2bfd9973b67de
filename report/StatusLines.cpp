/*
 * Builds the texts a run shows from plain values and the pump's result structures; nothing is kept
 * between calls and nothing is written out here. Callers get strings without a line end of their
 * own, though a statement or message passed in can bring some along. Counted, CommaList and
 * PathName supply wording that the larger builders share, so a change there shows in several
 * lines. TargetStateLines puts TableStateText after each table's name, and the RefusalText for an
 * ECheckError falls back on the plain one when no earlier work was put back or taken over.
 */
#include "StatusLines.h"

#include "pump/copy/RowError.h"

namespace report {

std::string TableLine(const std::string& sourceTable) {
    return "Table " + sourceTable;
}

std::string SQLLine(const std::string& dbName, const std::string& sql) {
    return "   SQL " + dbName + ": " + sql;
}

std::string ErrorLine(const std::string& message) {
    return "   ERROR: " + message;
}

// An exception of another type, or a row error without a table, gives an empty text, which
// WithRowPlace takes as the sign to add no second line. The key names the row where there is one,
// else the record number: table T, record 3 and no key give "In table T, record 3".
std::string RowPlaceText(const std::exception& error) {
    const auto* row = dynamic_cast<const pump::ERowError*>(&error);
    if (!row || row->Table.empty()) return "";
    std::string text = "In table " + row->Table;
    text += row->Key.empty() ? ", record " + std::to_string(row->Record) : ", row " + row->Key;
    if (!row->Column.empty()) text += ", column " + row->Column;
    // A negative count means the length is not known and is left out; zero is a real length and
    // reads "0 characters".
    if (row->ValueCharacters >= 0)
        text += ": the value has " + Counted(row->ValueCharacters, "character", "characters");
    return text;
}

std::string WithRowPlace(const std::exception& error) {
    const std::string place = RowPlaceText(error);
    return error.what() + (place.empty() ? "" : "\n" + place);
}

std::string NoticeLine(const std::string& text) {
    return "NOTE: " + text;
}

std::string EmptyingLine(const std::string& targetTable, std::int64_t rows) {
    return "Emptying " + targetTable + " (" + Counted(rows, "row", "rows") + ")\u2026";
}

// Any mode other than tmServer and tmBlocks reads "rows", so a further mode needs a branch here to
// get its own name.
std::string PathName(pump::TKOVIBDataPumpTransferMode path) {
    return path == pump::tmServer ? "server" : path == pump::tmBlocks ? "blocks" : "rows";
}

std::string PathLine(pump::TKOVIBDataPumpTransferMode path, const std::string& serverFailure,
                     const std::string& reason, const std::string& rebuilt) {
    std::string line = "   Path: " + PathName(path);
    // A failure of the server's own copy wins over `reason`, which is then not shown. Only its
    // first line is taken, so that the path stays on one line; without a line break, find gives
    // npos and substr keeps the whole text.
    if (!serverFailure.empty())
        line +=
            " (the server's own copy failed: " + serverFailure.substr(0, serverFailure.find('\n')) +
            ")";
    else if (!reason.empty())
        line += " (" + reason + ")";
    if (!rebuilt.empty()) line += "; " + rebuilt;
    return line;
}

// Only exactly 1 takes the singular, so zero reads "0 rows".
std::string Counted(std::int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string RefusalText(const std::string& message) {
    // A message that says this anywhere is returned untouched. Otherwise "Locked" becomes "Locked.
    // Nothing was changed.", and "Locked." gets just the space before the added sentence.
    if (message.find("Nothing was changed") != std::string::npos) return message;
    return message + (message.ends_with('.') ? " " : ". ") + "Nothing was changed.";
}

std::string RefusalText(const pump::ECheckError& refusal) {
    if (refusal.PutBack.empty() && refusal.JournalTakenOver.empty())
        return RefusalText(refusal.Message);
    std::string text = refusal.Message;
    // The engine's own words must not say otherwise.
    constexpr std::string_view nothing = "Nothing was changed.";
    // The sentence goes together with the one space before it: "No key. Nothing was changed."
    // becomes "No key.", ready for the text that follows. Testing at > 0 first keeps text[at - 1]
    // inside the string when the message opens with the sentence.
    if (auto at = text.find(nothing); at != std::string::npos) {
        const bool spaced = at > 0 && text[at - 1] == ' ';
        text.erase(at - (spaced ? 1 : 0), nothing.size() + (spaced ? 1 : 0));
    }
    text += text.ends_with('.') ? " " : ". ";
    std::string done;
    if (!refusal.JournalTakenOver.empty())
        done = "The schema journal " + refusal.JournalTakenOver +
               " of an earlier version was taken over and removed";
    // When a journal was taken over, `done` already holds the start of the sentence and this part
    // joins it with ", and the"; otherwise it opens the sentence itself. Steps a and b alone give
    // "The schema changes ... were put back (2: a; b)".
    if (!refusal.PutBack.empty()) {
        std::string steps;
        for (const std::string& step : refusal.PutBack) steps += (steps.empty() ? "" : "; ") + step;
        done += std::string(done.empty() ? "The" : ", and the") +
                " schema changes an earlier run left pending were put back (" +
                std::to_string(refusal.PutBack.size()) + ": " + steps + ")";
    }
    return text + done + "; nothing else was changed.";
}

std::string CommaList(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

namespace {

// Without a default label, a compiler that checks switches over enumerations can point out a new
// kind of loss that has no text here. A value outside the cases reads "?".
const char* lossText(pump::TKOVIBDataPumpLoss loss) {
    switch (loss) {
        case pump::dplScale:
            return "decimal places";
        case pump::dplRange:
            return "range";
        case pump::dplPrecision:
            return "precision";
        case pump::dplTimeOfDay:
            return "time of day";
        case pump::dplDate:
            return "date";
        case pump::dplLength:
            return "length";
        case pump::dplDateAdded:
            return "a date added";
        case pump::dplTextRead:
            return "text read as a value";
        case pump::dplFloatText:
            return "written as text";
    }
    return "?";
}
}  // namespace

std::string ColumnsNotCopiedLine(const std::vector<std::string>& columns) {
    return "   Columns not copied (not in the target, or computed there): " + CommaList(columns);
}

std::string LossyColumnsText(const std::vector<pump::TKOVIBDataPumpLossyColumn>& columns) {
    std::vector<std::string> items;
    for (const auto& c : columns) items.push_back(c.Column + " (" + lossText(c.Loss) + ")");
    return CommaList(items);
}

// The count covers all changed values, while `rows` holds just the examples to show: 2 with "ID=1:
// P" and "ID=2: Q" ends in "2; first: ID=1: P; ID=2: Q". With no examples the line stops after the
// count.
std::string ValuesChangedLine(std::int64_t values, const std::vector<std::string>& rows) {
    std::string line = "   Values changed by the target's columns: " + std::to_string(values);
    for (std::size_t i = 0; i < rows.size(); ++i) line += (i ? "; " : "; first: ") + rows[i];
    return line;
}

std::string FromDefaultLine(const std::vector<std::string>& columns) {
    return "   Filled from its default: " + CommaList(columns);
}

std::string ValuesLeftOutLine(std::int64_t values) {
    return "   Values left out (set to NULL): " + std::to_string(values);
}

std::string CharactersReplacedLine(std::int64_t characters) {
    return "   Characters replaced: " + std::to_string(characters);
}

std::string ReplacedRowLine(const pump::TKOVIBDataPumpReplacedRow& row, std::int32_t records) {
    std::string line =
        "   Replaced in Record " + std::to_string(row.Record) + " of " + std::to_string(records);
    if (!row.Key.empty()) line += " (" + row.Key + ")";
    return line + ": " + CommaList(row.Columns);
}

std::string MoreReplacedRowsLine(std::int64_t rows) {
    return "   ... and " + std::to_string(rows) + " more rows with characters replaced";
}

std::string LossyColumnsLine(const std::vector<pump::TKOVIBDataPumpLossyColumn>& columns) {
    return "   Values that lose information: " + LossyColumnsText(columns);
}

std::string RecordsInputLine(std::int32_t records) {
    return "   " + std::to_string(records) + " records input.";
}

std::string RecordsOutputLine(std::int32_t records) {
    return "   " + std::to_string(records) + " records output.";
}

}  // namespace report

namespace report {

std::string TableStateText(const pump::TKOVIBDataPumpTableState& state) {
    const std::string rows = std::to_string(state.RowsCommitted);
    // A negative SourceRows means the total is unknown, so 485000 committed rows read "485000 of
    // 1000000 rows" with it and "485000 rows" without. Only tsPartly uses this text.
    const std::string ofAll = state.SourceRows >= 0
                                  ? rows + " of " + Counted(state.SourceRows, "row", "rows")
                                  : Counted(state.RowsCommitted, "row", "rows");
    switch (state.Kind()) {
        case pump::TKOVIBDataPumpTableState::tsAsItWas:
            return "as it was (not touched)";
        case pump::TKOVIBDataPumpTableState::tsEmptied:
            return "emptied";
        case pump::TKOVIBDataPumpTableState::tsPartly:
            // In a table that was not emptied, the committed rows came on top of others that the
            // count does not include, and the text has to say so.
            return state.Emptied ? ofAll : ofAll + " added to the rows it held";
        case pump::TKOVIBDataPumpTableState::tsCopied:
            // Copied by the run this one finished, its rows not counted again.
            if (state.RowsCommitted < 0) return "copied before";
            return "copied (" + Counted(state.RowsCommitted, "row", "rows") + ")";
    }
    return {};
}

std::vector<std::string> TargetStateLines(
    const std::vector<pump::TKOVIBDataPumpTableState>& states) {
    // No states give no heading either, so a caller can print the result as it comes.
    if (states.empty()) return {};
    std::vector<std::string> lines{"The target's tables now hold:"};
    for (const auto& state : states) {
        std::string name = state.TargetTable;
        // A renamed table shows both names, as in "   T (from S): emptied".
        if (state.SourceTable != state.TargetTable) name += " (from " + state.SourceTable + ")";
        lines.push_back("   " + name + ": " + TableStateText(state));
    }
    return lines;
}

}  // namespace report
