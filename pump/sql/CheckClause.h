#pragma once
// A CHECK constraint's source and a table's filter are the pieces of text
// the tool puts into a statement as they stand (a condition has no facts to
// build it from). Each goes in only when it is one clause, or one
// expression, and nothing else.

#include <optional>
#include <string_view>

namespace pump::sql {

// Whether `source` is "CHECK (condition)" with nothing after the closing
// parenthesis but blanks: no ';', and no literal, quoted name or comment
// left open to hide a second clause or statement.
bool IsOneCheckClause(std::string_view source);
// The condition of such a clause, between its parentheses; none when
// `source` is not one.
std::optional<std::string_view> CheckCondition(std::string_view source);

// What keeps a row condition (a table's filter) from being one expression
// that parentheses can hold: a ';', a ')' it did not open, or a
// parenthesis, literal, quoted name or comment left open. None when it is
// one; a condition is otherwise the user's SQL, as written.
std::optional<std::string_view> ExpressionFault(std::string_view condition);

// Whether `rule` is a referential action as the catalogue names it
// ("CASCADE", "SET NULL", "SET DEFAULT", "NO ACTION", "RESTRICT"), or empty.
bool IsReferentialRule(std::string_view rule);

}  // namespace pump::sql
