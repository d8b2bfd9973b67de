// Generators after a copy: the target's would hand out keys the copied rows
// already hold, unless they are set to where the source's stand.
#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "KOVIBDataPump.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/safety/SchemaRestore.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

std::vector<std::string> userGenerators(ib::TIBDatabase& db) {
    ib::TIBSQL query(&db);
    query.SQL.SetText(sql::kUserGenerators);
    query.Prepare();
    std::vector<std::string> names;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        names.push_back(row.Fields(0).AsTrimString());
        return true;
    });
    return names;
}

// Table and column to the generator behind the identity column.
std::map<std::pair<std::string, std::string>, std::string> identityGenerators(ib::TIBDatabase& db) {
    ib::TIBSQL query(&db);
    query.SQL.SetText(sql::kIdentityColumns);
    query.Prepare();
    std::map<std::pair<std::string, std::string>, std::string> generators;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        generators[{row.Fields(0).AsTrimString(), row.Fields(1).AsTrimString()}] =
            row.Fields(2).AsTrimString();
        return true;
    });
    return generators;
}

std::int64_t currentValue(ib::TIBDatabase& db, const std::string& generator) {
    ib::TIBSQL query(&db);
    query.SQL.SetText(sql::GeneratorValue(generator, db.SQLDialect()));
    query.Prepare();
    std::int64_t value = 0;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        value = row.Fields(0).AsInt64();
        return false;
    });
    return value;
}

}  // namespace

std::vector<TKOVIBDataPumpPlan::TGenerator> TKOVIBDataPump::generators() {
    ib::TIBDatabase& src = source();
    ib::TIBDatabase& dst = target();
    std::vector<TKOVIBDataPumpPlan::TGenerator> result;
    // A generator the login may not read cannot be compared: said, and the
    // copy stands.
    auto bothValues =
        [&](const std::string& name, const std::string& inSource,
            const std::string& inTarget) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
        const char* side = "source";
        try {
            const std::int64_t from = currentValue(src, inSource);
            side = "target";
            return std::pair{from, currentValue(dst, inTarget)};
        } catch (const ib::EIBInterBaseError& e) {
            if (!e.IsNoPrivilege()) throw;
            DoNotice("Generator " + name + " was not compared: this login may not read it in the " +
                     side + " (" + FirstLine(e.Message) +
                     "). Check it by hand: new rows may get keys the copied rows hold.");
            return std::nullopt;
        }
    };
    const auto inSource = userGenerators(src);
    for (const std::string& name : userGenerators(dst)) {
        if (std::find(inSource.begin(), inSource.end(), name) == inSource.end()) continue;
        const auto values = bothValues(name, name, name);
        if (!values) continue;
        result.push_back({name, values->first, values->second,
                          sql::RestartSequence(name, values->first, dst.SQLDialect())});
    }
    // Identity generators have engine-made names that differ between the
    // two databases: they are matched by the copied table and column.
    const auto sourceIdentities = identityGenerators(src);
    const auto targetIdentities = identityGenerators(dst);
    for (int k = 0; k < orderedSourceTables_.Count(); ++k) {
        for (const auto& [column, generator] : targetIdentities) {
            if (column.first != orderedTargetTables_[k]) continue;
            auto fromSource = sourceIdentities.find({orderedSourceTables_[k], column.second});
            if (fromSource == sourceIdentities.end()) continue;
            const std::string name = column.first + "." + column.second;
            const auto values = bothValues(name, fromSource->second, generator);
            if (!values) continue;
            result.push_back({name, values->first, values->second,
                              sql::RestartIdentity(column.first, column.second, values->first,
                                                   dst.SQLDialect())});
        }
    }
    return result;
}

void TKOVIBDataPump::SyncGenerators() {
    for (const auto& generator : generators()) {
        if (options_.Contains(dpSyncGenerators)) {
            if (generator.TargetValue != generator.SourceValue)
                ExecDDL(target(), generator.Statement);
        } else if (generator.TargetValue < generator.SourceValue) {
            DoNotice("Generator " + generator.Name + " stands at " +
                     std::to_string(generator.TargetValue) + " in the target, below the source's " +
                     std::to_string(generator.SourceValue) +
                     ": new rows may get keys the copied rows hold.");
        }
    }
}

}  // namespace pump
