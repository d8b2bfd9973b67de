/*
 * Works out from a change's facts alone whether they fit its kind, which statement reverses it and
 * how to say so in words. RestoreStatement and Describe do not call WhyNotOurs, so facts read back
 * from a record have to pass it first. In each function the dropped check is handled after the
 * switch, so a new kind without a case of its own would be treated as a check.
 */
#include "PendingChange.h"

#include "pump/sql/CheckClause.h"
#include "pump/sql/Statements.h"

namespace pump {

using Kind = TPendingChange::TKind;

std::string WhyNotOurs(const TPendingChange& change) {
    if (change.Object.empty()) return "it names no object";
    // True as soon as one foreign key fact is set, so the other kinds can refuse them all with one
    // test: a trigger's row with only IndexName filled is refused.
    const bool keyFields = !change.Columns.empty() || !change.ReferencedTable.empty() ||
                           !change.ReferencedColumns.empty() || !change.UpdateRule.empty() ||
                           !change.DeleteRule.empty() || !change.IndexName.empty() ||
                           change.Descending;
    switch (change.Kind) {
        case Kind::TriggerOff:
            if (!change.Table.empty() || keyFields || !change.CheckSource.empty())
                return "a trigger's row carries a table, a key or a check";
            return {};
        case Kind::ForcedWritesOff:
            if (change.Object != kForcedWrites || !change.Table.empty() || keyFields ||
                !change.CheckSource.empty())
                return "a forced writes row names something else";
            return {};
        case Kind::IndexOff:
            if (change.Table.empty() || keyFields || !change.CheckSource.empty())
                return "an index's row names no table or carries a key or a check";
            return {};
        case Kind::KeyDropped:
            // Columns pair up by position, so two columns against one referenced column are
            // refused. As Columns is not empty here, equal sizes also rule out an empty
            // ReferencedColumns.
            if (change.Table.empty() || change.Columns.empty() || change.ReferencedTable.empty() ||
                change.ReferencedColumns.size() != change.Columns.size())
                return "its key's tables or columns are missing or do not pair up";
            if (!sql::IsReferentialRule(change.UpdateRule) ||
                !sql::IsReferentialRule(change.DeleteRule))
                return "its referential action is none the catalogue knows";
            if (!change.CheckSource.empty()) return "a key's row carries a check";
            return {};
        case Kind::CheckDropped:
            break;
    }
    if (change.Table.empty() || keyFields) return "a check's row names no table or carries a key";
    // The source goes into the ADD CONSTRAINT statement as text, not as a name, so anything beyond
    // one clause would become part of that statement.
    if (!sql::IsOneCheckClause(change.CheckSource))
        return "its check source is not one CHECK clause";
    return {};
}

std::string RestoreStatement(const TPendingChange& change, int dialect) {
    switch (change.Kind) {
        case Kind::TriggerOff:
            return sql::AlterTrigger(change.Object, true, dialect);
        case Kind::IndexOff:
            return sql::AlterIndex(change.Object, true, dialect);
        case Kind::ForcedWritesOff:
            return "forced writes on, through the services API";
        case Kind::KeyDropped:
            // The facts are passed by position, and neighbours such as UpdateRule, DeleteRule and
            // IndexName share a type: a swapped pair would still compile.
            return sql::AddForeignKey({change.Table, change.Object, change.Columns,
                                       change.ReferencedTable, change.ReferencedColumns,
                                       change.UpdateRule, change.DeleteRule, change.IndexName,
                                       change.Descending, dialect});
        case Kind::CheckDropped:
            break;
    }
    return sql::AddCheck(change.Table, change.Object, change.CheckSource, dialect);
}

// Names go in as they are stored, without quoting, so the result is for messages and not for
// running.
std::string Describe(const TPendingChange& change) {
    switch (change.Kind) {
        case Kind::TriggerOff:
            return "switch trigger " + change.Object + " back on";
        case Kind::IndexOff:
            return "rebuild index " + change.Object + " on " + change.Table;
        case Kind::ForcedWritesOff:
            return "switch the target's forced writes back on";
        case Kind::KeyDropped:
            return "re-create foreign key " + change.Object + " on " + change.Table;
        case Kind::CheckDropped:
            break;
    }
    return "re-create check constraint " + change.Object + " on " + change.Table;
}

}  // namespace pump
