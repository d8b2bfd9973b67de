// Tables outside a run that emptying its tables would change: deleting a
// row fires the ON DELETE rules of keys in other tables, even with user
// triggers switched off.
#include <algorithm>

#include "CatalogueRead.h"
#include "KOVIBDataPump.h"
#include "Statements.h"
#include "ib/Database.h"
#include "ib/Identifier.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"

namespace pump {

ib::TStringList TKOVIBDataPump::CascadedTables(const ib::TStringList& TargetNames) {
    ib::TStringList result;
    if (!options_.Contains(dpEmptyTargetTables)) return result;
    TCatalogueRead read(target());
    const int dialect = read.Database().SQLDialect();
    ib::TIBSQL& children = read.Prepare(sql::kCascadingChildren);
    auto chosen = [&](const std::string& table) {
        return std::find(TargetNames.begin(), TargetNames.end(), table) != TargetNames.end();
    };
    // A table with no row loses none and passes no deletion on. A name the
    // dialect cannot write is not probed: it counts as having rows.
    auto hasRows = [&](const std::string& table) {
        if (dialect < 3 && !ib::IsPlainIdentifier(table)) return true;
        ib::TIBSQL& probe = read.Prepare(sql::AnyRow(table, dialect));
        bool any = false;
        ForEachRow(probe, [&](ib::TIBSQL&) {
            any = true;
            return false;
        });
        return any;
    };

    // Breadth first from the chosen tables; a table whose rows change may pass
    // the change on through its own keys.
    std::vector<std::string> pending(TargetNames.begin(), TargetNames.end());
    std::vector<std::string> seen = pending;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        for (const std::string& child : CatalogueNames(children, "TABLENAME", pending[i])) {
            if (std::find(seen.begin(), seen.end(), child) != seen.end()) continue;
            seen.push_back(child);
            if (chosen(child) || !hasRows(child)) continue;
            result.Add(child);
            pending.push_back(child);
        }
    }
    return result;
}

void TKOVIBDataPump::RequireNoCascadedTables(const ib::TStringList& TargetNames) {
    const ib::TStringList cascaded = CascadedTables(TargetNames);
    if (cascaded.Empty()) return;
    throw ECheckError(
        "Emptying the chosen tables would also delete or change rows of target tables that are not "
        "chosen, "
        "through their ON DELETE CASCADE, SET NULL or SET DEFAULT keys: " +
        cascaded.CommaText() + ". Choose them too, or do not empty the target tables");
}

}  // namespace pump
