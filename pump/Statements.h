#pragma once
// Every statement text the pump sends. Names pass through ib::QuoteIdentifier
// for the SQL dialect of the database the statement is meant for (below 3 a
// name that needs quotes raises); values the catalogue is searched for are
// bound as parameters.

#include <string>
#include <string_view>
#include <vector>

namespace pump::sql {

std::string SelectAll(std::string_view table, int dialect = 3);  // SELECT * FROM T
std::string WhereClause(std::string_view filter);  // " WHERE (" filter ")", filter spliced as given
std::string DeleteFrom(std::string_view table, int dialect = 3);  // DELETE FROM T
// INSERT INTO T (A, B)  VALUES (:A, :B)
std::string InsertInto(std::string_view table, const std::vector<std::string>& columns,
                       int dialect = 3);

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

std::string AlterTrigger(std::string_view trigger, bool active,
                         int dialect = 3);  // ALTER TRIGGER N ACTIVE|INACTIVE
std::string DropConstraint(std::string_view table, std::string_view constraint, int dialect = 3);
// ALTER TABLE T ADD CONSTRAINT C FOREIGN KEY (A,B) REFERENCES P (X,Y)[ ON UPDATE r][ ON DELETE r];
// A rule of RESTRICT (the engine's default) is left out.
std::string AddForeignKey(std::string_view table, std::string_view constraint,
                          const std::vector<std::string>& columns, std::string_view referencedTable,
                          const std::vector<std::string>& referencedColumns,
                          std::string_view updateRule, std::string_view deleteRule,
                          int dialect = 3);

// Catalogue: the tables whose foreign keys to a table delete or change their
// own rows when a row of that table is deleted (ON DELETE CASCADE, SET NULL,
// SET DEFAULT), other than the table itself; :TABLENAME (twice).
extern const char* const kCascadingChildren;
// Catalogue: every column of a table; :TABLENAME.
extern const char* const kColumns;
// SELECT FIRST 1 1 FROM T: one row when T has any.
std::string AnyRow(std::string_view table, int dialect = 3);

}  // namespace pump::sql
