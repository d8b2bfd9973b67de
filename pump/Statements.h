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

}  // namespace pump::sql
