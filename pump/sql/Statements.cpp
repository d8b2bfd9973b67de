/*
 * Writes the SQL texts that a data pump sends to a Firebird database: constants for fixed queries
 * on the RDB$ and MON$ tables, and functions for texts that carry a table, a column or a value.
 * The functions quote names with QuoteIdentifier for the given dialect, while select items, row
 * conditions and CHECK sources go in as they stand and must be sound beforehand. The bookkeeping
 * texts share one record table, whose key (KIND, OBJECT_NAME) refuses a second row for the same
 * thing. The copy texts depend on each other: KeyPiece and AfterKey name the parameters that the
 * block from CopyFromExternalSource passes, and InsertBlock fixes an order of parameters that its
 * caller must bind in.
 */
#include "Statements.h"

#include <algorithm>

#include "CheckClause.h"
#include "ib/Exception.h"
#include "ib/Identifier.h"

namespace pump::sql {

using ib::QuoteIdentifier;

std::string SelectAll(std::string_view table, int dialect) {
    return "SELECT * FROM " + QuoteIdentifier(table, dialect);
}

// The items are SQL expressions and are not quoted here, so a plain column name must come already
// quoted. The list needs at least one item, or the text has nothing between SELECT and FROM.
std::string SelectItems(std::string_view table, const std::vector<std::string>& items,
                        int dialect) {
    std::string text = "SELECT ";
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
    return text + " FROM " + QuoteIdentifier(table, dialect);
}

// The parentheses keep an OR inside the filter together when AfterKey appends its own AND: "A = 1
// OR B = 2" followed by " AND (...)" would otherwise tie the new condition to B alone. The filter
// must be one expression, as ExpressionFault tests; one that ends in a -- comment would hide the
// closing parenthesis.
std::string WhereClause(std::string_view filter) {
    return " WHERE (" + std::string(filter) + ")";
}

std::string DeleteFrom(std::string_view table, int dialect) {
    return "DELETE FROM " + QuoteIdentifier(table, dialect);
}

// The parameter is the largest number of rows one execution deletes, so a big table can be emptied
// in portions by repeating the statement.
std::string DeleteSomeFrom(std::string_view table, int dialect) {
    return DeleteFrom(table, dialect) + " ROWS ?";
}

// `declared` runs parallel to `columns` by index and may be shorter; a missing entry or one with
// an empty CharSet gives a plain parameter. Each parameter takes its column's quoted name, so
// columns A and B with only B declared give "(A, B)  VALUES (:A, CAST(CAST(:B ...". Values can
// therefore be bound by column name.
std::string InsertInto(std::string_view table, const std::vector<std::string>& columns, int dialect,
                       const std::vector<THeldText>& declared) {
    std::string names, params;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!names.empty()) names += ", ";
        if (!params.empty()) params += ", ";
        std::string quoted = QuoteIdentifier(columns[i], dialect);
        names += quoted;
        if (i < declared.size() && !declared[i].CharSet.empty())
            params += HeldTextParam(":" + quoted, declared[i], dialect);
        else
            params += ":" + quoted;
    }
    return "INSERT INTO " + QuoteIdentifier(table, dialect) + " (" + names + ") " + " VALUES (" +
           params + ")";
}

// The expression of a computed column is stored with its field source in RDB$FIELDS, hence the
// join. The engine refuses values for such columns, so an INSERT must leave them out.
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

// The engine carries out CHECK constraints through triggers of its own, which
// RDB$CHECK_CONSTRAINTS lists; they are left out because they belong to the constraint. COALESCE
// counts a NULL system flag as a user's trigger.
const char* const kUserTriggers =
    "SELECT T.RDB$TRIGGER_NAME FROM RDB$TRIGGERS T WHERE COALESCE(T.RDB$SYSTEM_FLAG, 0) = 0 "
    "AND NOT EXISTS (SELECT 1 FROM RDB$CHECK_CONSTRAINTS C "
    "WHERE C.RDB$TRIGGER_NAME = T.RDB$TRIGGER_NAME)";

const char* const kTriggerInactive =
    "SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = :TRIGGERNAME";

// RELC1 is a foreign key of table A to RELC2 on table B, and RELC3 is a foreign key of B back to
// RELC4 on A. The rows are the keys of B, but as RELC1 ranges over both tables, a pair ORDERS and
// CUSTOMERS that refer to each other gives the keys of both. Rings of three or more tables do not
// match, nor do tables that refer to themselves. DISTINCT is needed because two keys from A to B
// would list each key of B twice.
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

// The order by position matters for keys of several columns: AddForeignKey and FirstOrphan pair
// the columns of the two sides by their place in the list.
const char* const kIndexFields =
    "SELECT RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS WHERE RDB$INDEX_NAME = :INDEXNAME "
    "ORDER BY RDB$FIELD_POSITION";

// The two rules come back in the catalogue's words. IsReferentialRule compares whole strings, so
// padding blanks must be trimmed before a rule reaches AddForeignKey.
const char* const kReferentialRules =
    "SELECT RDB$UPDATE_RULE, RDB$DELETE_RULE FROM RDB$REF_CONSTRAINTS "
    "WHERE RDB$CONSTRAINT_NAME = :CONSTRAINTNAME";

// The shared text ends inside its WHERE, so a user of it can add " AND ..." or " ORDER BY ...". RC
// is the foreign key and UQ the primary or unique key it refers to. The column aliases are those
// of kCircularConstraints, so the rows of all three queries can be read in one way.
#define ZQ_FOREIGN_KEYS                                                                    \
    "SELECT RC.RDB$RELATION_NAME SOURCE_TABLE_NAME, "                                      \
    "RC.RDB$CONSTRAINT_NAME SOURCE_TABLE_CONSTRAINT_NAME, "                                \
    "RC.RDB$INDEX_NAME SOURCE_TABLE_INDEX_NAME, UQ.RDB$RELATION_NAME FOREIGN_TABLE_NAME, " \
    "UQ.RDB$INDEX_NAME FOREIGN_TABLE_INDEX_NAME FROM RDB$RELATION_CONSTRAINTS RC "         \
    "JOIN RDB$REF_CONSTRAINTS REF ON REF.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "    \
    "JOIN RDB$RELATION_CONSTRAINTS UQ ON UQ.RDB$CONSTRAINT_NAME = REF.RDB$CONST_NAME_UQ "  \
    "WHERE RC.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'"
const char* const kForeignKeys = ZQ_FOREIGN_KEYS " ORDER BY RC.RDB$CONSTRAINT_NAME";
// These are the keys whose table refers to itself, which kParentTables and kCircularConstraints
// leave out with their <> conditions.
const char* const kSelfReferencingConstraints =
    ZQ_FOREIGN_KEYS " AND UQ.RDB$RELATION_NAME = RC.RDB$RELATION_NAME";
#undef ZQ_FOREIGN_KEYS

// The type is 1 for a descending index; 0 or NULL means ascending.
const char* const kIndexType =
    "SELECT RDB$INDEX_TYPE FROM RDB$INDICES WHERE RDB$INDEX_NAME = :INDEXNAME";

const char* const kConstraintCount =
    "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME = :CONSTRAINTNAME";

// The engine keeps a CHECK constraint as two triggers with the same source, one before insert and
// one before update. Type 1 is the one before insert, so each constraint comes back once. The
// source starts with the word CHECK, the form that AddCheck expects.
const char* const kCheckConstraints =
    "SELECT RC.RDB$RELATION_NAME, RC.RDB$CONSTRAINT_NAME, T.RDB$TRIGGER_SOURCE "
    "FROM RDB$RELATION_CONSTRAINTS RC "
    "JOIN RDB$CHECK_CONSTRAINTS CC ON CC.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "
    "JOIN RDB$TRIGGERS T ON T.RDB$TRIGGER_NAME = CC.RDB$TRIGGER_NAME "
    "WHERE RC.RDB$CONSTRAINT_TYPE = 'CHECK' AND T.RDB$TRIGGER_TYPE = 1 "
    "ORDER BY RC.RDB$CONSTRAINT_NAME";

// The columns come in the order of the key's index, not of the table, which is the order a search
// or sort by the key needs.
const char* const kPrimaryKeyColumns =
    "SELECT S.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS RC "
    "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
    "WHERE RC.RDB$RELATION_NAME = :TABLENAME AND RC.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
    "ORDER BY S.RDB$FIELD_POSITION";

const char* const kUserGenerators =
    "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS "
    "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1";

// An identity column draws from a generator named in its own catalogue row; the other columns have
// NULL there.
const char* const kIdentityColumns =
    "SELECT RDB$RELATION_NAME, RDB$FIELD_NAME, RDB$GENERATOR_NAME FROM RDB$RELATION_FIELDS "
    "WHERE RDB$GENERATOR_NAME IS NOT NULL ORDER BY 1, 2";

// A step of 0 reads the generator without moving it. RDB$DATABASE has exactly one row, so GEN_ID
// runs once.
std::string GeneratorValue(std::string_view generator, int dialect) {
    return "SELECT GEN_ID(" + QuoteIdentifier(generator, dialect) + ", 0) FROM RDB$DATABASE";
}

// The value is written into the text because DDL statements take no parameters.
std::string RestartSequence(std::string_view generator, std::int64_t value, int dialect) {
    return "ALTER SEQUENCE " + QuoteIdentifier(generator, dialect) + " RESTART WITH " +
           std::to_string(value);
}

// An identity column is restarted through its table and column, so the name of the generator
// behind it is not needed.
std::string RestartIdentity(std::string_view table, std::string_view column, std::int64_t value,
                            int dialect) {
    return "ALTER TABLE " + QuoteIdentifier(table, dialect) + " ALTER COLUMN " +
           QuoteIdentifier(column, dialect) + " RESTART WITH " + std::to_string(value);
}

// The result is one row holding NULL when the table is empty or the column has only NULLs, so the
// reader must test for NULL before using it as a number.
std::string LargestValue(std::string_view table, std::string_view column, int dialect) {
    return "SELECT MAX(" + QuoteIdentifier(column, dialect) + ") FROM " +
           QuoteIdentifier(table, dialect);
}

const char* const kDatabaseFile = "SELECT MON$DATABASE_NAME FROM MON$DATABASE";
// The creation date is cast to text so that it can be kept and compared as a string. It tells a
// database apart from another one created later under the same file name.
const char* const kDatabaseIdentity =
    "SELECT MON$DATABASE_NAME, CAST(MON$CREATION_DATE AS VARCHAR(30)), CURRENT_USER, CURRENT_ROLE "
    "FROM MON$DATABASE";
// A USER_SESSION variable belongs to the connection that sets it and ends with it. The cast gives
// the bare parameter a type.
const char* const kSetRunMark =
    "SELECT RDB$SET_CONTEXT('USER_SESSION', 'ZQDATAPUMP_RUN_MARK', CAST(? AS VARCHAR(32))) "
    "FROM RDB$DATABASE";
// A count above 0 shows that some connection to this very database carries the mark, even when the
// two sides reached the file by different paths. The MON$ tables are a snapshot held for the whole
// transaction, so a mark set after the first look is seen only in a new transaction.
const char* const kRunMarkSeen =
    "SELECT COUNT(*) FROM MON$CONTEXT_VARIABLES WHERE MON$VARIABLE_NAME = 'ZQDATAPUMP_RUN_MARK' "
    "AND MON$VARIABLE_VALUE = CAST(? AS VARCHAR(32))";

// A name no user table takes: the tool's own prefix and a '$', which a
// user's names rarely carry and never in this form.
#define ZQ_RECORD_TABLE "ZQDATAPUMP$PENDING"
// The name is a macro so that it can be pasted into the literals below, including those where it
// stands inside quotes. It is all upper case with a '$', which is a regular identifier, so these
// texts need neither quoting nor a dialect.
const char* const kRecordTable = ZQ_RECORD_TABLE;
// Names are UTF8 as the catalogue's are; a column list is one text (JoinFields).
const char* const kCreateRecordTable =
    "CREATE TABLE " ZQ_RECORD_TABLE
    " ("
    "ENTRY INTEGER NOT NULL, "
    "KIND VARCHAR(20) CHARACTER SET UTF8 NOT NULL, "
    "OBJECT_NAME VARCHAR(63) CHARACTER SET UTF8 NOT NULL, "
    "TABLE_NAME VARCHAR(63) CHARACTER SET UTF8, "
    "KEY_COLUMNS VARCHAR(2100) CHARACTER SET UTF8, "
    "REFERENCED_TABLE VARCHAR(63) CHARACTER SET UTF8, "
    "REFERENCED_COLUMNS VARCHAR(2100) CHARACTER SET UTF8, "
    "UPDATE_RULE VARCHAR(11) CHARACTER SET UTF8, "
    "DELETE_RULE VARCHAR(11) CHARACTER SET UTF8, "
    "INDEX_NAME VARCHAR(63) CHARACTER SET UTF8, "
    "DESCENDING_INDEX SMALLINT, "
    "CHECK_SOURCE BLOB SUB_TYPE TEXT CHARACTER SET UTF8, "
    "CHANGED_AT TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
    "CHANGED_BY VARCHAR(63) CHARACTER SET UTF8 DEFAULT CURRENT_USER, "
    "CONSTRAINT ZQDATAPUMP$PENDING_KEY PRIMARY KEY (KIND, OBJECT_NAME))";
// These are the columns of kCreateRecordTable, in the same order and without blanks, which is the
// form kRecordTableColumns returns. A column added to the table must be added here too, or the two
// texts no longer match.
const char* const kRecordColumnList =
    "ENTRY,KIND,OBJECT_NAME,TABLE_NAME,KEY_COLUMNS,REFERENCED_TABLE,REFERENCED_COLUMNS,"
    "UPDATE_RULE,DELETE_RULE,INDEX_NAME,DESCENDING_INDEX,CHECK_SOURCE,CHANGED_AT,CHANGED_BY";
// LIST joins the names in the order the inner query delivers them, so that query sorts by
// position; TRIM removes the padding of the catalogue's names. The result is NULL when the table
// does not exist.
const char* const kRecordTableColumns =
    "SELECT CAST(LIST(F, ',') AS VARCHAR(2000)) FROM (SELECT TRIM(RDB$FIELD_NAME) F "
    "FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = '" ZQ_RECORD_TABLE
    "' ORDER BY RDB$FIELD_POSITION)";
// The primary key makes this row a lock: a second insert with the same OBJECT_NAME cannot succeed
// while the first row stands. An insert also meets a row that another transaction has not yet
// committed, which a SELECT would not show.
const char* const kInsertRunLock =
    "INSERT INTO " ZQ_RECORD_TABLE " (ENTRY, KIND, OBJECT_NAME) VALUES (0, 'RUN', :OBJECT_NAME)";
// The count covers only rows this transaction can see, so a lock row not yet committed elsewhere
// does not appear in it.
const char* const kRunLockHeld = "SELECT COUNT(*) FROM " ZQ_RECORD_TABLE " WHERE KIND = 'RUN'";
// With a savepoint set, a statement can be tried and taken back without giving up the
// transaction's earlier work.
const char* const kRunLockProbe = "SAVEPOINT ZQ_RUN_LOCK_PROBE";
// This needs kRunLockProbe to have run in the same transaction. It undoes only what came after the
// savepoint.
const char* const kRunLockProbeUndo = "ROLLBACK TO SAVEPOINT ZQ_RUN_LOCK_PROBE";
// CHANGED_AT and CHANGED_BY are not named here, so their defaults fill in the time and the user. A
// second change of the same KIND to the same OBJECT_NAME breaks the primary key.
const char* const kInsertChange =
    "INSERT INTO " ZQ_RECORD_TABLE
    " (ENTRY, KIND, OBJECT_NAME, TABLE_NAME, KEY_COLUMNS, REFERENCED_TABLE, "
    "REFERENCED_COLUMNS, UPDATE_RULE, DELETE_RULE, INDEX_NAME, DESCENDING_INDEX, CHECK_SOURCE) "
    "VALUES (:ENTRY, :KIND, :OBJECT_NAME, :TABLE_NAME, :KEY_COLUMNS, :REFERENCED_TABLE, "
    ":REFERENCED_COLUMNS, :UPDATE_RULE, :DELETE_RULE, :INDEX_NAME, :DESCENDING_INDEX, "
    ":CHECK_SOURCE)";
// KIND and OBJECT_NAME are the whole primary key, so this removes one row at most.
const char* const kDeleteChange =
    "DELETE FROM " ZQ_RECORD_TABLE " WHERE KIND = :KIND AND OBJECT_NAME = :OBJECT_NAME";
// The kinds listed here are bookkeeping rows that share the table with the changes. A new
// bookkeeping kind must be added to this list, or its rows will be read as pending changes.
const char* const kPendingChanges =
    "SELECT ENTRY, KIND, OBJECT_NAME, TABLE_NAME, KEY_COLUMNS, REFERENCED_TABLE, "
    "REFERENCED_COLUMNS, UPDATE_RULE, DELETE_RULE, INDEX_NAME, DESCENDING_INDEX, CHECK_SOURCE "
    "FROM " ZQ_RECORD_TABLE
    " WHERE KIND NOT IN ('RUN', 'JOURNAL TAKEN', 'RUN CHOICES', 'RUN SOURCE', 'RUN TABLE', "
    "'TABLE DONE') "
    "ORDER BY ENTRY";
// The lock, the journal rows and the pending changes stay; only the progress of a run goes. The
// kinds must match those that kRunProgress reads.
const char* const kDeleteRunProgress =
    "DELETE FROM " ZQ_RECORD_TABLE
    " WHERE KIND IN ('RUN CHOICES', 'RUN SOURCE', 'RUN TABLE', 'TABLE DONE')";
// OBJECT_NAME is a constant because the column is NOT NULL and part of the key, so only one row of
// choices can exist at a time. The choices go into CHECK_SOURCE, a text BLOB, as they could
// outgrow the VARCHAR columns.
const char* const kInsertRunChoices =
    "INSERT INTO " ZQ_RECORD_TABLE
    " (ENTRY, KIND, OBJECT_NAME, CHECK_SOURCE) VALUES (0, 'RUN CHOICES', '', :CHOICES)";
// The creation text sits in the key, so each source can be recorded once. The file name goes into
// the BLOB, since a path can be longer than the 63 characters of OBJECT_NAME.
const char* const kInsertRunSource =
    "INSERT INTO " ZQ_RECORD_TABLE
    " (ENTRY, KIND, OBJECT_NAME, CHECK_SOURCE) VALUES (0, 'RUN SOURCE', :CREATED, :FILE)";
// ENTRY carries the place of the table in the run, by which kRunProgress sorts these rows.
const char* const kInsertRunTable =
    "INSERT INTO " ZQ_RECORD_TABLE
    " (ENTRY, KIND, OBJECT_NAME, TABLE_NAME) VALUES (:ENTRY, 'RUN TABLE', :OBJECT_NAME, "
    ":TABLE_NAME)";
// The primary key lets a table be marked as done only once; marking it again fails.
const char* const kInsertTableDone =
    "INSERT INTO " ZQ_RECORD_TABLE
    " (ENTRY, KIND, OBJECT_NAME) VALUES (0, 'TABLE DONE', :OBJECT_NAME)";
// Sorting by KIND gives the choices first, then the sources, the tables by ENTRY, and last the
// tables done. The rows of 'TABLE DONE' all have ENTRY 0 and come in no fixed order among
// themselves.
const char* const kRunProgress =
    "SELECT KIND, OBJECT_NAME, TABLE_NAME, CHECK_SOURCE FROM " ZQ_RECORD_TABLE
    " WHERE KIND IN ('RUN CHOICES', 'RUN SOURCE', 'RUN TABLE', 'TABLE DONE') ORDER BY KIND, ENTRY";
// The primary key limits the count to 0 or 1.
const char* const kJournalTakenCount =
    "SELECT COUNT(*) FROM " ZQ_RECORD_TABLE
    " WHERE KIND = 'JOURNAL TAKEN' AND OBJECT_NAME = :OBJECT_NAME";
const char* const kInsertJournalTaken =
    "INSERT INTO " ZQ_RECORD_TABLE
    " (ENTRY, KIND, OBJECT_NAME) VALUES (:ENTRY, 'JOURNAL TAKEN', :OBJECT_NAME)";
const char* const kDeleteJournalTaken =
    "DELETE FROM " ZQ_RECORD_TABLE " WHERE KIND = 'JOURNAL TAKEN' AND OBJECT_NAME = :OBJECT_NAME";
// Grants to the table, to alter any table (a trigger on it writes rows),
// to alter the database (a database trigger runs in every login's session)
// and of RDB$ADMIN; a role's grant counts for each login it is granted to.
// The grants an owner holds from itself are its ownership, named as such.
// An object granted the right, a view over the table and a trigger on it
// write for whoever runs them.
const char* const kRecordWriters =
    "WITH G (WHO, WHO_TYPE, HOW) AS (SELECT RDB$USER, RDB$USER_TYPE, "
    "CAST(CASE RDB$RELATION_NAME WHEN 'SQL$TABLES' THEN 'may alter any table' "
    "WHEN 'SQL$DATABASE' THEN 'may alter the database' "
    "WHEN 'RDB$ADMIN' THEN 'administers the database' ELSE 'may write the table' END "
    "AS VARCHAR(40)) FROM RDB$USER_PRIVILEGES "
    "WHERE ((RDB$PRIVILEGE IN ('I', 'U', 'D') AND RDB$RELATION_NAME = '" ZQ_RECORD_TABLE
    "') OR (RDB$RELATION_NAME IN ('SQL$TABLES', 'SQL$DATABASE') AND RDB$PRIVILEGE = 'L') "
    "OR (RDB$RELATION_NAME = 'RDB$ADMIN' AND RDB$PRIVILEGE = 'M')) "
    "AND RDB$GRANTOR IS DISTINCT FROM RDB$USER) "
    "SELECT DISTINCT TRIM(WHO), TRIM(HOW), TRIM(CURRENT_USER) FROM ("
    "SELECT MON$OWNER WHO, CAST('owns the database' AS VARCHAR(80)) HOW FROM MON$DATABASE "
    "UNION ALL SELECT WHO, HOW FROM G WHERE WHO_TYPE = 8 "
    "UNION ALL SELECT M.RDB$USER, G.HOW || ' as role ' || TRIM(G.WHO) FROM G "
    "JOIN RDB$USER_PRIVILEGES M ON G.WHO_TYPE = 13 AND M.RDB$RELATION_NAME = G.WHO "
    "AND M.RDB$PRIVILEGE = 'M' "
    "UNION ALL SELECT CASE WHO_TYPE WHEN 1 THEN 'view ' WHEN 2 THEN 'trigger ' "
    "WHEN 5 THEN 'procedure ' WHEN 15 THEN 'function ' WHEN 18 THEN 'package ' "
    "ELSE 'object ' END || TRIM(WHO), HOW FROM G WHERE WHO_TYPE NOT IN (8, 13) "
    "UNION ALL SELECT 'trigger ' || TRIM(RDB$TRIGGER_NAME), 'fires on the table' "
    "FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
    "AND RDB$RELATION_NAME = '" ZQ_RECORD_TABLE
    "' UNION ALL SELECT 'view ' || TRIM(RDB$VIEW_NAME), 'reads the table' "
    "FROM RDB$VIEW_RELATIONS WHERE RDB$RELATION_NAME = '" ZQ_RECORD_TABLE
    "' UNION ALL SELECT RDB$OWNER_NAME, 'owns the table' FROM RDB$RELATIONS "
    "WHERE RDB$RELATION_NAME = '" ZQ_RECORD_TABLE "') ORDER BY 1, 2";
#undef ZQ_RECORD_TABLE
// RDB$RELATIONS lists views as well as tables, so a view of that name also counts.
const char* const kTableCount =
    "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :TABLENAME";
const char* const kColumnCount =
    "SELECT COUNT(*) FROM RDB$RELATION_FIELDS "
    "WHERE RDB$RELATION_NAME = :TABLENAME AND RDB$FIELD_NAME = :COLUMNNAME";
const char* const kTriggerCount =
    "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = :TRIGGERNAME";
// Indexes of foreign keys are not returned, nor are unique indexes created without a constraint,
// as only constraints are searched.
const char* const kUniqueKeyIndexes =
    "SELECT RDB$INDEX_NAME FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME = :TABLENAME "
    "AND RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE')";

// These are the active user indexes that no constraint owns. The engine does not let the index of
// a primary, unique or foreign key be made inactive, so those are left out. Indexes already
// inactive are missing too, so switching this list off and on again does not wake one that was off
// before.
const char* const kPlainIndexes =
    "SELECT I.RDB$INDEX_NAME, COALESCE(I.RDB$UNIQUE_FLAG, 0) FROM RDB$INDICES I "
    "WHERE I.RDB$RELATION_NAME = :TABLENAME AND COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 "
    "AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 AND NOT EXISTS (SELECT 1 FROM "
    "RDB$RELATION_CONSTRAINTS C WHERE C.RDB$INDEX_NAME = I.RDB$INDEX_NAME) "
    "ORDER BY I.RDB$INDEX_NAME";
// The result is 0 for an active index, not 0 for an inactive one, and no row when the index does
// not exist.
const char* const kIndexInactive =
    "SELECT COALESCE(RDB$INDEX_INACTIVE, 0) FROM RDB$INDICES WHERE RDB$INDEX_NAME = :INDEXNAME";
// MON$FORCED_WRITES is 1 when forced writes are on, so the subtraction gives 1 when they are off.
const char* const kForcedWritesOff = "SELECT 1 - MON$FORCED_WRITES FROM MON$DATABASE";
// The parameter is the process id to leave out. System attachments are skipped by their flag, and
// those without a known process id by the NULL test. The columns have no alias, so the text fits
// after MON$ATTACHMENTS with or without one.
#define ZQ_OTHER_PROCESSES                                                    \
    " WHERE COALESCE(MON$SYSTEM_FLAG, 0) = 0 AND MON$REMOTE_PID IS NOT NULL " \
    "AND MON$REMOTE_PID <> ?"
const char* const kOtherProcessConnections =
    "SELECT COUNT(*) FROM MON$ATTACHMENTS" ZQ_OTHER_PROCESSES;
// One column list serves all the queries that describe attachments, so their rows can be read by
// position in the same way. Its users must give MON$ATTACHMENTS the alias A.
#define ZQ_ATTACHMENT_COLUMNS                                                         \
    "A.MON$ATTACHMENT_ID, TRIM(A.MON$USER), A.MON$REMOTE_PROCESS, A.MON$REMOTE_PID, " \
    "A.MON$REMOTE_ADDRESS"
const char* const kOtherProcessAttachments =
    "SELECT " ZQ_ATTACHMENT_COLUMNS " FROM MON$ATTACHMENTS A" ZQ_OTHER_PROCESSES
    " ORDER BY A.MON$ATTACHMENT_ID";
// Reading and writing have separate variable names, so one connection can carry both marks and
// each can be searched for alone.
#define ZQ_MARK_READS "ZQDATAPUMP_RUN_READS"
#define ZQ_MARK_WRITES "ZQDATAPUMP_RUN_WRITES"
const char* const kMarkRunReads = "SELECT RDB$SET_CONTEXT('USER_SESSION', '" ZQ_MARK_READS
                                  "', CAST(? AS VARCHAR(32))) FROM RDB$DATABASE";
const char* const kMarkRunWrites = "SELECT RDB$SET_CONTEXT('USER_SESSION', '" ZQ_MARK_WRITES
                                   "', CAST(? AS VARCHAR(32))) FROM RDB$DATABASE";
// `mark` must be a string literal, as it is joined to its neighbours at compile time. The
// parameter is the caller's own mark: if it is X1, connections marked X1 are left out and one
// marked X2 is listed. Since the variable ends with its connection, a run that has died is not
// listed.
#define ZQ_OTHER_RUNS(mark)                                                           \
    "SELECT " ZQ_ATTACHMENT_COLUMNS                                                   \
    " FROM MON$CONTEXT_VARIABLES V JOIN MON$ATTACHMENTS A "                           \
    "ON A.MON$ATTACHMENT_ID = V.MON$ATTACHMENT_ID WHERE V.MON$VARIABLE_NAME = '" mark \
    "' AND V.MON$VARIABLE_VALUE <> CAST(? AS VARCHAR(32)) ORDER BY A.MON$ATTACHMENT_ID"
const char* const kOtherRunsReading = ZQ_OTHER_RUNS(ZQ_MARK_READS);
const char* const kOtherRunsWriting = ZQ_OTHER_RUNS(ZQ_MARK_WRITES);
const char* const kIndexCount =
    "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = :INDEXNAME";
// The second column is the system flag plus the number of constraints that own the index. It is 0
// for a plain user index and 0 + 1 = 1 for a user table's primary key index. There is no row when
// the index does not exist.
const char* const kIndexKind =
    "SELECT TRIM(I.RDB$RELATION_NAME), COALESCE(I.RDB$SYSTEM_FLAG, 0) + (SELECT COUNT(*) FROM "
    "RDB$RELATION_CONSTRAINTS C WHERE C.RDB$INDEX_NAME = I.RDB$INDEX_NAME) FROM RDB$INDICES I "
    "WHERE I.RDB$INDEX_NAME = :INDEXNAME";
// The same sum as in kIndexKind: 0 means a user's own trigger, and anything else belongs to the
// system or to a CHECK constraint.
const char* const kTriggerKind =
    "SELECT COALESCE(T.RDB$SYSTEM_FLAG, 0) + (SELECT COUNT(*) FROM RDB$CHECK_CONSTRAINTS C "
    "WHERE C.RDB$TRIGGER_NAME = T.RDB$TRIGGER_NAME) FROM RDB$TRIGGERS T "
    "WHERE T.RDB$TRIGGER_NAME = :TRIGGERNAME";

// Making an inactive index active rebuilds it from the table's rows, so it can take long on a
// large table, and it fails for a unique index when duplicates have come in meanwhile.
std::string AlterIndex(std::string_view index, bool active, int dialect) {
    return "ALTER INDEX " + QuoteIdentifier(index, dialect) + " " +
           (active ? "ACTIVE" : "INACTIVE");
}

std::string AlterTrigger(std::string_view trigger, bool active, int dialect) {
    return "ALTER TRIGGER " + QuoteIdentifier(trigger, dialect) + " " +
           (active ? "ACTIVE" : "INACTIVE");
}

// The constraint's catalogue rows and the index behind a key go with it. Columns, rules, index
// name and direction must therefore be read before this runs, or the constraint cannot be built
// again.
std::string DropConstraint(std::string_view table, std::string_view constraint, int dialect) {
    return "ALTER TABLE " + QuoteIdentifier(table, dialect) + " DROP CONSTRAINT " +
           QuoteIdentifier(constraint, dialect) + ";";
}

namespace {
// Keeps the order given, which callers rely on to match columns with values or with the columns of
// a referenced key. An empty list gives an empty text.
std::string columnList(const std::vector<std::string>& columns, int dialect) {
    std::string list;
    for (const auto& column : columns) {
        if (!list.empty()) list += ",";
        list += QuoteIdentifier(column, dialect);
    }
    return list;
}

// Gives " ON DELETE SET NULL" for "DELETE" and "SET NULL". The rule comes from data and cannot be
// quoted, so it is held against the fixed list before it enters the statement. The match is exact,
// so lower case or a trailing blank throws.
std::string ruleClause(std::string_view action, std::string_view rule) {
    if (!IsReferentialRule(rule))
        throw ib::Exception("Not a referential action: " + std::string(rule) + ".");
    // The engine records RESTRICT for a key declared without a rule, so leaving the clause out
    // gives the same key back.
    if (rule.empty() || rule == "RESTRICT") return {};
    return " ON " + std::string(action) + " " + std::string(rule);
}
}  // namespace

// Both column lists must have the same length and order, as the engine pairs them by position. An
// index name equal to the constraint's needs no USING clause unless the index is descending,
// because the engine's own choice is an ascending one. An unknown rule throws before any text is
// returned.
std::string AddForeignKey(const ForeignKeyText& key) {
    const int d = key.dialect;
    std::string text = "ALTER TABLE " + QuoteIdentifier(key.table, d) + " ADD CONSTRAINT " +
                       QuoteIdentifier(key.constraint, d) + " FOREIGN KEY (" +
                       columnList(key.columns, d) + ") REFERENCES " +
                       QuoteIdentifier(key.referencedTable, d) + " (" +
                       columnList(key.referencedColumns, d) + ")" +
                       ruleClause("UPDATE", key.updateRule) + ruleClause("DELETE", key.deleteRule);
    // A key whose index has its own name gets that index anyway.
    if (!key.indexName.empty() && (key.indexName != key.constraint || key.descending))
        text += std::string(" USING ") + (key.descending ? "DESC " : "") + "INDEX " +
                QuoteIdentifier(key.indexName, d);
    return text + ";";
}

// `source` includes the word CHECK, so CK_QTY with "CHECK (QTY > 0)" gives "ADD CONSTRAINT CK_QTY
// CHECK (QTY > 0)".
std::string AddCheck(std::string_view table, std::string_view constraint, std::string_view source,
                     int dialect) {
    // Since the source is pasted in unquoted, text after its closing parenthesis would become part
    // of the ALTER TABLE. "CHECK (A > 0), DROP B" is refused, and so is a clause followed by a
    // comment, because only blanks may follow.
    if (!IsOneCheckClause(source))
        throw ib::Exception("The source of check constraint " + std::string(constraint) +
                            " is not one CHECK clause: " + std::string(source));
    return "ALTER TABLE " + QuoteIdentifier(table, dialect) + " ADD CONSTRAINT " +
           QuoteIdentifier(constraint, dialect) + " " + std::string(source) + ";";
}

// A CHECK accepts a row whose condition is NULL, and NOT of NULL is NULL, which WHERE drops. So
// the count agrees with the constraint: for QTY > 0, a row with -1 is counted and a row with NULL
// is not. The parentheses make NOT cover the whole condition.
std::string CountBreaches(std::string_view table, std::string_view condition, int dialect) {
    return "SELECT COUNT(*) FROM " + QuoteIdentifier(table, dialect) + " WHERE NOT (" +
           std::string(condition) + ")";
}

// Returns the key values of up to `n` breaking rows, in no fixed order. `keys` must not be empty,
// or the select list is missing.
std::string FirstBreaches(std::string_view table, const std::vector<std::string>& keys,
                          std::string_view condition, int n, int dialect) {
    std::string columns;
    for (const auto& key : keys)
        columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(key, dialect);
    return "SELECT FIRST " + std::to_string(n) + " " + columns + " FROM " +
           QuoteIdentifier(table, dialect) + " WHERE NOT (" + std::string(condition) + ")";
}

// Gives one row when some row of `table` refers to a missing key, and none otherwise. The aliases
// C and R keep the two sides apart when their columns share names or when a table refers to
// itself.
std::string FirstOrphan(std::string_view table, const std::vector<std::string>& columns,
                        std::string_view referencedTable,
                        const std::vector<std::string>& referencedColumns, int dialect) {
    // A key with a NULL in any of its columns refers to nothing.
    std::string present, match;
    // For columns A, B and referenced X, Y this builds "C.A IS NOT NULL AND C.B IS NOT NULL AND "
    // and "R.X = C.A AND R.Y = C.B". The AND left at the end of the first text leads into NOT
    // EXISTS. at() throws when `referencedColumns` is the shorter list.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string column = "C." + QuoteIdentifier(columns[i], dialect);
        present += column + " IS NOT NULL AND ";
        if (i) match += " AND ";
        match += "R." + QuoteIdentifier(referencedColumns.at(i), dialect) + " = " + column;
    }
    return "SELECT FIRST 1 1 FROM " + QuoteIdentifier(table, dialect) + " C WHERE " + present +
           "NOT EXISTS (SELECT 1 FROM " + QuoteIdentifier(referencedTable, dialect) + " R WHERE " +
           match + ")";
}

// Deleting rows of :TABLENAME would also delete or change rows in these tables. A table's keys to
// itself are left out, and DISTINCT names a table once even if several of its keys cascade.
const char* const kCascadingChildren =
    "SELECT DISTINCT C.RDB$RELATION_NAME FROM RDB$RELATION_CONSTRAINTS P "
    "JOIN RDB$REF_CONSTRAINTS R ON R.RDB$CONST_NAME_UQ = P.RDB$CONSTRAINT_NAME "
    "JOIN RDB$RELATION_CONSTRAINTS C ON C.RDB$CONSTRAINT_NAME = R.RDB$CONSTRAINT_NAME "
    "WHERE P.RDB$RELATION_NAME = :TABLENAME AND C.RDB$RELATION_NAME <> :TABLENAME "
    "AND R.RDB$DELETE_RULE IN ('CASCADE', 'SET NULL', 'SET DEFAULT')";

// These keys make the engine refuse to delete a parent row that is still referred to. A table with
// two keys to the same parent can appear both here and in kCascadingChildren, as the test is made
// for each key.
const char* const kRestrictingChildren =
    "SELECT C.RDB$RELATION_NAME, C.RDB$CONSTRAINT_NAME, C.RDB$INDEX_NAME "
    "FROM RDB$RELATION_CONSTRAINTS P "
    "JOIN RDB$REF_CONSTRAINTS R ON R.RDB$CONST_NAME_UQ = P.RDB$CONSTRAINT_NAME "
    "JOIN RDB$RELATION_CONSTRAINTS C ON C.RDB$CONSTRAINT_NAME = R.RDB$CONSTRAINT_NAME "
    "WHERE P.RDB$RELATION_NAME = :TABLENAME AND C.RDB$RELATION_NAME <> :TABLENAME "
    "AND R.RDB$DELETE_RULE NOT IN ('CASCADE', 'SET NULL', 'SET DEFAULT') "
    "ORDER BY C.RDB$RELATION_NAME, C.RDB$CONSTRAINT_NAME";

// No order is asked for, so the result is a set of names and not the table's column order.
const char* const kColumns =
    "SELECT RDB$FIELD_NAME FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :TABLENAME";

// FIRST 1 ends the read at the first row found, so this is far cheaper than counting. No row back
// means the table is empty to this transaction.
std::string AnyRow(std::string_view table, int dialect) {
    return "SELECT FIRST 1 1 FROM " + QuoteIdentifier(table, dialect);
}

// A row refers to something only when none of its key columns is NULL, so all of them are tested.
// With no key columns the text is the same as AnyRow.
std::string AnyReferringRow(std::string_view table, const std::vector<std::string>& keyColumns,
                            int dialect) {
    std::string where;
    for (const std::string& column : keyColumns)
        where += (where.empty() ? " WHERE " : " AND ") + QuoteIdentifier(column, dialect) +
                 " IS NOT NULL";
    return AnyRow(table, dialect) + where;
}

// --- copy path ----------------------------------------------------------------

std::string CountAll(std::string_view table, int dialect) {
    return "SELECT COUNT(*) FROM " + QuoteIdentifier(table, dialect);
}

// The inner FIRST stops the scan, so the result is the smaller of the row count and `n`: with n =
// 1000, a table of 40 rows gives 40 and one of a million gives 1000, meaning "at least 1000". The
// alias ONE is there because a derived table's columns need names.
std::string CountUpTo(std::string_view table, std::int64_t n, int dialect) {
    return "SELECT COUNT(*) FROM (SELECT FIRST " + std::to_string(n) + " 1 AS ONE FROM " +
           QuoteIdentifier(table, dialect) + ")";
}

const char* const kCharacterSetName =
    "SELECT RDB$CHARACTER_SET_NAME FROM RDB$CHARACTER_SETS WHERE RDB$CHARACTER_SET_ID = :ID";

// `asVarchar` runs parallel to `columns` and may be shorter; Characters 0 leaves a column as it
// is. With Characters 10 and a CharSet other than 3, B becomes "CAST(B AS VARCHAR(10) CHARACTER
// SET UTF8)". A cast column has no alias, so results must be read by position and not by column
// name.
std::string SelectColumns(std::string_view table, const std::vector<std::string>& columns,
                          int dialect, const std::vector<TCharAsVarchar>& asVarchar) {
    std::string list;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::string column = QuoteIdentifier(columns[i], dialect);
        if (i < asVarchar.size() && asVarchar[i].Characters > 0)
            column = "CAST(" + column + " AS VARCHAR(" + std::to_string(asVarchar[i].Characters) +
                     ") CHARACTER SET " + (asVarchar[i].CharSet == 3 ? "UNICODE_FSS" : "UTF8") +
                     ")";
        list += (i ? "," : "") + column;
    }
    return "SELECT " + list + " FROM " + QuoteIdentifier(table, dialect);
}

namespace {
// The underscore keeps the names distinct: row 1, column 11 is P1_11 and row 11, column 1 is
// P11_1.
std::string blockParam(int row, std::size_t column) {
    return "P" + std::to_string(row) + "_" + std::to_string(column);
}

// 'text' as a string literal: quotes doubled.
std::string literal(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        // O'Brien becomes 'O''Brien'. Without the second quote the literal would end after the O.
        if (c == '\'') out += c;
    }
    return out + "'";
}
}  // namespace

// Builds one EXECUTE BLOCK that inserts `rows` rows in one round trip. `inlined` is indexed
// without a check and needs an entry for each column; `held` may be shorter. Parameters are bound
// by position, row by row: first a P for each column, then a Q for each inlined one. Two columns
// with the second inlined and two rows give P0_0, P0_1, Q0_1, P1_0, P1_1, Q1_1.
std::string InsertBlock(std::string_view table, const std::vector<std::string>& columns, int rows,
                        const std::vector<bool>& inlined, int dialect,
                        const std::vector<THeldText>& held) {
    const std::string quotedTable = QuoteIdentifier(table, dialect);
    const std::string head =
        "INSERT INTO " + quotedTable + " (" + columnList(columns, dialect) + ") VALUES (";
    auto isHeld = [&](std::size_t column) {
        return column < held.size() && !held[column].CharSet.empty();
    };
    std::string params, body;
    // Calls to this set the order of the parameters, so moving one changes what the caller must
    // bind. A held column is declared as plain bytes, so the connection's character set does not
    // convert it, and the body casts it. The others take the column's own type, which spares a
    // separate mapping of types.
    auto declare = [&](const std::string& name, std::size_t column) {
        if (!params.empty()) params += ", ";
        params += name;
        if (isHeld(column))
            params += held[column].Blob
                          ? " BLOB SUB_TYPE BINARY = ?"
                          : " VARCHAR(" + std::to_string(std::max(held[column].Bytes, 1u)) +
                                ") CHARACTER SET OCTETS = ?";
        else
            params += " TYPE OF COLUMN " + quotedTable + "." +
                      QuoteIdentifier(columns[column], dialect) + " = ?";
    };
    for (int r = 0; r < rows; ++r) {
        body += head;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            declare(blockParam(r, i), i);
            if (i) body += ", ";
            const std::string value = ":" + blockParam(r, i);
            // The Q value wins when it is present, and a NULL there falls back to P. When both are
            // NULL, the column gets NULL.
            if (inlined[i])
                body += "COALESCE(:Q" + std::to_string(r) + "_" + std::to_string(i) + ", " + value +
                        ")";
            else
                body += isHeld(i) ? HeldTextParam(value, held[i], dialect) : value;
        }
        // The Q parameters are declared after all the P parameters of the same row, and before the
        // next row's.
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (inlined[i]) declare("Q" + std::to_string(r) + "_" + std::to_string(i), i);
        body += "); ";
    }
    // With no rows the parameter list and the body would be empty, so `rows` must be at least 1.
    return "EXECUTE BLOCK (" + params + ") AS BEGIN " + body + "END";
}

// Adds to the normal items one extra column for each blob, in the order of `blobs`, with its bytes
// when they fit in `n`. With n = 100, a blob of 40 bytes comes along in the row and one of 101
// bytes gives NULL. A NULL blob gives NULL as well, so on NULL the reader must look at the blob
// column itself. `n` is the length of a VARCHAR and must be at least 1.
std::string SelectWithInlineBlobs(std::string_view table, const std::vector<std::string>& items,
                                  const std::vector<std::string>& blobs, unsigned n, int dialect) {
    const std::string length = std::to_string(n);
    std::vector<std::string> all = items;
    // A bare * cannot stand beside other select items in Firebird, but a qualified one can.
    if (all.empty()) all.push_back(QuoteIdentifier(table, dialect) + ".*");
    for (const auto& blob : blobs) {
        const std::string column = QuoteIdentifier(blob, dialect);
        all.push_back("IIF(OCTET_LENGTH(" + column + ") <= " + length + ", CAST(" + column +
                      " AS VARCHAR(" + length + ") CHARACTER SET OCTETS), NULL)");
    }
    return SelectItems(table, all, dialect);
}

// Builds a block that runs in the target database and pulls the rows of `select` from another one,
// so they do not pass through the client. `select` must deliver its columns in the order of
// `columns`. It returns one row: N, the rows inserted, and for a piece also R, the rows read, and
// the last key in K0, K1 and so on. `key` holds positions in `columns`, not names.
std::string CopyFromExternalSource(std::string_view table, const std::vector<std::string>& columns,
                                   std::string_view select, bool skipDuplicates, int dialect,
                                   const std::vector<std::size_t>& key, bool after) {
    const std::string quotedTable = QuoteIdentifier(table, dialect);
    auto typeOf = [&](std::size_t column) {
        return " TYPE OF COLUMN " + quotedTable + "." + QuoteIdentifier(columns[column], dialect);
    };
    std::string declare, into, values;
    // Numbered variables avoid quoting and cannot clash with N, R, LIM or the connection
    // parameters, whatever the columns are called.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string v = "V" + std::to_string(i);
        declare += "DECLARE " + v + typeOf(i) + "; ";
        into += (i ? ", :" : ":") + v;
        values += (i ? ", :" : ":") + v;
    }
    // N goes up only after its INSERT has succeeded, so in the form that skips duplicates a
    // refused row jumps over the count.
    std::string insert = "INSERT INTO " + quotedTable + " (" + columnList(columns, dialect) +
                         ") VALUES (" + values + "); N = N + 1;";
    // The inner BEGIN and END limit the handler to one row, so the loop goes on after a duplicate.
    // The two codes cover unique constraints and plain unique indexes; any other error still ends
    // the block.
    if (skipDuplicates)
        insert = "BEGIN " + insert +
                 " WHEN GDSCODE unique_key_violation, GDSCODE no_dup DO BEGIN END END";
    // A piece: the limit and the key it starts after go to the source query
    // as its parameters, and the last key read comes back for the next.
    std::string in, out, passed, counted, init;
    // Without a key the whole source is copied at once, with no limit, no R and no key returned.
    if (!key.empty()) {
        in = ", LIM INTEGER = ?";
        out = ", R INTEGER";
        passed = " (LIM := :LIM";
        counted = " R = R + 1;";
        init = "R = 0; ";
        for (std::size_t k = 0; k < key.size(); ++k) {
            const std::string n = std::to_string(k);
            // The first piece has no key to start after, so its L parameters are neither declared
            // nor passed; KeyPiece with the same `after` has no :K parameters either. They are
            // bound after LIM, in key order.
            if (after) {
                in += ", L" + n + typeOf(key[k]) + " = ?";
                passed += ", K" + n + " := :L" + n;
            }
            out += ", K" + n + typeOf(key[k]);
        }
        passed += ")";
    }
    // The V variables still hold the last row when the loop ends, so its key is copied out there.
    // If no row was read, they are NULL and R is 0. R below LIM means that the source has no more
    // rows.
    std::string keep;
    for (std::size_t k = 0; k < key.size(); ++k)
        keep += "K" + std::to_string(k) + " = :V" + std::to_string(key[k]) + "; ";
    // The parameters are bound by position: DSN, user, password and role, then LIM and the L
    // values for a piece. `select` goes in as a string literal, so its own quotes are doubled.
    return "EXECUTE BLOCK (DSN VARCHAR(1024) = ?, USR VARCHAR(128) = ?, PWD VARCHAR(128) = ?, RL "
           "VARCHAR(128) = ?" +
           in + ") RETURNS (N INTEGER" + out + ") AS " + declare + "BEGIN N = 0; " + init +
           "FOR EXECUTE STATEMENT (" + literal(select) + ")" + passed +
           " ON EXTERNAL DATA SOURCE :DSN AS USER :USR PASSWORD :PWD ROLE :RL INTO " + into +
           " DO BEGIN " + insert + counted + " END " + keep + "SUSPEND; END";
}

// Restricts `select` to the rows that come after a given key. `filtered` says that the text
// already has a WHERE, which must hold its condition in parentheses, as WhereClause does. The key
// must be unique and free of NULLs: rows equal to the last key are not read again, and a
// comparison with NULL drops the row.
std::string AfterKey(std::string_view select, bool filtered, const std::vector<std::string>& key,
                     int dialect) {
    std::string after, equal;
    // Each round adds one more equal column before the greater-than: for the key A, B the result
    // is "(A > :K0) OR (A = :K0 AND B > :K1)". After (5, 7) this finds (5, 8) and (6, 1) but not
    // (5, 7) or (4, 9).
    for (std::size_t k = 0; k < key.size(); ++k) {
        const std::string column = QuoteIdentifier(key[k], dialect);
        const std::string param = ":K" + std::to_string(k);
        after += (k ? " OR (" : "(") + equal + column + " > " + param + ")";
        equal += column + " = " + param + " AND ";
    }
    return std::string(select) + (filtered ? " AND (" : " WHERE (") + after + ")";
}

// The sort must follow the same key as AfterKey, or the last row of a piece would not mark where
// the next one starts. The names :LIM and :K0, :K1 are those that CopyFromExternalSource passes.
std::string KeyPiece(std::string_view select, bool filtered, const std::vector<std::string>& key,
                     bool after, int dialect) {
    return (after ? AfterKey(select, filtered, key, dialect) : std::string(select)) + " ORDER BY " +
           columnList(key, dialect) + " ROWS :LIM";
}

// --- character sets ---------------------------------------------------------

const char* const kCharacterSet =
    "SELECT CS.RDB$CHARACTER_SET_NAME, CS.RDB$CHARACTER_SET_ID, CS.RDB$BYTES_PER_CHARACTER "
    "FROM RDB$CHARACTER_SETS CS "
    "WHERE UPPER(CS.RDB$CHARACTER_SET_NAME) = UPPER(CAST(:NAME AS VARCHAR(63))) "
    "OR CS.RDB$CHARACTER_SET_ID = (SELECT FIRST 1 T.RDB$TYPE FROM RDB$TYPES T "
    "WHERE T.RDB$FIELD_NAME = 'RDB$CHARACTER_SET_NAME' "
    "AND UPPER(T.RDB$TYPE_NAME) = UPPER(CAST(:NAME AS VARCHAR(63))))";

// Gives 255 rows, for the bytes 1 to 255, each with the UTF-8 form of that byte in `charSet`. The
// first cast takes the byte as a character of the set, the next translates it to UTF8. For byte
// 233 in WIN1252, C holds the two bytes C3 A9. A byte that is no character by itself raises an
// error, which the inner handler turns into NULL so that the loop goes on.
std::string BytesAsUtf8(std::string_view charSet, int dialect) {
    // C carries the UTF-8 bytes as OCTETS, so the connection's set converts nothing.
    return "EXECUTE BLOCK RETURNS (B INTEGER, C VARCHAR(4) CHARACTER SET OCTETS) AS "
           "BEGIN B = 1; WHILE (B < 256) DO BEGIN "
           "BEGIN C = CAST(CAST(CAST(CAST(ASCII_CHAR(B) AS VARCHAR(1) CHARACTER SET OCTETS) "
           "AS VARCHAR(1) CHARACTER SET " +
           QuoteIdentifier(charSet, dialect) +
           ") AS VARCHAR(1) CHARACTER SET UTF8) AS VARCHAR(4) CHARACTER SET OCTETS); "
           "WHEN ANY DO C = NULL; END "
           "SUSPEND; B = B + 1; END END";
}

// Does for one character of any byte length what BytesAsUtf8 does for single bytes. Four bytes are
// enough, as no UTF-8 character is longer.
std::string CharacterAsUtf8(const THeldText& character, int dialect) {
    return "SELECT CAST(CAST(" + HeldTextParam("?", character, dialect) +
           " AS VARCHAR(1) CHARACTER SET UTF8) AS VARCHAR(4) CHARACTER SET OCTETS) "
           "FROM RDB$DATABASE";
}

// Lets the engine itself try whether a value fits the column's type, length and character set: a
// value that does not fit raises an error. Selecting from RDB$DATABASE means that the table is
// neither read nor changed.
std::string CastToColumn(std::string_view table, std::string_view column, int dialect,
                         const THeldText& held) {
    const std::string value = held.CharSet.empty() ? "?" : HeldTextParam("?", held, dialect);
    // Its length, not the value: text out would meet the connection's set.
    return "SELECT OCTET_LENGTH(CAST(" + value + " AS TYPE OF COLUMN " +
           QuoteIdentifier(table, dialect) + "." + QuoteIdentifier(column, dialect) +
           ")) FROM RDB$DATABASE";
}

namespace {
// The longest VARCHAR in UTF8, in characters.
constexpr unsigned kMaxUtf8Varchar = 8191;

// `bytes` serves as a length in characters, which is enough because a text never has more
// characters than bytes. The limit 8191 is 32765, the most bytes a VARCHAR can hold, divided by 4.
// A length of 0 becomes 1, as VARCHAR(0) is not valid.
std::string textType(unsigned bytes, std::string_view charSet) {
    if (bytes > kMaxUtf8Varchar) return "BLOB SUB_TYPE TEXT CHARACTER SET " + std::string(charSet);
    return "VARCHAR(" + std::to_string(std::max(bytes, 1u)) + ") CHARACTER SET " +
           std::string(charSet);
}
}  // namespace

// `value` is an SQL expression and is not quoted. With `asBytes`, the UTF-8 text is then cast to
// OCTETS so that the connection's set leaves it alone.
std::string TextAsUtf8(std::string_view value, unsigned bytes, bool asBytes) {
    const std::string utf8 = "CAST(" + std::string(value) + " AS " + textType(bytes, "UTF8") + ")";
    if (!asBytes) return utf8;
    // This must be the same limit as in textType, so that a BLOB is cast to a BLOB and a VARCHAR
    // to a VARCHAR.
    if (bytes > kMaxUtf8Varchar)
        return "CAST(" + utf8 + " AS BLOB SUB_TYPE TEXT CHARACTER SET OCTETS)";
    // Each character may take 4 bytes, so 10 gives VARCHAR(40). The largest case, 4 * 8191 =
    // 32764, still fits into a VARCHAR.
    return "CAST(" + utf8 + " AS VARCHAR(" + std::to_string(4 * std::max(bytes, 1u)) +
           ") CHARACTER SET OCTETS)";
}

// Passing 0 for `bytes` asks for a BLOB. The alias gives the column its name back, which a cast
// would lose.
std::string ColumnAsBytes(std::string_view column, unsigned bytes, int dialect) {
    const std::string name = QuoteIdentifier(column, dialect);
    if (bytes == 0)
        return "CAST(" + name + " AS BLOB SUB_TYPE TEXT CHARACTER SET OCTETS) AS " + name;
    return "CAST(" + name + " AS VARCHAR(" + std::to_string(bytes) + ") CHARACTER SET OCTETS) AS " +
           name;
}

// The inner cast makes the parameter plain bytes, so they arrive unchanged by the connection's
// set; the outer one declares which set they are in, without translating them. CharSet must be
// filled in, which InsertInto, InsertBlock and CastToColumn test first.
std::string HeldTextParam(std::string_view param, const THeldText& text, int dialect) {
    const std::string set = QuoteIdentifier(text.CharSet, dialect);
    if (text.Blob)
        return "CAST(CAST(" + std::string(param) +
               " AS BLOB SUB_TYPE BINARY) AS BLOB SUB_TYPE TEXT CHARACTER SET " + set + ")";
    // The two lengths count different things: ten characters of a set with up to 4 bytes each need
    // Bytes 40 and Characters 10. Both are raised to at least 1, as an empty text would otherwise
    // give VARCHAR(0).
    return "CAST(CAST(" + std::string(param) + " AS VARCHAR(" +
           std::to_string(std::max(text.Bytes, 1u)) + ") CHARACTER SET OCTETS) AS VARCHAR(" +
           std::to_string(std::max(text.Characters, 1u)) + ") CHARACTER SET " + set + ")";
}

// Types 14 and 37 are CHAR and VARCHAR, and 261 with subtype 1 is a text BLOB. The LEFT JOIN keeps
// a column whose character set is not recorded, with NULL as the name of its set.
const char* const kStoredTextSets =
    "SELECT RF.RDB$FIELD_NAME, F.RDB$CHARACTER_SET_ID, F.RDB$FIELD_LENGTH, "
    "CS.RDB$CHARACTER_SET_NAME FROM RDB$RELATION_FIELDS RF "
    "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
    "LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
    "WHERE RF.RDB$RELATION_NAME = :TABLENAME AND (F.RDB$FIELD_TYPE IN (14, 37) "
    "OR (F.RDB$FIELD_TYPE = 261 AND F.RDB$FIELD_SUB_TYPE = 1))";

// The set's name is quoted once here and handed on to textType as it is. The limit there applies
// to every set, so a column of 10000 bytes becomes a BLOB even in a set with one byte per
// character. Unlike ColumnAsBytes, this adds no alias.
std::string ColumnInCharSet(std::string_view column, std::string_view charSet, unsigned bytes,
                            bool blob, int dialect) {
    const std::string set = QuoteIdentifier(charSet, dialect);
    return "CAST(" + QuoteIdentifier(column, dialect) + " AS " +
           (blob ? "BLOB SUB_TYPE TEXT CHARACTER SET " + set : textType(bytes, set)) + ")";
}

// --- verification -------------------------------------------------------------

const char* const kTableKeys =
    "SELECT RC.RDB$CONSTRAINT_NAME, RC.RDB$CONSTRAINT_TYPE, S.RDB$FIELD_NAME, "
    "COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0) "
    "FROM RDB$RELATION_CONSTRAINTS RC "
    "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
    "JOIN RDB$RELATION_FIELDS RF ON RF.RDB$RELATION_NAME = RC.RDB$RELATION_NAME "
    "AND RF.RDB$FIELD_NAME = S.RDB$FIELD_NAME "
    "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
    "WHERE RC.RDB$RELATION_NAME = :TABLENAME "
    "AND RC.RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE') "
    "ORDER BY RC.RDB$CONSTRAINT_TYPE, RC.RDB$CONSTRAINT_NAME, S.RDB$FIELD_POSITION";

}  // namespace pump::sql
