#pragma once
// Every statement text the pump sends. Names pass through ib::QuoteIdentifier;
// values the catalogue is searched for are bound as parameters.

#include <string>
#include <string_view>
#include <vector>

namespace pump::sql {

std::string SelectAll(std::string_view table);          // SELECT * FROM T
std::string WhereClause(std::string_view filter);       // " WHERE (" filter ")", filter spliced as given
std::string DeleteFrom(std::string_view table);         // DELETE FROM T
// INSERT INTO T (A, B)  VALUES (:A, :B)
std::string InsertInto(std::string_view table, const std::vector<std::string>& columns);

// Catalogue: target columns that cannot be written (COMPUTED BY); :TABLENAME.
extern const char* const kReadOnlyColumns;
// Catalogue: the tables that own the keys a table's foreign keys reference,
// other than the table itself; :TABLENAME (twice).
extern const char* const kParentTables;
// Catalogue: every user trigger (not RDB$..., not CHECK_...).
extern const char* const kUserTriggers;
// Catalogue: whether a trigger is inactive; :TRIGGERNAME.
extern const char* const kTriggerInactive;
// Catalogue: every foreign key that is one side of a two-table cycle.
extern const char* const kCircularConstraints;
// Catalogue: the columns of an index in position order; :INDEXNAME.
extern const char* const kIndexFields;
// Catalogue: a foreign key's ON UPDATE and ON DELETE rules; :CONSTRAINTNAME.
extern const char* const kReferentialRules;

std::string AlterTrigger(std::string_view trigger, bool active);  // ALTER TRIGGER N ACTIVE|INACTIVE
std::string DropConstraint(std::string_view table, std::string_view constraint);
// ALTER TABLE T ADD CONSTRAINT C FOREIGN KEY (A,B) REFERENCES P (X,Y)[ ON UPDATE r][ ON DELETE r];
// A rule of RESTRICT (the engine's default) is left out.
std::string AddForeignKey(std::string_view table, std::string_view constraint,
                          const std::vector<std::string>& columns, std::string_view referencedTable,
                          const std::vector<std::string>& referencedColumns, std::string_view updateRule,
                          std::string_view deleteRule);

// --- copy path ----------------------------------------------------------------

// SELECT COUNT(*) FROM T
std::string CountAll(std::string_view table);
// SELECT A, B FROM T: the copy's columns by name.
std::string SelectColumns(std::string_view table, const std::vector<std::string>& columns);
// EXECUTE BLOCK (P0_0 TYPE OF COLUMN T.A = ?, ...) AS BEGIN
// INSERT INTO T (A, ...) VALUES (:P0_0, ...); ... END
// `rows` INSERTs whose parameters are numbered row by row, column by column.
// A column marked in `inlined` has a second parameter after the row's others
// (Q0_i, the value carried inline) that wins over P0_i when it is not NULL.
std::string InsertBlock(std::string_view table, const std::vector<std::string>& columns, int rows,
                        const std::vector<bool>& inlined);
// SELECT T.*, IIF(OCTET_LENGTH(B) <= n, CAST(B AS VARCHAR(n) CHARACTER SET OCTETS), NULL), ... FROM T:
// each blob of `blobs` again, as its bytes when it has at most n of them.
std::string SelectAllWithInlineBlobs(std::string_view table, const std::vector<std::string>& blobs,
                                     unsigned n);
// One statement run on the target that copies a table from another database
// of the same server: the four parameters are the source's name, user,
// password and role, so that none of them stands in the text. Its one row
// holds the number of rows inserted (N). `select` is the source query; with
// `skipDuplicates` a row that violates a unique key or index is passed over.
std::string CopyFromExternalSource(std::string_view table, const std::vector<std::string>& columns,
                                   std::string_view select, bool skipDuplicates);

}  // namespace pump::sql
