/*
 * Works out the order in which tables can be copied so that parents come before children, and
 * explains why when no such order exists. OrderTables makes repeated passes over the list and
 * marks what it has placed; once a pass places nothing, it hands those marks to CycleReport, which
 * picks the tables to name in the error. Both ask the caller's parentsOf for links and work with
 * positions in the list, so a table must appear in it only once, which RequireDistinctTables
 * checks.
 */
#include "TableOrder.h"

#include <algorithm>
#include <cstddef>

#include "Cycles.h"

namespace pump {

namespace {
std::size_t at(int i) {
    return static_cast<std::size_t>(i);
}
}  // namespace

void RequireDistinctTables(const ib::TStringList& tables) {
    for (int i = 0; i < tables.Count(); ++i)
        for (int j = 0; j < i; ++j)
            if (ib::SameText(tables[i], tables[j]))
                throw EDependencyError("Table " + tables[i] + " is listed more than once");
}

std::vector<int> OrderTables(const ib::TStringList& tables, const ParentsOf& parentsOf,
                             const ib::TStringList& names) {
    // Each pass places, in the given order, every table whose chosen parents
    // are placed; a pass that places nothing means a cycle.
    const int count = tables.Count();
    std::vector<bool> placed(at(count), false);
    std::vector<int> order;
    while (static_cast<int>(order.size()) < count) {
        bool placedAny = false;
        // A table placed in this pass already frees those after it. Given ORDERS, CUSTOMERS,
        // ITEMS, where ORDERS needs CUSTOMERS and ITEMS needs ORDERS, the first pass places
        // CUSTOMERS only, the second ORDERS and then ITEMS: the result is 1, 0, 2.
        for (int i = 0; i < count; ++i) {
            if (placed[at(i)]) continue;
            const ib::TStringList parents = parentsOf(tables[i]);
            const bool blocked =
                std::any_of(parents.begin(), parents.end(), [&](const std::string& parent) {
                    const int j = tables.IndexOf(parent);
                    // A parent outside the list gives -1 and does not block, since this run will
                    // never place it.
                    return j >= 0 && !placed[at(j)];
                });
            if (blocked) continue;
            placed[at(i)] = true;
            order.push_back(i);
            placedAny = true;
        }
        if (!placedAny) {
            ib::TStringList held;
            for (int i : CycleReport(tables, placed, parentsOf)) held.Add(names[i]);
            throw EDependencyError("Circular dependency detected between the following tables:\r" +
                                   held.CommaText());
        }
    }
    return order;
}

std::vector<int> CycleReport(const ib::TStringList& tables, const std::vector<bool>& placed,
                             const ParentsOf& parentsOf) {
    const int count = tables.Count();
    auto isPlaced = [&](const std::string& table) {
        const int j = tables.IndexOf(table);
        return j >= 0 && placed[at(j)];
    };
    std::vector<bool> named(at(count), false);
    std::vector<std::vector<int>> waitsFor(at(count));
    for (int i = 0; i < count; ++i) {
        if (placed[at(i)]) continue;
        const std::string& table = tables[i];
        for (const std::string& parent : parentsOf(table)) {
            const int j = tables.IndexOf(parent);
            // The same links that blocked the table in the ordering's passes.
            if (j >= 0 && !placed[at(j)]) waitsFor[at(i)].push_back(j);
            // A parent that is not in the list counts as unplaced, so a two-table cycle through it
            // is still found here although waitsFor cannot hold it.
            if (isPlaced(parent)) continue;
            const ib::TStringList grandParents = parentsOf(parent);
            if (std::find(grandParents.begin(), grandParents.end(), table) != grandParents.end())
                named[at(i)] = true;
        }
    }
    const std::vector<bool> onCycle = OnCycle(waitsFor);
    std::vector<int> result;
    // A table that merely waits behind a cycle is left out: if A and B refer to each other and C
    // refers to A, only A and B are reported.
    for (int i = 0; i < count; ++i)
        if (named[at(i)] || onCycle[at(i)]) result.push_back(i);
    return result;
}

}  // namespace pump
