#include "PendingChange.h"

#include "pump/sql/Statements.h"

namespace pump {

using Kind = TPendingChange::TKind;

std::string RestoreStatement(const TPendingChange& change, int dialect) {
    switch (change.Kind) {
        case Kind::TriggerOff:
            return sql::AlterTrigger(change.Object, true, dialect);
        case Kind::KeyDropped:
            return sql::AddForeignKey({change.Table, change.Object, change.Columns,
                                       change.ReferencedTable, change.ReferencedColumns,
                                       change.UpdateRule, change.DeleteRule, change.IndexName,
                                       change.Descending, dialect});
        case Kind::CheckDropped:
            break;
    }
    return sql::AddCheck(change.Table, change.Object, change.CheckSource, dialect);
}

std::string Describe(const TPendingChange& change) {
    switch (change.Kind) {
        case Kind::TriggerOff:
            return "switch trigger " + change.Object + " back on";
        case Kind::KeyDropped:
            return "re-create foreign key " + change.Object + " on " + change.Table;
        case Kind::CheckDropped:
            break;
    }
    return "re-create check constraint " + change.Object + " on " + change.Table;
}

}  // namespace pump
