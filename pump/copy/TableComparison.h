#pragma once
// One table's rows compared between the two databases, value by value, by
// the rules of RowCompare.h: Verify's check of a table, and the run's count
// of the values a lossy column changed. Each side is read once. With a key
// (the target's primary key, else a unique key of NOT NULL columns) both
// sides come in key order and are merged row by row on the client, which
// keeps one row of each side in memory. A table with neither, or whose key
// one of the servers orders otherwise than the merge (a collation, a control
// character below the blank), is compared as a multiset: every row of both
// sides is held in memory in a canonical form, sorted on the client and
// merged.
//
// Values are read as each side holds them, never cast into the other's
// type first: a cast would hide what the copy's own conversion changed.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CopyTypes.h"

namespace pump {

class TTableCopy;

// How a difference names a row found on one side only: "ID=9: missing in the target".
inline constexpr std::string_view kMissingInTheTarget = "missing in the target";
inline constexpr std::string_view kExtraInTheTarget = "extra in the target";

// The columns a comparison reads, as the copy maps them.
struct TCompareColumns {
    std::vector<std::string> Names;                       // the source's
    std::vector<std::string> SourceValues, TargetValues;  // expressions
    std::vector<bool> TrimBlanks;                         // a CHAR on either side
    std::vector<std::size_t> Key;                         // positions in Names; empty: none usable
};

// The columns `copy` writes (PairColumns has run). With `only`, just those
// of its source names and the key's.
TCompareColumns CompareColumns(const TTableCopy& copy,
                               const std::vector<std::string>* only = nullptr);

// Compares the rows of the copy's table on its two connections, in their
// current transactions (the source's rows through the copy's filter), and
// fills `check`'s counts and differences.
void CompareTable(const TTableCopy& copy, TCompareColumns columns, TKOVIBDataPumpTableCheck& check,
                  const std::function<void()>& throwIfStopped);

}  // namespace pump
