// Names that a database below dialect 3 cannot take, found before a run
// changes anything: there double quotes delimit strings, so a name that
// needs quotes would fail in the middle of a run.
#include <vector>

#include "CatalogueRead.h"
#include "KOVIBDataPump.h"
#include "Statements.h"

namespace pump {

namespace {

std::vector<std::string> asVector(const ib::TStringList& list) {
    return {list.begin(), list.end()};
}

// Builds a statement the run would send; a name the dialect cannot write
// raises, and the error says what the name belongs to.
template <class Build>
void requireStatement(const std::string& what, Build&& build) {
    try {
        build();
    } catch (const ib::EIBClientError& e) {
        throw ECheckError(what + ": " + e.Message);
    }
}

// The target columns of `table` that the copy writes: those the source table
// has too (letter case aside), without the computed ones.
std::vector<std::string> copiedColumns(ib::TIBSQL& sourceColumns, ib::TIBSQL& targetColumns,
                                       ib::TIBSQL& readOnly, const std::string& sourceTable,
                                       const std::string& targetTable) {
    const ib::TStringList fromSource =
        TCatalogueRead::Names(sourceColumns, "TABLENAME", sourceTable);
    const ib::TStringList computed = TCatalogueRead::Names(readOnly, "TABLENAME", targetTable);
    std::vector<std::string> columns;
    for (const std::string& column : TCatalogueRead::Names(targetColumns, "TABLENAME", targetTable))
        if (fromSource.IndexOf(column) >= 0 && computed.IndexOf(column) < 0)
            columns.push_back(column);
    return columns;
}

}  // namespace

void TKOVIBDataPump::RequireDialectNames(const ib::TStringList& SourceNames,
                                         const ib::TStringList& TargetNames) {
    const int sourceDialect = source().SQLDialect();
    const int targetDialect = target().SQLDialect();
    if (sourceDialect < 3)
        for (const std::string& table : SourceNames)
            requireStatement("Source table " + table,
                             [&] { sql::SelectAll(table, sourceDialect); });
    if (targetDialect >= 3) return;

    TCatalogueRead sourceRead(source()), targetRead(target());
    ib::TIBSQL& sourceColumns = sourceRead.Prepare(sql::kColumns);
    ib::TIBSQL& targetColumns = targetRead.Prepare(sql::kColumns);
    ib::TIBSQL& readOnly = targetRead.Prepare(sql::kReadOnlyColumns);
    for (int i = 0; i < TargetNames.Count() && i < SourceNames.Count(); ++i) {
        const std::string& table = TargetNames[i];
        requireStatement("Target table " + table, [&] { sql::DeleteFrom(table, targetDialect); });
        const auto columns =
            copiedColumns(sourceColumns, targetColumns, readOnly, SourceNames[i], table);
        requireStatement("A column of target table " + table,
                         [&] { sql::InsertInto(table, columns, targetDialect); });
    }

    if (options_.Contains(dpDisableTriggers)) {
        ib::TIBSQL& triggers = targetRead.Prepare(sql::kUserTriggers);
        ib::TIBSQL& inactive = targetRead.Prepare(sql::kTriggerInactive);
        ForEachRow(triggers, [&](ib::TIBSQL& row) {
            const std::string name = CleanName(row.Fields(0).AsTrimString());
            inactive.ParamByName("TRIGGERNAME").SetAsString(name);
            bool active = false;
            ForEachRow(inactive, [&](ib::TIBSQL& flag) {
                active = flag.Fields(0).IsNull() || flag.Fields(0).AsInteger() == 0;
                return false;
            });
            if (active)
                requireStatement("Target trigger " + name,
                                 [&] { sql::AlterTrigger(name, false, targetDialect); });
            return true;
        });
    }

    if (options_.Contains(dpResolveCircularDependencies)) {
        ib::TIBSQL& keys = targetRead.Prepare(sql::kCircularConstraints);
        ib::TIBSQL& indexFields = targetRead.Prepare(sql::kIndexFields);
        ForEachRow(keys, [&](ib::TIBSQL& row) {
            const std::string table =
                CleanName(row.FieldByName("SOURCE_TABLE_NAME").AsTrimString());
            const std::string constraint =
                CleanName(row.FieldByName("SOURCE_TABLE_CONSTRAINT_NAME").AsTrimString());
            const std::string referenced =
                CleanName(row.FieldByName("FOREIGN_TABLE_NAME").AsTrimString());
            const auto columns = asVector(
                TCatalogueRead::Names(indexFields, "INDEXNAME",
                                      row.FieldByName("SOURCE_TABLE_INDEX_NAME").AsTrimString()));
            const auto referencedColumns = asVector(
                TCatalogueRead::Names(indexFields, "INDEXNAME",
                                      row.FieldByName("FOREIGN_TABLE_INDEX_NAME").AsTrimString()));
            requireStatement("Target foreign key " + constraint + " of table " + table, [&] {
                sql::DropConstraint(table, constraint, targetDialect);
                sql::AddForeignKey(table, constraint, columns, referenced, referencedColumns, {},
                                   {}, targetDialect);
            });
            return true;
        });
    }
}

}  // namespace pump
