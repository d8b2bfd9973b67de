/*
 * Looks a typed name up in two passes, so that an exact spelling wins even where other entries
 * differ from it only in case.
 */
#include "TableNames.h"

#include <algorithm>

namespace cli {

NameMatch MatchTableName(const ib::TStringList& catalogue, std::string_view typed) {
    if (std::find(catalogue.begin(), catalogue.end(), typed) != catalogue.end())
        return {NameMatch::Kind::Found, std::string(typed), {}};
    std::vector<std::string> sameText;
    std::copy_if(catalogue.begin(), catalogue.end(), std::back_inserter(sameText),
                 [&](const std::string& name) { return ib::SameText(name, typed); });
    // With Orders and ORDERS listed, "orders" is ambiguous, while "ORDERS" was already found
    // above.
    if (sameText.size() == 1) return {NameMatch::Kind::Found, sameText.front(), {}};
    if (sameText.empty()) return {NameMatch::Kind::Unknown, {}, {}};
    return {NameMatch::Kind::Ambiguous, {}, std::move(sameText)};
}

}  // namespace cli
