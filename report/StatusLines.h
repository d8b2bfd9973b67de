#pragma once
// The status lines a run produces, the same in the window, the command line
// and the log file.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "pump/KOVIBDataPump.h"

namespace report {

std::string TableLine(const std::string& sourceTable);                   // "Table ORDERS"
std::string SQLLine(const std::string& dbName, const std::string& sql);  // "   SQL dbsTarget: ..."
std::string ErrorLine(const std::string& message);                       // "   ERROR: ..."
// Where a row's error is, for the lines and boxes that tell of it: "In
// table T, row ID = 2, column NAME: the value has 20 characters" (each part
// as far as the copy knows it); empty for an error that is no row's.
std::string RowPlaceText(const std::exception& error);
// The error's message, and on a line of its own where a row's error is.
std::string WithRowPlace(const std::exception& error);
std::string NoticeLine(const std::string& text);  // "NOTE: ..."
// "1 row", "2 rows": a count and its noun, `many` where it is not one.
std::string Counted(std::int64_t n, std::string_view one, std::string_view many);
// A run refused before it changed anything, saying so: "MESSAGE. Nothing
// was changed." (once, where the message does not say it already).
std::string RefusalText(const std::string& message);
// The same for a refusal of the engine's checks, which can come after the
// run put back what an earlier run left pending: then it says what, "MESSAGE.
// The schema changes an earlier run left pending were put back (2: switch
// trigger T back on; ...); nothing else was changed."
std::string RefusalText(const pump::ECheckError& refusal);
std::string CommaList(const std::vector<std::string>& items);  // "A, B"
// "Emptying ORDERS (1000000 rows)…"
std::string EmptyingLine(const std::string& targetTable, std::int64_t rows);
// "   Path: blocks (REASON); REBUILT": the path a table took, why not the
// server's own copy: `reason` (TransferReason), or its failure; and what
// came back after the copy (RebuiltAfterCopy).
std::string PathLine(pump::TKOVIBDataPumpTransferMode path, const std::string& serverFailure,
                     const std::string& reason = "", const std::string& rebuilt = "");
// "blocks": the name of a transfer path, as the status lines and the dry run give it.
std::string PathName(pump::TKOVIBDataPumpTransferMode path);
// "N (decimal places), D (time of day)"
std::string LossyColumnsText(const std::vector<pump::TKOVIBDataPumpLossyColumn>& columns);
// "   Columns not copied (not in the target, or computed there): A, B"
std::string ColumnsNotCopiedLine(const std::vector<std::string>& columns);
// "   Values that lose information: N (decimal places), D (time of day)"
std::string LossyColumnsLine(const std::vector<pump::TKOVIBDataPumpLossyColumn>& columns);
// "   Characters replaced: 3" (by the replacement character)
std::string CharactersReplacedLine(std::int64_t characters);
// "   Values changed by the target's columns: 2; first: ID=1: P, Q" (LossyColumns
// that lost something, and the first rows they changed)
std::string ValuesChangedLine(std::int64_t values, const std::vector<std::string>& rows);
// "   Filled from its default: CREATED_AT" (target columns the source lacks)
std::string FromDefaultLine(const std::vector<std::string>& columns);
// "   Values left out (set to NULL): 1" (field errors let pass)
std::string ValuesLeftOutLine(std::int64_t values);
// "   Replaced in Record 3 of 9 (ID = 17): V, B" (no key where the table has none)
std::string ReplacedRowLine(const pump::TKOVIBDataPumpReplacedRow& row, std::int32_t records);
// "   ... and 12 more rows with characters replaced"
std::string MoreReplacedRowsLine(std::int64_t rows);
// What a run left of one table: "as it was (not touched)", "emptied",
// "485000 of 1000000 rows" (committed), "copied (5 rows)".
std::string TableStateText(const pump::TKOVIBDataPumpTableState& state);
// After a run that did not end well: "The target's tables now hold:", then
// "   ORDERS: 485000 of 1000000 rows", a line a table in the copy order;
// none when the run changed no rows.
std::vector<std::string> TargetStateLines(
    const std::vector<pump::TKOVIBDataPumpTableState>& states);
std::string RecordsInputLine(std::int32_t records);   // "   12 records input."
std::string RecordsOutputLine(std::int32_t records);  // "   12 records output."

}  // namespace report
