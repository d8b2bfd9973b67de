#pragma once

#include <string>
#include <string_view>

namespace ib {

// The one place that turns a catalogue name into SQL text: a plain upper-case
// identifier that is not a reserved word goes in as it is; any other name is
// double-quoted with inner quotes doubled, so no name can change what a
// statement does.
std::string QuoteIdentifier(std::string_view name);

// The same for a statement of the given SQL dialect. Below dialect 3 double
// quotes delimit strings, so there a name goes in only unquoted: a name that
// needs quotes (lower case, blanks, quotes, a reserved word) raises
// EIBClientError naming it.
std::string QuoteIdentifier(std::string_view name, int dialect);

// Whether `name` can stand unquoted in a statement: it goes in as it is and
// means the same name in every dialect.
bool IsPlainIdentifier(std::string_view name);

}  // namespace ib
