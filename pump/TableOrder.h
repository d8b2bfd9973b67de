#pragma once
// The copy order of a run's tables, parents first, worked out over plain
// lists: what a table's parents are comes from the caller, so the order can
// be tried without a database.

#include <functional>
#include <string>
#include <vector>

#include "ib/Exception.h"
#include "ib/StringList.h"

namespace pump {

// The chosen tables cannot be ordered: a foreign-key cycle, or a table listed
// twice.
class EDependencyError : public ib::Exception {
public:
    using ib::Exception::Exception;
};

// The tables a table's foreign keys refer to (chosen or not, the table
// itself left out), by name.
using ParentsOf = std::function<ib::TStringList(const std::string& table)>;

// Raises EDependencyError naming the first table that `tables` lists again
// (letter case aside).
void RequireDistinctTables(const ib::TStringList& tables);

// The positions of `tables` in copy order: every table after its chosen
// parents, otherwise in the given order. Raises EDependencyError when a
// cycle holds tables back, naming them (CycleReport) by `names`, which
// pairs up with `tables` entry by entry.
std::vector<int> OrderTables(const ib::TStringList& tables, const ParentsOf& parentsOf,
                             const ib::TStringList& names);
inline std::vector<int> OrderTables(const ib::TStringList& tables, const ParentsOf& parentsOf) {
    return OrderTables(tables, parentsOf, tables);
}

// The positions, in the given order, of the tables not `placed` that a
// cycle holds back: those on a cycle among the unplaced chosen tables, and
// those that form a two-table cycle with an unplaced parent (chosen or not).
// Never empty when some table is unplaced and every unplaced one waits for
// an unplaced chosen parent.
std::vector<int> CycleReport(const ib::TStringList& tables, const std::vector<bool>& placed,
                             const ParentsOf& parentsOf);

}  // namespace pump
