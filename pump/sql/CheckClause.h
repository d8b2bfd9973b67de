#pragma once
// A CHECK constraint's source is the one piece of text the tool puts into a
// statement as it stands (a condition has no facts to build it from). It
// goes in only when it is one CHECK clause and nothing else.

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

// Whether `rule` is a referential action as the catalogue names it
// ("CASCADE", "SET NULL", "SET DEFAULT", "NO ACTION", "RESTRICT"), or empty.
bool IsReferentialRule(std::string_view rule);

}  // namespace pump::sql
