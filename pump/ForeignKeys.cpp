/*
 * Turns catalogue rows into foreign key descriptions, each with the SQL text to drop and re-create
 * the key; nothing is executed against the constraints here. One outer query lists the keys, and
 * two lookups run for each accepted row. The re-create text is built from the same pending change
 * that describes a dropped key, so both rest on one set of fields.
 */
#include "ForeignKeys.h"

#include "ib/Database.h"
#include "ib/SQL.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

// The two statements are not carried over: the restore text is derived from these fields, so one
// omitted here is lost to it.
TPendingChange KeyChange(const TKOVIBDataPumpPlan::TForeignKey& key) {
    TPendingChange change;
    change.Kind = TPendingChange::TKind::KeyDropped;
    change.Table = key.Table;
    change.Object = key.Constraint;
    change.Columns = key.Columns;
    change.ReferencedTable = key.ReferencedTable;
    change.ReferencedColumns = key.ReferencedColumns;
    change.UpdateRule = key.UpdateRule;
    change.DeleteRule = key.DeleteRule;
    change.IndexName = key.IndexName;
    change.Descending = key.Descending;
    return change;
}

std::vector<TKOVIBDataPumpPlan::TForeignKey> ReadForeignKeys(
    ib::TIBDatabase& db, const char* queryText,
    const std::function<std::vector<std::string>(const std::string&)>& indexColumns,
    const std::function<bool(const std::string& table, const std::string& referenced)>& wanted) {
    // Separate query objects, since the lookups run while the outer query is still being walked.
    ib::TIBSQL query(&db), rules(&db), indexType(&db);
    query.SQL.SetText(queryText);
    query.Prepare();
    rules.SQL.SetText(sql::kReferentialRules);
    rules.Prepare();
    indexType.SQL.SetText(sql::kIndexType);
    indexType.Prepare();
    std::vector<TKOVIBDataPumpPlan::TForeignKey> keys;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        TKOVIBDataPumpPlan::TForeignKey key;
        key.Table = row.FieldByName("SOURCE_TABLE_NAME").AsTrimString();
        key.ReferencedTable = row.FieldByName("FOREIGN_TABLE_NAME").AsTrimString();
        // Tested before the lookups, so a rejected key costs none; true moves on to the next row.
        if (!wanted(key.Table, key.ReferencedTable)) return true;
        key.Constraint = row.FieldByName("SOURCE_TABLE_CONSTRAINT_NAME").AsTrimString();
        const std::string index = row.FieldByName("SOURCE_TABLE_INDEX_NAME").AsTrimString();
        key.Columns = indexColumns(index);
        key.ReferencedColumns =
            indexColumns(row.FieldByName("FOREIGN_TABLE_INDEX_NAME").AsTrimString());
        rules.ParamByName("CONSTRAINTNAME").SetAsString(key.Constraint);
        ForEachRow(rules, [&](ib::TIBSQL& r) {
            key.UpdateRule = r.Fields(0).AsTrimString();
            key.DeleteRule = r.Fields(1).AsTrimString();
            return false;
        });
        indexType.ParamByName("INDEXNAME").SetAsString(index);
        ForEachRow(indexType, [&](ib::TIBSQL& r) {
            // Null or 0 means ascending; only 1 means descending.
            key.Descending = !r.Fields(0).IsNull() && r.Fields(0).AsInteger() == 1;
            return false;
        });
        key.IndexName = index;
        key.DropStatement = sql::DropConstraint(key.Table, key.Constraint, db.SQLDialect());
        // Must follow every assignment above, as KeyChange copies the fields as they stand now.
        key.CreateStatement = RestoreStatement(KeyChange(key), db.SQLDialect());
        keys.push_back(std::move(key));
        return true;
    });
    return keys;
}

}  // namespace pump
