#pragma once

#include <string>
#include <string_view>

namespace ib {

// The one place that turns a catalogue name into SQL text: a plain upper-case
// identifier that is not a reserved word goes in as it is; any other name is
// double-quoted with inner quotes doubled, so no name can change what a
// statement does.
std::string QuoteIdentifier(std::string_view name);

}  // namespace ib
