#include "Statements.h"

#include "ib/Identifier.h"

namespace pump::sql {

using ib::QuoteIdentifier;

std::string SelectAll(std::string_view table, int dialect) {
    return "SELECT * FROM " + QuoteIdentifier(table, dialect);
}

std::string WhereClause(std::string_view filter) { return " WHERE (" + std::string(filter) + ")"; }

std::string DeleteFrom(std::string_view table, int dialect) {
    return "DELETE FROM " + QuoteIdentifier(table, dialect);
}

std::string InsertInto(std::string_view table, const std::vector<std::string>& columns,
                       int dialect) {
    std::string names, params;
    for (const auto& column : columns) {
        if (!names.empty()) names += ", ";
        if (!params.empty()) params += ", ";
        std::string quoted = QuoteIdentifier(column, dialect);
        names += quoted;
        params += ":" + quoted;
    }
    return "INSERT INTO " + QuoteIdentifier(table, dialect) + " (" + names + ") " + " VALUES (" +
           params + ")";
}

const char* const kReadOnlyColumns =
    "SELECT RF.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS RF "
    "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
    "WHERE RF.RDB$RELATION_NAME = :TABLENAME AND F.RDB$COMPUTED_BLR IS NOT NULL";

// The catalogue texts below are sent exactly as they stand, blanks included.
const char* const kParentTables =
    "SELECT DISTINCT     RELC2.RDB$RELATION_NAME   FROM RDB$RELATION_CONSTRAINTS RELC1     "
    "INNER JOIN RDB$REF_CONSTRAINTS REFC ON       (REFC.RDB$CONSTRAINT_NAME = "
    "RELC1.RDB$CONSTRAINT_NAME)     INNER JOIN RDB$RELATION_CONSTRAINTS RELC2 ON       "
    "(RELC2.RDB$CONSTRAINT_NAME = REFC.RDB$CONST_NAME_UQ)   WHERE     "
    "(RELC1.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY') AND     (RELC1.RDB$RELATION_NAME = "
    ":TABLENAME) AND     (RELC2.RDB$RELATION_NAME <> :TABLENAME)";

const char* const kUserTriggers =
    "SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS   WHERE (RDB$TRIGGER_NAME NOT STARTING WITH "
    "'RDB$') AND         (RDB$TRIGGER_NAME NOT STARTING WITH 'CHECK_')";

const char* const kTriggerInactive =
    "SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = :TRIGGERNAME";

const char* const kCircularConstraints =
    "SELECT DISTINCT RELC2.RDB$RELATION_NAME SOURCE_TABLE_NAME, RELC3.RDB$CONSTRAINT_NAME "
    "SOURCE_TABLE_CONSTRAINT_NAME, RELC3.RDB$INDEX_NAME SOURCE_TABLE_INDEX_NAME, "
    "RELC4.RDB$RELATION_NAME FOREIGN_TABLE_NAME, RELC4.RDB$INDEX_NAME "
    "FOREIGN_TABLE_INDEX_NAME FROM RDB$RELATION_CONSTRAINTS RELC1 INNER JOIN "
    "RDB$REF_CONSTRAINTS REFC1 ON (REFC1.RDB$CONSTRAINT_NAME = RELC1.RDB$CONSTRAINT_NAME) "
    "INNER JOIN RDB$RELATION_CONSTRAINTS RELC2 ON (RELC2.RDB$CONSTRAINT_NAME = "
    "REFC1.RDB$CONST_NAME_UQ) INNER JOIN RDB$RELATION_CONSTRAINTS RELC3 ON "
    "(RELC3.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY') AND (RELC3.RDB$RELATION_NAME = "
    "RELC2.RDB$RELATION_NAME) INNER JOIN RDB$REF_CONSTRAINTS REFC2 ON "
    "(REFC2.RDB$CONSTRAINT_NAME = RELC3.RDB$CONSTRAINT_NAME) INNER JOIN "
    "RDB$RELATION_CONSTRAINTS RELC4 ON (RELC4.RDB$CONSTRAINT_NAME = REFC2.RDB$CONST_NAME_UQ) "
    "AND (RELC4.RDB$RELATION_NAME = RELC1.RDB$RELATION_NAME) WHERE "
    "(RELC1.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY') AND (RELC2.RDB$RELATION_NAME <> "
    "RELC1.RDB$RELATION_NAME);";

const char* const kIndexFields =
    "SELECT RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS WHERE RDB$INDEX_NAME = :INDEXNAME "
    "ORDER BY RDB$FIELD_POSITION";

const char* const kReferentialRules =
    "SELECT RDB$UPDATE_RULE, RDB$DELETE_RULE FROM RDB$REF_CONSTRAINTS "
    "WHERE RDB$CONSTRAINT_NAME = :CONSTRAINTNAME";

std::string AlterTrigger(std::string_view trigger, bool active, int dialect) {
    return "ALTER TRIGGER " + QuoteIdentifier(trigger, dialect) + " " +
           (active ? "ACTIVE" : "INACTIVE");
}

std::string DropConstraint(std::string_view table, std::string_view constraint, int dialect) {
    return "ALTER TABLE " + QuoteIdentifier(table, dialect) + " DROP CONSTRAINT " +
           QuoteIdentifier(constraint, dialect) + ";";
}

namespace {
std::string columnList(const std::vector<std::string>& columns, int dialect) {
    std::string list;
    for (const auto& column : columns) {
        if (!list.empty()) list += ",";
        list += QuoteIdentifier(column, dialect);
    }
    return list;
}

std::string ruleClause(std::string_view action, std::string_view rule) {
    if (rule.empty() || rule == "RESTRICT") return {};
    return " ON " + std::string(action) + " " + std::string(rule);
}
}  // namespace

std::string AddForeignKey(std::string_view table, std::string_view constraint,
                          const std::vector<std::string>& columns, std::string_view referencedTable,
                          const std::vector<std::string>& referencedColumns,
                          std::string_view updateRule, std::string_view deleteRule, int dialect) {
    return "ALTER TABLE " + QuoteIdentifier(table, dialect) + " ADD CONSTRAINT " +
           QuoteIdentifier(constraint, dialect) + " FOREIGN KEY (" + columnList(columns, dialect) +
           ") REFERENCES " + QuoteIdentifier(referencedTable, dialect) + " (" +
           columnList(referencedColumns, dialect) + ")" + ruleClause("UPDATE", updateRule) +
           ruleClause("DELETE", deleteRule) + ";";
}

const char* const kCascadingChildren =
    "SELECT DISTINCT C.RDB$RELATION_NAME FROM RDB$RELATION_CONSTRAINTS P "
    "JOIN RDB$REF_CONSTRAINTS R ON R.RDB$CONST_NAME_UQ = P.RDB$CONSTRAINT_NAME "
    "JOIN RDB$RELATION_CONSTRAINTS C ON C.RDB$CONSTRAINT_NAME = R.RDB$CONSTRAINT_NAME "
    "WHERE P.RDB$RELATION_NAME = :TABLENAME AND C.RDB$RELATION_NAME <> :TABLENAME "
    "AND R.RDB$DELETE_RULE IN ('CASCADE', 'SET NULL', 'SET DEFAULT')";

const char* const kColumns =
    "SELECT RDB$FIELD_NAME FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :TABLENAME";

std::string AnyRow(std::string_view table, int dialect) {
    return "SELECT FIRST 1 1 FROM " + QuoteIdentifier(table, dialect);
}

}  // namespace pump::sql
