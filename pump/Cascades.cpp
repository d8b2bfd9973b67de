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
}  // namespace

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
        return findsARow(read, sql::AnyRow(table, dialect));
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

std::string ReferringText(const ib::TStringList& referring) {
    std::string text;
    for (const std::string& entry : referring) text += (text.empty() ? "" : "; ") + entry;
    return text;
}

ib::TStringList TKOVIBDataPump::ReferringTables(const ib::TStringList& TargetNames) {
    ib::TStringList result;
    if (!options_.Contains(dpEmptyTargetTables)) return result;
    TCatalogueRead read(target());
    const int dialect = read.Database().SQLDialect();
    ib::TIBSQL& children = read.Prepare(sql::kRestrictingChildren);
    for (const std::string& parent : TargetNames) {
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
            if (std::find(TargetNames.begin(), TargetNames.end(), child) != TargetNames.end())
                continue;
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
