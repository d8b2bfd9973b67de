#include "SchemaFingerprint.h"

#include <algorithm>

#include "ib/Identifier.h"

namespace zqtest {

namespace {

// The tool's own record of pending schema changes: made once in a target
// and kept, it is no part of the schema a run must leave as it found it.
const std::string kNotTheRecord = "RDB$RELATION_NAME <> 'ZQDATAPUMP$PENDING'";

// The system tables have keys of their own.
const std::string kUserTable =
    "RC.RDB$RELATION_NAME IN (SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "
    "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND " +
    kNotTheRecord + ")";

// The columns of the index named by `index`, in key order, as "A,B".
std::string KeyColumns(const std::string& index) {
    return "(SELECT LIST(F, ',') FROM (SELECT TRIM(S.RDB$FIELD_NAME) F "
           "FROM RDB$INDEX_SEGMENTS S WHERE S.RDB$INDEX_NAME = " +
           index + " ORDER BY S.RDB$FIELD_POSITION))";
}

// A key's line starts with its name, so a test can leave one out.
const std::string kKeys =
    "SELECT TRIM(RC.RDB$CONSTRAINT_NAME) || ' ' || LOWER(TRIM(RC.RDB$CONSTRAINT_TYPE)) || ' ' || "
    "TRIM(RC.RDB$RELATION_NAME) || '(' || " +
    KeyColumns("RC.RDB$INDEX_NAME") +
    " || ')' || "
    "COALESCE(' -> ' || TRIM(UQ.RDB$RELATION_NAME) || '(' || " +
    KeyColumns("UQ.RDB$INDEX_NAME") +
    " || ') ' || TRIM(REF.RDB$UPDATE_RULE) || '/' || TRIM(REF.RDB$DELETE_RULE), '') || "
    "' index ' || TRIM(RC.RDB$INDEX_NAME) || ' type=' || COALESCE(I.RDB$INDEX_TYPE, 0) "
    "FROM RDB$RELATION_CONSTRAINTS RC "
    "JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
    "LEFT JOIN RDB$REF_CONSTRAINTS REF ON REF.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "
    "LEFT JOIN RDB$RELATION_CONSTRAINTS UQ ON UQ.RDB$CONSTRAINT_NAME = REF.RDB$CONST_NAME_UQ "
    "WHERE RC.RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY') AND " +
    kUserTable;

const std::string kChecks =
    "SELECT 'check ' || TRIM(RC.RDB$CONSTRAINT_NAME) || ' on ' || TRIM(RC.RDB$RELATION_NAME) "
    "FROM RDB$RELATION_CONSTRAINTS RC WHERE RC.RDB$CONSTRAINT_TYPE = 'CHECK' AND " +
    kUserTable;

// For a NOT NULL constraint the trigger-name column holds the column's name.
const std::string kNotNulls =
    "SELECT 'not null ' || TRIM(RC.RDB$CONSTRAINT_NAME) || ' on ' || TRIM(RC.RDB$RELATION_NAME) "
    "|| '.' || TRIM(CC.RDB$TRIGGER_NAME) FROM RDB$RELATION_CONSTRAINTS RC "
    "JOIN RDB$CHECK_CONSTRAINTS CC ON CC.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "
    "WHERE RC.RDB$CONSTRAINT_TYPE = 'NOT NULL' AND " +
    kUserTable;

const std::string kTriggers =
    "SELECT TRIM(RDB$TRIGGER_NAME) || ' inactive=' || COALESCE(RDB$TRIGGER_INACTIVE, 0) "
    "FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0";

// Every index of a user table that no key owns (a key's line names its
// index), with what a rebuild could change: its columns or expression,
// uniqueness, order and whether it is active.
const std::string kIndexes =
    "SELECT 'index ' || TRIM(I.RDB$INDEX_NAME) || ' on ' || TRIM(I.RDB$RELATION_NAME) || '(' || "
    "COALESCE(" +
    KeyColumns("I.RDB$INDEX_NAME") +
    ", '') || ')' || COALESCE(' computed ' || CAST(I.RDB$EXPRESSION_SOURCE AS VARCHAR(1000)), "
    "'') || ' unique=' || COALESCE(I.RDB$UNIQUE_FLAG, 0) || ' type=' || "
    "COALESCE(I.RDB$INDEX_TYPE, 0) || ' inactive=' || COALESCE(I.RDB$INDEX_INACTIVE, 0) "
    "FROM RDB$INDICES I WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 AND NOT EXISTS (SELECT 1 FROM "
    "RDB$RELATION_CONSTRAINTS C WHERE C.RDB$INDEX_NAME = I.RDB$INDEX_NAME) AND I." +
    kNotTheRecord;

}  // namespace

std::vector<std::string> SchemaFingerprint(const TestDatabase& db) {
    std::vector<std::string> lines;
    for (const std::string* sql : {&kTriggers, &kKeys, &kIndexes, &kChecks, &kNotNulls}) {
        std::vector<std::string> part = db.rows(*sql);
        lines.insert(lines.end(), part.begin(), part.end());
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> Snapshot(const TestDatabase& db) {
    std::vector<std::string> lines = SchemaFingerprint(db);
    for (const auto& table : db.rows("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                     "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND " +
                                     kNotTheRecord + " ORDER BY 1")) {
        lines.push_back("table " + table);
        for (const auto& row :
             db.rows("SELECT * FROM " + ib::QuoteIdentifier(table) + " ORDER BY 1"))
            lines.push_back(row);
    }
    return lines;
}

}  // namespace zqtest
