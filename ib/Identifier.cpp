/*
 * Decides whether a catalogue name can stand bare in SQL text and builds the double-quoted form
 * when it cannot. The test for a plain name joins a character check to a lookup in a fixed table
 * of reserved words, and both quoting functions rest on it. The overload that takes a dialect
 * hands its work to the simpler one and adds the refusal needed where quotes cannot mark a name.
 */
#include "Identifier.h"

#include <algorithm>
#include <array>
#include <string>

#include "Exception.h"

namespace ib {

namespace {
// clang-format off
// Reserved words of Firebird 3 SQL, sorted for binary search.
constexpr std::array<std::string_view, 196> kReserved = {
    "ADD", "ADMIN", "ALL", "ALTER", "AND", "ANY", "AS", "AT", "AVG", "BEGIN", "BETWEEN", "BIGINT",
    "BIT_LENGTH", "BLOB", "BOOLEAN", "BOTH", "BY", "CASE", "CAST", "CHAR", "CHARACTER",
    "CHARACTER_LENGTH", "CHAR_LENGTH", "CHECK", "CLOSE", "COLLATE", "COLUMN", "COMMIT", "CONNECT",
    "CONSTRAINT", "CORR", "COUNT", "COVAR_POP", "COVAR_SAMP", "CREATE", "CROSS", "CURRENT",
    "CURRENT_CONNECTION", "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_TRANSACTION", "CURRENT_USER", "CURSOR", "DATE", "DAY", "DEC", "DECIMAL", "DECLARE",
    "DEFAULT", "DELETE", "DELETING", "DETERMINISTIC", "DISCONNECT", "DISTINCT", "DOUBLE", "DROP",
    "ELSE", "END", "ESCAPE", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FILTER",
    "FLOAT", "FOR", "FOREIGN", "FROM", "FULL", "FUNCTION", "GDSCODE", "GLOBAL", "GRANT", "GROUP",
    "HAVING", "HOUR", "IN", "INDEX", "INNER", "INSENSITIVE", "INSERT", "INSERTING", "INT",
    "INTEGER", "INTO", "IS", "JOIN", "LEADING", "LEFT", "LIKE", "LONG", "LOWER", "MAX", "MERGE",
    "MIN", "MINUTE", "MONTH", "NATIONAL", "NATURAL", "NCHAR", "NO", "NOT", "NULL", "NUMERIC",
    "OCTET_LENGTH", "OF", "OFFSET", "ON", "ONLY", "OPEN", "OR", "ORDER", "OUTER", "OVER",
    "PARAMETER", "PLAN", "POSITION", "POST_EVENT", "PRECISION", "PRIMARY", "PROCEDURE",
    "RDB$DB_KEY", "RDB$RECORD_VERSION", "REAL", "RECORD_VERSION", "RECREATE", "RECURSIVE",
    "REFERENCES", "REGR_AVGX", "REGR_AVGY", "REGR_COUNT", "REGR_INTERCEPT", "REGR_R2",
    "REGR_SLOPE", "REGR_SXX", "REGR_SXY", "REGR_SYY", "RELEASE", "RETURN", "RETURNING_VALUES",
    "RETURNS", "REVOKE", "RIGHT", "ROLLBACK", "ROW", "ROWS", "ROW_COUNT", "SAVEPOINT", "SCROLL",
    "SECOND", "SELECT", "SENSITIVE", "SET", "SIMILAR", "SMALLINT", "SOME", "SQLCODE", "SQLSTATE",
    "START", "STDDEV_POP", "STDDEV_SAMP", "SUM", "TABLE", "THEN", "TIME", "TIMESTAMP", "TO",
    "TRAILING", "TRIGGER", "TRIM", "TRUE", "UNION", "UNIQUE", "UNKNOWN", "UPDATE", "UPDATING",
    "UPPER", "USER", "USING", "VALUE", "VALUES", "VARCHAR", "VARIABLE", "VARYING", "VAR_POP",
    "VAR_SAMP", "VIEW", "WHEN", "WHERE", "WHILE", "WITH", "YEAR"};
// clang-format on

}  // namespace

// The first character must be a letter. The empty check comes first because name[0] may not be
// read on an empty view. A$1 passes the character checks, while 1A, _A and Ab do not.
bool IsPlainIdentifier(std::string_view name) {
    if (name.empty() || name[0] < 'A' || name[0] > 'Z') return false;
    bool plainCharacters = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    });
    // The search compares bytes, so the table must stay in byte order, where an underscore sorts
    // after the upper-case letters: CHARACTER_LENGTH stands before CHAR_LENGTH. A word added out
    // of place can be missed and would then go out unquoted.
    return plainCharacters && !std::binary_search(kReserved.begin(), kReserved.end(), name);
}

std::string QuoteIdentifier(std::string_view name) {
    if (IsPlainIdentifier(name)) return std::string(name);
    std::string quoted = "\"";
    for (char c : name) {
        // Writing an inner quote twice keeps it from ending the identifier: A"B becomes "A""B".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string QuoteIdentifier(std::string_view name, int dialect) {
    // Below dialect 3 just the plain names get past this line, so the result there carries no
    // quotes: ORDERS is returned as it is, Orders raises.
    if (dialect >= 3 || IsPlainIdentifier(name)) return QuoteIdentifier(name);
    throw EIBClientError("The name " + QuoteIdentifier(name) + " cannot be used in a dialect " +
                         std::to_string(dialect) +
                         " database: there a name must be upper case letters, digits, _ or $ and "
                         "not a reserved word");
}

}  // namespace ib
