/*
 * Builds the SQL text that the pump sends; nothing here touches a database. Catalogue queries are
 * fixed constants, and where they need a name they take it as a parameter such as :TABLENAME. The
 * functions assemble statements from table and column names, which go through QuoteIdentifier,
 * while a filter or a select passed in is used as the caller wrote it. Lists of columns and values
 * are built in the same order, because the engine pairs them by position. InsertBlock and
 * SelectAllWithInlineBlobs belong together: one writes the short blobs that the other reads as
 * plain strings.
 */
#include "Statements.h"

#include "ib/Identifier.h"

namespace pump::sql {

using ib::QuoteIdentifier;

std::string SelectAll(std::string_view table) { return "SELECT * FROM " + QuoteIdentifier(table); }

// The leading blank lets the clause be appended to a statement such as that of SelectAll or
// DeleteFrom. The brackets keep a filter such as A = 1 OR B = 2 together as one condition.
std::string WhereClause(std::string_view filter) { return " WHERE (" + std::string(filter) + ")"; }

std::string DeleteFrom(std::string_view table) { return "DELETE FROM " + QuoteIdentifier(table); }

// Columns A and B give the lists A, B and :A, :B, so each parameter bears the quoted name of its
// column. The column list must not be empty, as the brackets would then be empty too.
std::string InsertInto(std::string_view table, const std::vector<std::string>& columns) {
    std::string names, params;
    for (const auto& column : columns) {
        if (!names.empty()) names += ", ";
        if (!params.empty()) params += ", ";
        std::string quoted = QuoteIdentifier(column);
        names += quoted;
        params += ":" + quoted;
    }
    return "INSERT INTO " + QuoteIdentifier(table) + " (" + names + ") " + " VALUES (" + params + ")";
}

// Finds the computed columns of a table, which the engine does not let an INSERT fill.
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

// Triggers are told apart by name alone. The engine names the triggers behind CHECK constraints
// CHECK_ and a number, so those are left out, and so is any other trigger whose name starts that
// way.
const char* const kUserTriggers =
    "SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS   WHERE (RDB$TRIGGER_NAME NOT STARTING WITH "
    "'RDB$') AND         (RDB$TRIGGER_NAME NOT STARTING WITH 'CHECK_')";

// Gives one row for a trigger that exists and none otherwise; NULL or 0 in it means active.
const char* const kTriggerInactive =
    "SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = :TRIGGERNAME";

// Finds pairs of tables that refer to each other. RELC1 is a key of table X and RELC2 the
// constraint it refers to on table Y; RELC3 is a key of Y, and RELC4 ties it back to X. The row
// describes the key RELC3, and the opposite key turns up when the tables swap roles. DISTINCT is
// needed because two keys from X to Y would list the same key of Y twice. The final condition
// leaves out a table's keys to itself.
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

// The order by position keeps the columns of a key lined up with those it refers to.
const char* const kIndexFields =
    "SELECT RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS WHERE RDB$INDEX_NAME = :INDEXNAME "
    "ORDER BY RDB$FIELD_POSITION";

const char* const kReferentialRules =
    "SELECT RDB$UPDATE_RULE, RDB$DELETE_RULE FROM RDB$REF_CONSTRAINTS "
    "WHERE RDB$CONSTRAINT_NAME = :CONSTRAINTNAME";

std::string AlterTrigger(std::string_view trigger, bool active) {
    return "ALTER TRIGGER " + QuoteIdentifier(trigger) + " " + (active ? "ACTIVE" : "INACTIVE");
}

std::string DropConstraint(std::string_view table, std::string_view constraint) {
    return "ALTER TABLE " + QuoteIdentifier(table) + " DROP CONSTRAINT " + QuoteIdentifier(constraint) + ";";
}

namespace {
std::string columnList(const std::vector<std::string>& columns) {
    std::string list;
    for (const auto& column : columns) {
        if (!list.empty()) list += ",";
        list += QuoteIdentifier(column);
    }
    return list;
}

// A missing rule gives no clause, and neither does RESTRICT, which the catalogue stores when none
// was declared. CASCADE for DELETE gives " ON DELETE CASCADE". The comparison is exact, so the
// rule has to arrive without padding blanks.
std::string ruleClause(std::string_view action, std::string_view rule) {
    if (rule.empty() || rule == "RESTRICT") return {};
    return " ON " + std::string(action) + " " + std::string(rule);
}
}  // namespace

// The two column lists pair by position: columns A, B with referenced columns X, Y make A refer to
// X and B to Y. Both must have the same length.
std::string AddForeignKey(std::string_view table, std::string_view constraint,
                          const std::vector<std::string>& columns, std::string_view referencedTable,
                          const std::vector<std::string>& referencedColumns, std::string_view updateRule,
                          std::string_view deleteRule) {
    return "ALTER TABLE " + QuoteIdentifier(table) + " ADD CONSTRAINT " + QuoteIdentifier(constraint) +
           " FOREIGN KEY (" + columnList(columns) + ") REFERENCES " + QuoteIdentifier(referencedTable) + " (" +
           columnList(referencedColumns) + ")" + ruleClause("UPDATE", updateRule) +
           ruleClause("DELETE", deleteRule) + ";";
}

// --- copy path ----------------------------------------------------------------

std::string CountAll(std::string_view table) {
    return "SELECT COUNT(*) FROM " + QuoteIdentifier(table);
}

std::string SelectColumns(std::string_view table, const std::vector<std::string>& columns) {
    return "SELECT " + columnList(columns) + " FROM " + QuoteIdentifier(table);
}

namespace {
// Row 0, column 2 gives P0_2. Numbers keep the names short and unique whatever the columns are
// called.
std::string blockParam(int row, std::size_t column) {
    return "P" + std::to_string(row) + "_" + std::to_string(column);
}

// 'text' as a string literal: quotes doubled.
std::string literal(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += c;
    }
    return out + "'";
}
}  // namespace

// Builds one block that inserts several rows in a single execute. The values are bound by
// position: for each row first the P parameters of all columns, then the Q parameters of the
// inlined ones. Two rows of two columns with the second inlined give P0_0, P0_1, Q0_1, P1_0, P1_1,
// Q1_1. The inlined list needs an entry for each column.
std::string InsertBlock(std::string_view table, const std::vector<std::string>& columns, int rows,
                        const std::vector<bool>& inlined) {
    const std::string quotedTable = QuoteIdentifier(table);
    const std::string head = "INSERT INTO " + quotedTable + " (" + columnList(columns) + ") VALUES (";
    std::string params, body;
    auto declare = [&](const std::string& name, std::size_t column) {
        if (!params.empty()) params += ", ";
        // Taking the type from the target column saves the caller from naming types.
        params += name + " TYPE OF COLUMN " + quotedTable + "." + QuoteIdentifier(columns[column]) + " = ?";
    };
    for (int r = 0; r < rows; ++r) {
        body += head;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            declare(blockParam(r, i), i);
            if (i) body += ", ";
            // An inlined column has two parameters: the plain string in Q wins, and the blob in P
            // is used when Q is NULL. If both are NULL, the column becomes NULL.
            body += inlined[i] ? "COALESCE(:Q" + std::to_string(r) + "_" + std::to_string(i) + ", :" +
                                     blockParam(r, i) + ")"
                               : ":" + blockParam(r, i);
        }
        // A second loop, so that the Q parameters follow all P parameters of the row.
        // SelectAllWithInlineBlobs returns its fields in the same way, with the extra columns
        // after the table's own.
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (inlined[i]) declare("Q" + std::to_string(r) + "_" + std::to_string(i), i);
        body += "); ";
    }
    return "EXECUTE BLOCK (" + params + ") AS BEGIN " + body + "END";
}

// Adds to the table's own columns a string copy of each blob of at most n bytes. With n = 100 a
// blob of 40 bytes comes back as a string, while one of 101 bytes gives NULL there and has to be
// read from its blob column. An empty blob gives an empty string, not NULL.
std::string SelectAllWithInlineBlobs(std::string_view table, const std::vector<std::string>& blobs,
                                     unsigned n) {
    const std::string length = std::to_string(n);
    // The star needs the table's name in front, because the engine does not accept a bare star
    // next to other columns.
    std::string text = "SELECT " + QuoteIdentifier(table) + ".*";
    for (const auto& blob : blobs) {
        const std::string column = QuoteIdentifier(blob);
        text += ", IIF(OCTET_LENGTH(" + column + ") <= " + length + ", CAST(" + column + " AS VARCHAR(" + length +
                ") CHARACTER SET OCTETS), NULL)";
    }
    return text + " FROM " + QuoteIdentifier(table);
}

// Builds a block in which the target's engine fetches the rows from the source itself, so they do
// not pass through the client. The select has to return exactly the given columns in the given
// order, since its fields go into V0, V1 and so on by position. The caller binds the connection
// string, user, password and role in that order.
std::string CopyFromExternalSource(std::string_view table, const std::vector<std::string>& columns,
                                   std::string_view select, bool skipDuplicates) {
    const std::string quotedTable = QuoteIdentifier(table);
    std::string declare, into, values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string v = "V" + std::to_string(i);
        declare += "DECLARE " + v + " TYPE OF COLUMN " + quotedTable + "." +
                   QuoteIdentifier(columns[i]) + "; ";
        into += (i ? ", :" : ":") + v;
        values += (i ? ", :" : ":") + v;
    }
    // N is raised after the insert, so a row that fails is not counted.
    std::string insert = "INSERT INTO " + quotedTable + " (" + columnList(columns) + ") VALUES (" +
                         values + "); N = N + 1;";
    if (skipDuplicates)
        insert = "BEGIN " + insert +
                 " WHEN GDSCODE unique_key_violation, GDSCODE no_dup DO BEGIN END END";
    // SUSPEND stands after the loop, so the block returns a single row with the number of rows
    // inserted, which is 0 for an empty source. The select sits inside the block as a string
    // literal, hence the doubled quotes.
    return "EXECUTE BLOCK (DSN VARCHAR(1024) = ?, USR VARCHAR(128) = ?, PWD VARCHAR(128) = ?, RL "
           "VARCHAR(128) = ?) "
           "RETURNS (N INTEGER) AS " +
           declare + "BEGIN N = 0; FOR EXECUTE STATEMENT " + literal(select) +
           " ON EXTERNAL DATA SOURCE :DSN AS USER :USR PASSWORD :PWD ROLE :RL INTO " + into +
           " DO BEGIN " + insert + " END SUSPEND; END";
}

}  // namespace pump::sql
