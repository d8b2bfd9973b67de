#include "Statements.h"

#include "ib/Identifier.h"

namespace pump::sql {

using ib::QuoteIdentifier;

std::string SelectAll(std::string_view table) { return "SELECT * FROM " + QuoteIdentifier(table); }

std::string WhereClause(std::string_view filter) { return " WHERE (" + std::string(filter) + ")"; }

std::string DeleteFrom(std::string_view table) { return "DELETE FROM " + QuoteIdentifier(table); }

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

const char* const kReadOnlyColumns =
    "SELECT RF.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS RF "
    "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
    "WHERE RF.RDB$RELATION_NAME = :TABLENAME AND F.RDB$COMPUTED_BLR IS NOT NULL";

}  // namespace pump::sql
