#pragma once
// Table names as a caller types them, matched against a database's catalogue.

#include <string>
#include <string_view>
#include <vector>

#include "ib/StringList.h"

namespace ib {
class TIBDatabase;
}

namespace pump {

// The tables a run may copy: the database's user tables, without the
// tool's own record of pending schema changes (never listed, copied or
// emptied).
ib::TStringList UserTableNames(ib::TIBDatabase& database);

struct NameMatch {
    enum class Kind { Found, Unknown, Ambiguous };
    Kind kind = Kind::Unknown;
    std::string name;                     // the catalogue's spelling, when Found
    std::vector<std::string> candidates;  // the names that differ only in case, when Ambiguous
};

// The exact name first; else the one catalogue name that differs from
// `typed` only in letter case. Two or more such names are ambiguous.
NameMatch MatchTableName(const ib::TStringList& catalogue, std::string_view typed);

// MatchTableName's result, or ECheckError naming `typed` and `database`
// ("source", "target") when it is unknown or ambiguous.
std::string ResolveTableName(const ib::TStringList& catalogue, std::string_view typed,
                             std::string_view database);

}  // namespace pump
