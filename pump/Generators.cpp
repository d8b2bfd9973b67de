// Generators after a copy: the target's would hand out keys the copied rows
// already hold, unless they are set to where the source's stand, or, for an
// identity column the source fills as a plain column, to the largest key copied.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "KOVIBDataPump.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/copy/TableCopy.h"
#include "pump/safety/SchemaRestore.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

using TGenerator = TKOVIBDataPumpPlan::TGenerator;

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

// The largest value of `column` among the rows of `table` that `filter`
// (empty: every row) lets through; none when no row holds one.
std::optional<std::int64_t> largestValue(ib::TIBDatabase& db, const std::string& table,
                                         const std::string& column, const std::string& filter) {
    ib::TIBSQL query(&db);
    std::string text = sql::LargestValue(table, column, db.SQLDialect());
    if (!filter.empty()) text += sql::WhereClause(filter);
    query.SQL.SetText(text);
    query.Prepare();
    std::optional<std::int64_t> value;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        if (!row.Fields(0).IsNull()) value = row.Fields(0).AsInt64();
        return false;
    });
    return value;
}

// A target identity column of a copied table whose source column is a plain
// one (a migration): no source generator to follow, only the copied keys.
struct TPlainKeyIdentity {
    int Table = 0;  // its table's position in the copy order
    std::string Column;
    std::string Generator;  // the target's
};

// The run's generators compared between source and target, in the run's
// transactions.
class TGeneratorCompare {
public:
    TGeneratorCompare(ib::TIBDatabase& source, ib::TIBDatabase& target,
                      const ib::TStringList& sourceTables, const ib::TStringList& targetTables,
                      std::function<void(const std::string&)> notice)
        : src_(source),
          dst_(target),
          sourceTables_(sourceTables),
          targetTables_(targetTables),
          notice_(std::move(notice)),
          sourceIdentities_(identityGenerators(source)),
          targetIdentities_(identityGenerators(target)) {}

    // Generators in both databases, matched by name, and identity
    // generators matched by the copied table and column.
    std::vector<TGenerator> Paired() {
        std::vector<TGenerator> result;
        const auto inSource = userGenerators(src_);
        for (const std::string& name : userGenerators(dst_)) {
            if (std::find(inSource.begin(), inSource.end(), name) == inSource.end()) continue;
            const auto values = bothValues(name, name, name);
            if (!values) continue;
            result.push_back({name, values->first, values->second,
                              sql::RestartSequence(name, values->first, dst_.SQLDialect())});
        }
        // Identity generators have engine-made names that differ between the
        // two databases: they are matched by the copied table and column.
        for (int k = 0; k < sourceTables_.Count(); ++k) {
            for (const auto& [column, generator] : targetIdentities_) {
                if (column.first != targetTables_[k]) continue;
                auto fromSource = sourceIdentities_.find({sourceTables_[k], column.second});
                if (fromSource == sourceIdentities_.end()) continue;
                const std::string name = column.first + "." + column.second;
                const auto values = bothValues(name, fromSource->second, generator);
                if (!values) continue;
                result.push_back({name, values->first, values->second,
                                  sql::RestartIdentity(column.first, column.second, values->first,
                                                       dst_.SQLDialect())});
            }
        }
        return result;
    }

    // The target identity columns of copied tables whose source column holds
    // plain values (no identity behind it); a column the source lacks is
    // filled by the identity itself and left out.
    std::vector<TPlainKeyIdentity> PlainKeys() {
        std::vector<TPlainKeyIdentity> result;
        ib::TIBSQL sourceColumns(&src_);
        sourceColumns.SQL.SetText(sql::kColumns);
        sourceColumns.Prepare();
        for (int k = 0; k < sourceTables_.Count(); ++k) {
            std::optional<ib::TStringList> columns;
            for (const auto& [column, generator] : targetIdentities_) {
                if (column.first != targetTables_[k]) continue;
                if (sourceIdentities_.contains({sourceTables_[k], column.second})) continue;
                if (!columns)
                    columns = CatalogueNames(sourceColumns, "TABLENAME", sourceTables_[k]);
                if (columns->IndexOf(column.second) < 0) continue;
                result.push_back({k, column.second, generator});
            }
        }
        return result;
    }

    // The column's generator set to `largest` where it stands below it; none
    // where it does not (a higher counter is left alone) or cannot be read.
    std::optional<TGenerator> BelowLargest(const TPlainKeyIdentity& key, std::int64_t largest) {
        const std::string& table = targetTables_[key.Table];
        const std::string name = table + "." + key.Column;
        std::optional<std::int64_t> counter;
        readable(name, [&](const char*& side) {
            side = "target";
            counter = currentValue(dst_, key.Generator);
        });
        if (!counter || *counter >= largest) return std::nullopt;
        return TGenerator{name, largest, *counter,
                          sql::RestartIdentity(table, key.Column, largest, dst_.SQLDialect())};
    }

private:
    // A generator the login may not read cannot be compared: said, and the
    // copy stands. `read` names the side it reads before it reads it.
    template <class Read>
    bool readable(const std::string& name, Read read) {
        const char* side = "source";
        try {
            read(side);
            return true;
        } catch (const ib::EIBInterBaseError& e) {
            if (!e.IsNoPrivilege()) throw;
            notice_("Generator " + name + " was not compared: this login may not read it in the " +
                    side + " (" + FirstLine(e.Message) +
                    "). Check it by hand: new rows may get keys the copied rows hold.");
            return false;
        }
    }

    std::optional<std::pair<std::int64_t, std::int64_t>> bothValues(const std::string& name,
                                                                    const std::string& inSource,
                                                                    const std::string& inTarget) {
        std::optional<std::pair<std::int64_t, std::int64_t>> values;
        readable(name, [&](const char*& side) {
            side = "source";
            const std::int64_t from = currentValue(src_, inSource);
            side = "target";
            values = std::pair{from, currentValue(dst_, inTarget)};
        });
        return values;
    }

    ib::TIBDatabase& src_;
    ib::TIBDatabase& dst_;
    const ib::TStringList& sourceTables_;
    const ib::TStringList& targetTables_;
    std::function<void(const std::string&)> notice_;
    std::map<std::pair<std::string, std::string>, std::string> sourceIdentities_, targetIdentities_;
};

std::string belowText(const TGenerator& generator, const std::string& what) {
    return "Generator " + generator.Name + " stands at " + std::to_string(generator.TargetValue) +
           " in the target, below " + what + ": new rows may get keys the copied rows hold.";
}

}  // namespace

// As a dry run reads them, before the copy: where an identity column takes
// plain keys, the largest it will hold is foreseen from the rows the copy
// reads and those of the target it leaves.
std::vector<TGenerator> TKOVIBDataPump::generators() {
    TGeneratorCompare compare(source(), target(), orderedSourceTables_, orderedTargetTables_,
                              [this](const std::string& text) { DoNotice(text); });
    std::vector<TGenerator> result = compare.Paired();
    for (const TPlainKeyIdentity& key : compare.PlainKeys()) {
        const std::string& table = orderedTargetTables_[key.Table];
        std::optional<std::int64_t> largest;
        const bool copied = !isComplete(key.Table);
        if (copied) {
            // The table's copy asks for its filter: the rows it would read.
            TTableCopy& copy = currentTable(orderedSourceTables_[key.Table], table);
            common::TryFinally(
                [&] {
                    copy.PrepareSource();
                    largest = largestValue(source(), orderedSourceTables_[key.Table], key.Column,
                                           copy.Filter());
                },
                [&] { copy.Release(); });
        }
        if (!copied || !options_.Contains(dpEmptyTargetTables)) {
            const auto kept = largestValue(target(), table, key.Column, "");
            if (kept && (!largest || *kept > *largest)) largest = kept;
        }
        if (!largest) continue;
        if (auto generator = compare.BelowLargest(key, *largest))
            result.push_back(std::move(*generator));
    }
    return result;
}

void TKOVIBDataPump::SyncGenerators() {
    TGeneratorCompare compare(source(), target(), orderedSourceTables_, orderedTargetTables_,
                              [this](const std::string& text) { DoNotice(text); });
    const bool sync = options_.Contains(dpSyncGenerators);
    for (const auto& generator : compare.Paired()) {
        if (sync) {
            if (generator.TargetValue != generator.SourceValue)
                ExecDDL(target(), generator.Statement);
        } else if (generator.TargetValue < generator.SourceValue) {
            DoNotice(belowText(generator, "the source's " + std::to_string(generator.SourceValue)));
        }
    }
    // Read after the copy committed: the target's transaction holds the copied keys.
    for (const TPlainKeyIdentity& key : compare.PlainKeys()) {
        const auto largest =
            largestValue(target(), orderedTargetTables_[key.Table], key.Column, "");
        if (!largest) continue;
        const auto generator = compare.BelowLargest(key, *largest);
        if (!generator) continue;
        if (sync)
            ExecDDL(target(), generator->Statement);
        else
            DoNotice(belowText(*generator, "the largest copied value " + std::to_string(*largest)));
    }
}

}  // namespace pump
