#pragma once
// Internal: turns :NAME parameter markers into the engine's positional "?".

#include <string>
#include <string_view>
#include <vector>

namespace ib {

struct ParsedSQL {
    std::string text;                // with every marker replaced by "?"
    std::vector<std::string> names;  // one per marker, in text order
};

// Markers inside string literals, quoted identifiers and comments are left
// alone. A quoted marker (:"Mixed Name") keeps its case; a plain one is folded
// to upper case, as the engine folds unquoted names.
ParsedSQL ParseParams(std::string_view sql);

}  // namespace ib
