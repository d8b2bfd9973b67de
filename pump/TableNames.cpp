// Chosen table names resolved against the catalogues, before a run changes
// anything.
#include "TableNames.h"

#include <algorithm>
#include <iterator>

#include "KOVIBDataPump.h"
#include "common/Text.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/sql/Statements.h"

namespace pump {

// The exact comparison has to come first, as quoted names may differ only in case. With ORDERS and
// Orders in the catalogue, typing Orders finds that table, while typing orders matches both and is
// ambiguous.
NameMatch MatchTableName(const ib::TStringList& catalogue, std::string_view typed) {
    if (std::find(catalogue.begin(), catalogue.end(), typed) != catalogue.end())
        return {NameMatch::Kind::Found, std::string(typed), {}};
    std::vector<std::string> sameText;
    std::copy_if(catalogue.begin(), catalogue.end(), std::back_inserter(sameText),
                 [&](const std::string& name) { return ib::SameText(name, typed); });
    if (sameText.size() == 1) return {NameMatch::Kind::Found, sameText.front(), {}};
    if (sameText.empty()) return {NameMatch::Kind::Unknown, {}, {}};
    // Two or more matches are handed back as candidates so that ResolveTableName can list them;
    // name stays empty.
    return {NameMatch::Kind::Ambiguous, {}, std::move(sameText)};
}

std::string ResolveTableName(const ib::TStringList& catalogue, std::string_view typed,
                             std::string_view database) {
    NameMatch match = MatchTableName(catalogue, typed);
    const std::string where = " in the " + std::string(database) + " database";
    switch (match.kind) {
        case NameMatch::Kind::Found:
            return match.name;
        case NameMatch::Kind::Ambiguous: {
            std::string names;
            for (const auto& name : match.candidates) names += (names.empty() ? "" : ", ") + name;
            throw ECheckError("Table name " + std::string(typed) + " is ambiguous" + where +
                              ", which has " + names + "; give the exact name");
        }
        case NameMatch::Kind::Unknown:
            // Leaves the switch for the throw below, which adds suggestions drawn from the same
            // catalogue.
            break;
    }
    throw ECheckError("Table " + std::string(typed) + " is unknown" + where +
                      common::DidYouMean(common::ClosestNames(catalogue, typed)));
}

ib::TStringList UserTableNames(ib::TIBDatabase& database) {
    ib::TStringList names, user;
    database.GetTableNames(names, false);
    // The record table is dropped here, so ResolveTableNames reports it as unknown if someone
    // names it, just like a table that does not exist.
    for (const std::string& name : names)
        if (name != sql::kRecordTable) user.Add(name);
    return user;
}

// Replaces typed names with the catalogue's spelling. Each result keeps its list's order and
// length, so a source and target name paired by position stay paired.
void TKOVIBDataPump::ResolveTableNames(ib::TStringList& SourceNames, ib::TStringList& TargetNames) {
    auto resolved = [](ib::TIBDatabase& database, const ib::TStringList& names,
                       std::string_view role) {
        // The catalogue is read once per list, not once per name.
        const ib::TStringList catalogue = UserTableNames(database);
        ib::TStringList result;
        for (const std::string& name : names) result.Add(ResolveTableName(catalogue, name, role));
        return result;
    };
    ib::TStringList sourceNames = resolved(source(), SourceNames, "source");
    ib::TStringList targetNames = resolved(target(), TargetNames, "target");
    // Both lists are resolved into locals before either argument is assigned: an unknown target
    // name throws while the caller's source list is still as typed.
    SourceNames = std::move(sourceNames);
    TargetNames = std::move(targetNames);
}

}  // namespace pump
