// Names that a database below dialect 3 cannot take, found before a run
// changes anything: there double quotes delimit strings, so a name that
// needs quotes would fail in the middle of a run.
#include <vector>

#include "KOVIBDataPump.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/sql/CatalogueRead.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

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
    const ib::TStringList fromSource = CatalogueNames(sourceColumns, "TABLENAME", sourceTable);
    const ib::TStringList computed = CatalogueNames(readOnly, "TABLENAME", targetTable);
    std::vector<std::string> columns;
    for (const std::string& column : CatalogueNames(targetColumns, "TABLENAME", targetTable))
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

    // The schema statements, built as the run builds them: a name they
    // cannot write raises.
    if (options_.Contains(dpDisableTriggers))
        for (const std::string& name : activeUserTriggers())
            requireStatement("Target trigger " + name,
                             [&] { sql::AlterTrigger(name, false, targetDialect); });
    if (options_.Contains(dpResolveCircularDependencies))
        requireStatement("A foreign key of the target", [&] { keysToDrop(TargetNames); });
    if (options_.Contains(dpDeferChecks))
        requireStatement("A CHECK constraint of the target", [&] { checksToDefer(TargetNames); });
}

}  // namespace pump
