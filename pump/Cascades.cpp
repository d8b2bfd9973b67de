// Tables outside a run that emptying its tables would change: deleting a
// row fires the ON DELETE rules of keys in other tables, even with user
// triggers switched off.
#include <algorithm>

#include "KOVIBDataPump.h"
#include "ib/Database.h"
#include "ib/Identifier.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/sql/CatalogueRead.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {
// Whether the query `text` (a SELECT FIRST 1) finds a row.
bool findsARow(TCatalogueRead& read, const std::string& text) {
    bool any = false;
    ForEachRow(read.Prepare(text), [&](ib::TIBSQL&) {
        any = true;
        return false;
    });
    return any;
}

bool holds(const ib::TStringList& tables, const std::string& table) {
    return std::find(tables.begin(), tables.end(), table) != tables.end();
}
}  // namespace

TKOVIBDataPump::TRunTables TKOVIBDataPump::runTables(const ib::TStringList& TargetNames) const {
    TRunTables tables;
    // A table an earlier run completed stays as it is, rows and all: it is
    // not emptied. Its keys to the tables emptied again are set aside for
    // the run (setAsidePlan), so its rows count as the run's; a single
    // transaction sets nothing aside, so there they are rows outside it.
    const bool aligned = TargetNames.Count() == tableNames_.Count();
    for (int k = 0; k < TargetNames.Count(); ++k) {
        const bool kept = aligned && completeTables_.IndexOf(tableNames_[k]) >= 0;
        if (!kept) tables.Emptied.Add(TargetNames[k]);
        if (!kept || !options_.Contains(dpSingleTransaction)) tables.Run.Add(TargetNames[k]);
    }
    return tables;
}

ib::TStringList TKOVIBDataPump::CascadedTables(const ib::TStringList& TargetNames) {
    ib::TStringList result;
    if (!options_.Contains(dpEmptyTargetTables)) return result;
    const TRunTables tables = runTables(TargetNames);
    TCatalogueRead read(target());
    const int dialect = read.Database().SQLDialect();
    ib::TIBSQL& children = read.Prepare(sql::kCascadingChildren);
    auto chosen = [&](const std::string& table) { return holds(tables.Run, table); };
    // A table with no row loses none and passes no deletion on. A name the
    // dialect cannot write is not probed: it counts as having rows.
    auto hasRows = [&](const std::string& table) {
        if (dialect < 3 && !ib::IsPlainIdentifier(table)) return true;
        return findsARow(read, sql::AnyRow(table, dialect));
    };

    // Breadth first from the emptied tables; a table whose rows change may
    // pass the change on through its own keys.
    std::vector<std::string> pending(tables.Emptied.begin(), tables.Emptied.end());
    std::vector<std::string> seen(tables.Run.begin(), tables.Run.end());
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

std::string ReferringText(const ib::TStringList& referring) {
    std::string text;
    for (const std::string& entry : referring) text += (text.empty() ? "" : "; ") + entry;
    return text;
}

ib::TStringList TKOVIBDataPump::ReferringTables(const ib::TStringList& TargetNames) {
    ib::TStringList result;
    if (!options_.Contains(dpEmptyTargetTables)) return result;
    const TRunTables tables = runTables(TargetNames);
    TCatalogueRead read(target());
    const int dialect = read.Database().SQLDialect();
    ib::TIBSQL& children = read.Prepare(sql::kRestrictingChildren);
    for (const std::string& parent : tables.Emptied) {
        struct TKey {
            std::string Child, Name, Index;
        };
        std::vector<TKey> keys;
        children.ParamByName("TABLENAME").SetAsString(parent);
        ForEachRow(children, [&](ib::TIBSQL& row) {
            keys.push_back({row.Fields(0).AsTrimString(), row.Fields(1).AsTrimString(),
                            row.Fields(2).AsTrimString()});
            return true;
        });
        for (const auto& [child, key, index] : keys) {
            if (holds(tables.Run, child)) continue;
            // Only a row whose key columns all hold a value refers; a name
            // the dialect cannot write is not probed and counts as referring.
            const std::vector<std::string> columns = GetIndexFields(read.Database(), index);
            bool any = dialect < 3 && !ib::IsPlainIdentifier(child);
            for (const std::string& column : columns)
                any = any || (dialect < 3 && !ib::IsPlainIdentifier(column));
            any = any || findsARow(read, sql::AnyReferringRow(child, columns, dialect));
            if (any) result.Add(child + " (" + key + " refers to " + parent + ")");
        }
    }
    return result;
}

void TKOVIBDataPump::RequireNoReferringRows(const ib::TStringList& TargetNames) {
    const ib::TStringList referring = ReferringTables(TargetNames);
    if (referring.Empty()) return;
    throw ECheckError(
        "Emptying the chosen tables would delete rows that rows of target tables that are not "
        "chosen refer to, which their foreign keys forbid: " +
        ReferringText(referring) +
        ". Choose those tables too, empty them first, or do not empty the "
        "target tables");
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
