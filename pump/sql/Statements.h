#pragma once
// Every statement text the pump sends. Names pass through ib::QuoteIdentifier
// for the SQL dialect of the database the statement is meant for (below 3 a
// name that needs quotes raises); values the catalogue is searched for are
// bound as parameters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pump::sql {

std::string SelectAll(std::string_view table, int dialect = 3);  // SELECT * FROM T
// SELECT a, b FROM T: each item an expression (a quoted name, a cast).
std::string SelectItems(std::string_view table, const std::vector<std::string>& items,
                        int dialect = 3);
std::string WhereClause(std::string_view filter);  // " WHERE (" filter ")", filter spliced as given
std::string DeleteFrom(std::string_view table, int dialect = 3);  // DELETE FROM T
// DELETE FROM T ROWS ?: a piece of an emptying, as many rows as the parameter says.
std::string DeleteSomeFrom(std::string_view table, int dialect = 3);
// Text a parameter carries as the bytes of the set it is held in: the
// connection's set, which cannot hold its every character, converts
// neither the parameter nor its bytes.
struct THeldText {
    std::string CharSet;  // empty: the parameter takes the column's type
    unsigned Bytes = 0;
    unsigned Characters = 0;
    bool Blob = false;
};
// CAST(CAST(:P AS VARCHAR(bytes) CHARACTER SET OCTETS) AS VARCHAR(n) CHARACTER SET S)
// (through a binary blob for a text blob).
std::string HeldTextParam(std::string_view param, const THeldText& text, int dialect = 3);

// INSERT INTO T (A, B)  VALUES (:A, :B); a parameter with held text in
// `declared` (by position) as HeldTextParam.
std::string InsertInto(std::string_view table, const std::vector<std::string>& columns,
                       int dialect = 3, const std::vector<THeldText>& declared = {});

// Catalogue: target columns that cannot be written (COMPUTED BY); :TABLENAME.
extern const char* const kReadOnlyColumns;
// Catalogue: the tables that own the keys a table's foreign keys reference,
// other than the table itself; :TABLENAME (twice).
extern const char* const kParentTables;
// Catalogue: every user trigger, told from the engine's own (system
// triggers, those that enforce CHECK constraints) by the catalogue, whatever
// its name.
extern const char* const kUserTriggers;
// Catalogue: whether a trigger is inactive; :TRIGGERNAME.
extern const char* const kTriggerInactive;
// Catalogue: every foreign key that is one side of a two-table cycle.
extern const char* const kCircularConstraints;
// Catalogue: the columns of an index in position order; :INDEXNAME.
extern const char* const kIndexFields;
// Catalogue: a foreign key's ON UPDATE and ON DELETE rules; :CONSTRAINTNAME.
extern const char* const kReferentialRules;
// Catalogue: every foreign key, with the columns of the cycle query.
extern const char* const kForeignKeys;
// Catalogue: every foreign key that references its own table, with the
// columns of the cycle query.
extern const char* const kSelfReferencingConstraints;
// Catalogue: whether an index is descending (RDB$INDEX_TYPE 1); :INDEXNAME.
extern const char* const kIndexType;
// Catalogue: how many constraints have the name; :CONSTRAINTNAME.
extern const char* const kConstraintCount;
// Catalogue: every CHECK constraint with its table and its text as written
// ("CHECK (...)"), one row each.
extern const char* const kCheckConstraints;
// Catalogue: a table's primary key columns in index order; :TABLENAME.
extern const char* const kPrimaryKeyColumns;
// Catalogue: every user generator (not those of identity columns).
extern const char* const kUserGenerators;
// Catalogue: the identity columns with their generators.
extern const char* const kIdentityColumns;
// SELECT GEN_ID(G, 0) FROM RDB$DATABASE: a generator's current value.
std::string GeneratorValue(std::string_view generator, int dialect = 3);
// ALTER SEQUENCE G RESTART WITH n: the next value is n + 1, as in the source.
std::string RestartSequence(std::string_view generator, std::int64_t value, int dialect = 3);
// ALTER TABLE T ALTER COLUMN C RESTART WITH n
std::string RestartIdentity(std::string_view table, std::string_view column, std::int64_t value,
                            int dialect = 3);
// SELECT MAX(C) FROM T: the largest value a column holds; NULL in an empty table.
std::string LargestValue(std::string_view table, std::string_view column, int dialect = 3);
// The database file as the engine that opened it names it.
extern const char* const kDatabaseFile;
// The database's file as the engine names it, when it was made, and the
// login and role that ask.
extern const char* const kDatabaseIdentity;
// Sets (a value) or removes (NULL) this attachment's run mark: ?.
extern const char* const kSetRunMark;
// How many attachments of this database hold the run mark ?.
extern const char* const kRunMarkSeen;

// The record of the schema changes a run made on its target and has not
// put back: a table of the tool's own in the target, one row a change (its
// facts, as the catalogue gave them), and one uncommitted row while a run
// holds the target (the run lock).
extern const char* const kRecordTable;  // the table's name
// Made once and kept: making and dropping a table leaves catalogue rows
// behind each time.
extern const char* const kCreateRecordTable;
// The record table's columns, in order and separated by commas, as the one
// query below gives them: any other layout is a table the tool did not make.
extern const char* const kRecordColumnList;
// The table named as the record's: its column list, or NULL when there is none.
extern const char* const kRecordTableColumns;
// One of the run lock's two rows (:OBJECT_NAME); inserted by a transaction
// that never commits. A run holds the target while it holds either row.
extern const char* const kInsertRunLock;
// A run's progress, kept while it is unfinished: its choices (:CHOICES, the
// front end's text), its source, its tables in copy order (:ENTRY,
// :OBJECT_NAME the target's, :TABLE_NAME the source's), and each table
// complete (:OBJECT_NAME), inserted in the transaction of the table's last
// commit.
extern const char* const kDeleteRunProgress;
extern const char* const kInsertRunChoices;
// The run's source as the distinct-databases check reads it (:FILE, its
// MON$DATABASE_NAME, and :CREATED, its creation time): a run that finishes
// this one must read the same database.
extern const char* const kInsertRunSource;
extern const char* const kInsertRunTable;
extern const char* const kInsertTableDone;
// KIND, OBJECT_NAME, TABLE_NAME, CHECK_SOURCE of those rows.
extern const char* const kRunProgress;
// Around a look at the second row: inserted to see that no run holds it,
// then undone, so that a renewal can take it.
extern const char* const kRunLockProbe;
extern const char* const kRunLockProbeUndo;
// One change: :ENTRY, :KIND, :OBJECT_NAME, :TABLE_NAME, :KEY_COLUMNS,
// :REFERENCED_TABLE, :REFERENCED_COLUMNS, :UPDATE_RULE, :DELETE_RULE,
// :INDEX_NAME, :DESCENDING_INDEX, :CHECK_SOURCE.
extern const char* const kInsertChange;
// Removes one change: :KIND, :OBJECT_NAME.
extern const char* const kDeleteChange;
// Every change, oldest first, with the columns of kInsertChange in order.
extern const char* const kPendingChanges;
// A journal file of an earlier version whose changes the record took over,
// by the file's identity, kept until the file is gone: a run that finds
// the file again removes it instead of taking it over twice.
extern const char* const kJournalTakenCount;
extern const char* const kInsertJournalTaken;
extern const char* const kDeleteJournalTaken;
// Who could write the record's rows, one row for each way: the login, or an
// object ("procedure P") that writes for whoever runs it, how ("owns the
// database"), and the login that asks; each trimmed.
extern const char* const kRecordWriters;
// Catalogue: how many tables have the name; :TABLENAME.
extern const char* const kTableCount;
// Catalogue: how many columns of a table have the name; :TABLENAME, :COLUMNNAME.
extern const char* const kColumnCount;
// Catalogue: whether a trigger exists; :TRIGGERNAME.
extern const char* const kTriggerCount;
// Catalogue: the indexes of a table's primary and unique keys; :TABLENAME.
extern const char* const kUniqueKeyIndexes;
// Catalogue: a table's active indexes that no constraint owns (those a
// run may switch off for the copy and rebuild after), with whether each is
// unique; :TABLENAME.
extern const char* const kPlainIndexes;
// Catalogue: whether an index is inactive (1 or 0); :INDEXNAME.
extern const char* const kIndexInactive;
// Catalogue: whether an index exists; :INDEXNAME.
extern const char* const kIndexCount;
// Catalogue: an index's table, and 0 when it is a plain index of the user's
// (no constraint's, not the engine's); no row when there is no such index.
// :INDEXNAME.
extern const char* const kIndexKind;
// Catalogue: 0 when a trigger is a user's (not the engine's, no CHECK's);
// no row when there is no such trigger. :TRIGGERNAME.
extern const char* const kTriggerKind;
// 1 when the database's forced writes are off, else 0.
extern const char* const kForcedWritesOff;
// The user connections to the database from other processes than the one
// with the process id ?: a connection in the same process has none
// embedded, and this process's through a server carries its id.
extern const char* const kOtherProcessConnections;
// The same connections, one row each: MON$ATTACHMENT_ID, the login, the
// program, its process id and its address (each NULL where not shown).
extern const char* const kOtherProcessAttachments;

// A run's marks on connections of its own, held for the run: in its source
// that it reads, in its target that it writes; ? is the run's mark.
extern const char* const kMarkRunReads;
extern const char* const kMarkRunWrites;
// The connections to this database that carry another run's mark (not ?)
// of reading it or of writing it, as far as this login's monitoring shows
// them; columns as kOtherProcessAttachments.
extern const char* const kOtherRunsReading;
extern const char* const kOtherRunsWriting;
// Read without waiting and without older versions: a lock conflict says
// that a run holds this database's run lock (its uncommitted row).
extern const char* const kRunLockHeld;

std::string AlterTrigger(std::string_view trigger, bool active,
                         int dialect = 3);  // ALTER TRIGGER N ACTIVE|INACTIVE
std::string DropConstraint(std::string_view table, std::string_view constraint, int dialect = 3);
std::string AlterIndex(std::string_view index, bool active,
                       int dialect = 3);  // ALTER INDEX I ACTIVE|INACTIVE
// ALTER TABLE T ADD CONSTRAINT C FOREIGN KEY (A,B) REFERENCES P (X,Y)[ ON UPDATE r][ ON DELETE r]
//   USING [DESC ]INDEX I;
// A rule of RESTRICT (the engine's default) is left out. The index keeps its
// name and order, so the key comes back exactly as it was; USING is left out
// for an ascending index named as the key, which is what the engine makes.
struct ForeignKeyText {
    std::string_view table, constraint;
    const std::vector<std::string>& columns;
    std::string_view referencedTable;
    const std::vector<std::string>& referencedColumns;
    std::string_view updateRule, deleteRule;
    std::string_view indexName;
    bool descending;
    int dialect = 3;
};
std::string AddForeignKey(const ForeignKeyText& key);
// ALTER TABLE T ADD CONSTRAINT C <source>; with `source` ("CHECK (...)")
// as the catalogue holds it, so the constraint's source comes back byte for
// byte: its spelling, its blanks and its line ends.
std::string AddCheck(std::string_view table, std::string_view constraint, std::string_view source,
                     int dialect = 3);
// SELECT COUNT(*) FROM T WHERE NOT (condition): the rows a CHECK refuses
// (a condition that is unknown passes a CHECK).
std::string CountBreaches(std::string_view table, std::string_view condition, int dialect = 3);
// SELECT FIRST n keys FROM T WHERE NOT (condition)
std::string FirstBreaches(std::string_view table, const std::vector<std::string>& keys,
                          std::string_view condition, int n, int dialect = 3);
// SELECT FIRST 1 1 FROM T C WHERE C.A IS NOT NULL ... AND NOT EXISTS
//   (SELECT 1 FROM P R WHERE R.X = C.A ...): a row the key would refuse.
std::string FirstOrphan(std::string_view table, const std::vector<std::string>& columns,
                        std::string_view referencedTable,
                        const std::vector<std::string>& referencedColumns, int dialect = 3);

// Catalogue: the tables whose foreign keys to a table delete or change their
// own rows when a row of that table is deleted (ON DELETE CASCADE, SET NULL,
// SET DEFAULT), other than the table itself; :TABLENAME (twice).
extern const char* const kCascadingChildren;
// The tables, their keys and the keys' indexes whose keys to :TABLENAME
// forbid deleting a row that a row of theirs refers to (RESTRICT, NO ACTION).
extern const char* const kRestrictingChildren;
// Catalogue: every column of a table; :TABLENAME.
extern const char* const kColumns;
// SELECT FIRST 1 1 FROM T: one row when T has any.
std::string AnyRow(std::string_view table, int dialect = 3);
// SELECT FIRST 1 1 FROM T WHERE every column of a foreign key IS NOT NULL:
// whether a row of T refers through that key.
std::string AnyReferringRow(std::string_view table, const std::vector<std::string>& keyColumns,
                            int dialect);

// --- character sets ---------------------------------------------------------

// Catalogue: a character set by its name or an alias of it, letter case
// aside: its name, number and most bytes per character; :NAME (twice).
extern const char* const kCharacterSet;
// Rows (B, C) for each byte B from 1 to 255: the character of set S that B
// is, as the engine converts it into UTF8, in UTF-8 bytes (NULL where it
// refuses the byte).
// The bytes are made on the server, whatever the connection's set.
std::string BytesAsUtf8(std::string_view charSet, int dialect = 3);
// One character, bound as the bytes of `character`'s set, as UTF-8 bytes,
// whatever the connection's set.
std::string CharacterAsUtf8(const THeldText& character, int dialect = 3);
// SELECT OCTET_LENGTH(CAST(? AS TYPE OF COLUMN T.C)) FROM RDB$DATABASE:
// whether a value goes into the column; `held`: the value is held text
// (HeldTextParam).
std::string CastToColumn(std::string_view table, std::string_view column, int dialect = 3,
                         const THeldText& held = {});
// CAST(X AS VARCHAR(n) CHARACTER SET UTF8), or a UTF8 text blob beyond what
// a VARCHAR holds: text in one form whatever set it is held in. `value` is
// an expression; `bytes` its most bytes. `asBytes`: those UTF-8 bytes as
// OCTETS, which no connection set transliterates.
std::string TextAsUtf8(std::string_view value, unsigned bytes, bool asBytes = false);
// CAST(C AS VARCHAR(n) CHARACTER SET OCTETS) AS C: a text column's bytes in
// its own set, which no connection set transliterates; `bytes`: its length
// (0: a text blob's, as a text blob in OCTETS).
std::string ColumnAsBytes(std::string_view column, unsigned bytes, int dialect = 3);
// Catalogue: each CHAR, VARCHAR and text blob column of :TABLENAME, its
// character set's number, its length in bytes and its set's name.
extern const char* const kStoredTextSets;
// CAST(C AS VARCHAR(n) CHARACTER SET S), or a text blob in S: a NONE
// column's bytes taken as text of S (the engine checks nothing).
std::string ColumnInCharSet(std::string_view column, std::string_view charSet, unsigned bytes,
                            bool blob, int dialect = 3);

// --- copy path ----------------------------------------------------------------

// SELECT COUNT(*) FROM T
std::string CountAll(std::string_view table, int dialect = 3);
// SELECT COUNT(*) FROM (SELECT FIRST n 1 FROM T): T's rows, counted up to n.
std::string CountUpTo(std::string_view table, std::int64_t n, int dialect = 3);
// The name of character set :ID.
extern const char* const kCharacterSetName;

// A CHAR column in UTF-8 read as the VARCHAR of its characters, so that its
// padding to a length in bytes does not travel as characters.
struct TCharAsVarchar {
    unsigned Characters = 0;  // 0: the column as it is
    unsigned CharSet = 0;     // UTF8 or UNICODE_FSS
};
// SELECT A, B FROM T: the copy's columns by name; column i is read as
// CAST(... AS VARCHAR(n) CHARACTER SET ...) where asVarchar[i] says so.
std::string SelectColumns(std::string_view table, const std::vector<std::string>& columns,
                          int dialect = 3, const std::vector<TCharAsVarchar>& asVarchar = {});
// EXECUTE BLOCK (P0_0 TYPE OF COLUMN T.A = ?, ...) AS BEGIN
// INSERT INTO T (A, ...) VALUES (:P0_0, ...); ... END
// `rows` INSERTs whose parameters are numbered row by row, column by column.
// A column marked in `inlined` has a second parameter after the row's others
// (Q0_i, the value carried inline) that wins over P0_i when it is not NULL.
// A column with held text in `held` (by position) takes its parameter as
// the text's bytes, put in its set as HeldTextParam does (never inline).
std::string InsertBlock(std::string_view table, const std::vector<std::string>& columns, int rows,
                        const std::vector<bool>& inlined, int dialect = 3,
                        const std::vector<THeldText>& held = {});
// SELECT T.*, IIF(OCTET_LENGTH(B) <= n, CAST(B AS VARCHAR(n) CHARACTER SET OCTETS), NULL), ... FROM
// T: each blob of `blobs` again, as its bytes when it has at most n of them.
// `items` in place of T.* when there are any (SelectItems).
std::string SelectWithInlineBlobs(std::string_view table, const std::vector<std::string>& items,
                                  const std::vector<std::string>& blobs, unsigned n,
                                  int dialect = 3);
// One statement run on the target that copies a table from another database
// of the same server: the four parameters are the source's name, user,
// password and role, so that none of them stands in the text. Its one row
// holds the number of rows inserted (N). `select` is the source query; with
// `skipDuplicates` a row that violates a unique key or index is passed over.
// With `key` (positions in `columns`, in the key's order) the block copies
// one piece of the table (`select` from KeyPiece): its fifth parameter is the
// piece's most rows (LIM), then, with `after`, the key the piece starts after
// (L0, L1, ...); its row holds after N the rows read (R) and the last key
// read (K0, K1, ...).
std::string CopyFromExternalSource(std::string_view table, const std::vector<std::string>& columns,
                                   std::string_view select, bool skipDuplicates, int dialect = 3,
                                   const std::vector<std::size_t>& key = {}, bool after = false);
// `select` narrowed to the rows after the key :K0, :K1, ... (key order:
// A > :K0 OR (A = :K0 AND B > :K1) ...); `filtered`: it ends in a WHERE
// clause already.
std::string AfterKey(std::string_view select, bool filtered, const std::vector<std::string>& key,
                     int dialect = 3);
// One piece of a table in key order: `select` (AfterKey's, with `after`) in
// key order, at most :LIM rows.
std::string KeyPiece(std::string_view select, bool filtered, const std::vector<std::string>& key,
                     bool after, int dialect = 3);

// --- verification -------------------------------------------------------------

// Catalogue: the primary and unique keys of a table with their columns and
// whether each is NOT NULL, primary key first; :TABLENAME.
extern const char* const kTableKeys;

}  // namespace pump::sql
