#pragma once
// Typed table names against a database's catalogue.

#include <string>
#include <string_view>
#include <vector>

#include "ib/StringList.h"

namespace cli {

struct NameMatch {
    enum class Kind { Found, Unknown, Ambiguous };
    Kind kind = Kind::Unknown;
    std::string name;                     // the catalogue's spelling, when Found
    std::vector<std::string> candidates;  // the names that differ only in case, when Ambiguous
};

// The exact name first; else the one catalogue name that differs from
// `typed` only in letter case. Two or more such names are ambiguous.
NameMatch MatchTableName(const ib::TStringList& catalogue, std::string_view typed);

}  // namespace cli
