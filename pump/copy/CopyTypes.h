#pragma once
// What a table's copy reports and how it is told to travel: shared by the
// component, which publishes them, and the copy, which fills them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ib/Exception.h"

namespace pump {

// A run refused before it changed anything of its own: a chosen table name
// that is unknown or ambiguous, a name its database's dialect cannot write, or
// tables outside the run that emptying would change.
class ECheckError : public ib::Exception {
public:
    using ib::Exception::Exception;

    // What the run had put back before the refusal, of the schema changes an
    // earlier run left pending ("switch trigger T back on"), and the schema
    // journal file of an earlier version it took over and removed: the
    // refusal then did change something, and says what.
    std::vector<std::string> PutBack;
    std::string JournalTakenOver;
};

enum TKOVIBDataPumpErrorType { dpeOther, dpeTableIntegrity, dpeFieldValue, dpeForeignKey };
enum TKOVIBDataPumpSQLType { dpsDDL, dpsDML };

// How a table's rows travel. tmAuto takes the fastest path that keeps the
// row semantics: tmRows where a handler needs rows one at a time (BeforePost
// or AfterPost assigned, DML logging on) or the table has array columns,
// else tmServer where the engine that opens the target can open the source
// itself (both through one server, or both plain paths of the embedded
// engine), else tmBlocks. A path chosen explicitly runs even with row
// handlers set; BeforePost and AfterPost then fire only for rows that go
// through the rows path (rows of a failed block, replayed one by one).
// tmServer falls back to tmBlocks where the engine cannot open the source,
// or SourceCharSet applies to the table; arrays and text blobs converted to
// another set always take tmRows. TransferReason says why.
enum TKOVIBDataPumpTransferMode : std::uint8_t {
    tmAuto,    // choose per table (the default)
    tmServer,  // the target's engine reads the source itself, in pieces of a key's order
    tmBlocks,  // many rows per execute: one EXECUTE BLOCK with an INSERT per row
    tmRows     // one prepared INSERT, one execute per row
};

// What a source column's values may lose on the way into the target
// column, judged from the two types (AssignmentLoss). Each value is then
// judged by the rules of RowCompare.h, for the run's count and for Verify.
enum TKOVIBDataPumpLoss : std::uint8_t {
    dplScale,      // fewer decimal places: NUMERIC(18,4) into NUMERIC(18,2)
    dplRange,      // fewer digits before the point: BIGINT into INTEGER (exact when it fits)
    dplPrecision,  // fewer significant digits: DOUBLE PRECISION into FLOAT, BIGINT into DOUBLE
    dplTimeOfDay,  // the time of day is dropped: TIMESTAMP into DATE
    dplDate,       // the date is dropped: TIMESTAMP into TIME
    dplLength,     // a longer text, or a text blob, into a shorter column
    dplDateAdded,  // a date is added: TIME into TIMESTAMP takes today's
    dplTextRead,   // text read as a number or a moment: rounded, or cut to the type
    dplFloatText   // a float written as text, in the digits the engine writes
};

struct TKOVIBDataPumpLossyColumn {
    std::string Column;  // the column's name (source and target share it)
    TKOVIBDataPumpLoss Loss;
    bool operator==(const TKOVIBDataPumpLossyColumn&) const = default;
};

// A row that arrived with characters replaced by the replacement character.
struct TKOVIBDataPumpReplacedRow {
    std::int32_t Record = 0;  // its position in the source query, from 1
    std::string Key;          // "ID = 17, SUB = 2"; empty where the source has no primary key
    std::vector<std::string> Columns;  // the source columns, in the order met
    bool operator==(const TKOVIBDataPumpReplacedRow&) const = default;
};

// One copied table compared between the two databases (Verify).
struct TKOVIBDataPumpTableCheck {
    std::string SourceTable;
    std::string TargetTable;
    std::string SourceFilter;     // OnGetFilter's text for the source; empty: every row
    std::int64_t SourceRows = 0;  // rows of the source query, after OnGetFilter
    std::int64_t TargetRows = 0;
    bool Identical = false;
    std::int64_t RowsChanged = 0;    // a key on both sides whose values differ
    std::int64_t ValuesChanged = 0;  // the values that differ in those rows
    std::int64_t RowsMissing = 0;    // in the source, not in the target
    std::int64_t RowsExtra = 0;      // in the target, not in the source
    // A server gave the keys in an order the merge does not share (a
    // collation, a control character): the rows were compared as unordered
    // rows instead.
    bool Unordered = false;
    // The key of the first difference, "ID=5" ("A=1, B=x" for a compound
    // key; a keyless table's row values). Empty when the table is identical.
    std::string FirstDifference;
    // The first ten differences in key order: "ID=5: NAME, PRICE" (the
    // columns whose values differ), "ID=9: missing in the target",
    // "ID=12: extra in the target".
    std::vector<std::string> Differences;

    // Back to no findings, the names and the filter kept.
    void ClearFindings() {
        TKOVIBDataPumpTableCheck fresh;
        fresh.SourceTable = std::move(SourceTable);
        fresh.TargetTable = std::move(TargetTable);
        fresh.SourceFilter = std::move(SourceFilter);
        *this = std::move(fresh);
    }
};

// The most rows of one table that ReplacedRows() names.
inline constexpr std::size_t kReplacedRowsNamed = 100;

}  // namespace pump
