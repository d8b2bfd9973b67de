// Schema work on the target: dependency order, isolated schema statements,
// trigger switching and circular foreign keys.
#include <algorithm>
#include <exception>

#include "Cycles.h"
#include "KOVIBDataPump.h"
#include "QueryRows.h"
#include "Statements.h"
#include "TryFinally.h"

namespace pump {

namespace {
// How long a schema statement may wait for a lock before it fails. It must
// never wait without bound: a lock held by the run's own connection would
// make the process wait for itself.
constexpr const char* kDDLLockTimeout = "lock_timeout=10";
}  // namespace

// --- dependency order -------------------------------------------------------

void TKOVIBDataPump::requireDistinctTableNames() const {
    for (int i = 0; i < tableNames_.Count(); ++i)
        for (int j = 0; j < i; ++j)
            if (ib::SameText(tableNames_[i], tableNames_[j]))
                throw EDependencyError("Table " + tableNames_[i] + " is listed more than once");
}

namespace {
// Whether `keys` links the two tables (in either direction).
bool linkedBy(const std::vector<TKOVIBDataPumpPlan::TForeignKey>& keys, const std::string& a, const std::string& b) {
    return std::any_of(keys.begin(), keys.end(), [&](const auto& key) {
        return (ib::SameText(key.Table, a) && ib::SameText(key.ReferencedTable, b)) ||
               (ib::SameText(key.Table, b) && ib::SameText(key.ReferencedTable, a));
    });
}
}  // namespace

void TKOVIBDataPump::SortByDependencies() { orderByTargetKeys(nullptr); }

void TKOVIBDataPump::orderByTargetKeys(const std::vector<TKOVIBDataPumpPlan::TForeignKey>* ignoredKeys) {
    requireDistinctTableNames();
    ib::TStringList mapped;
    MapTableNames(mapped);
    ib::TIBSQL query(&target());
    query.SQL.SetText(sql::kParentTables);
    query.Prepare();
    orderTables(mapped, [&](const std::string& table) {
        query.ParamByName("TABLENAME").SetAsString(table);
        ib::TStringList parents;
        ForEachRow(query, [&](ib::TIBSQL& row) {
            std::string parent = CleanName(row.FieldByName("RDB$RELATION_NAME").AsTrimString());
            if (!ignoredKeys || !linkedBy(*ignoredKeys, table, parent)) parents.Add(std::move(parent));
            return true;
        });
        return parents;
    });
}

void TKOVIBDataPump::orderTables(const ib::TStringList& mapped, const ParentsOf& parentsOf) {
    // Each pass places, in the given order, every table whose chosen parents
    // are placed; a pass that places nothing means a cycle.
    orderedSourceTables_.Clear();
    orderedTargetTables_.Clear();
    while (orderedSourceTables_.Count() < tableNames_.Count()) {
        bool placedAny = false;
        for (int i = 0; i < tableNames_.Count(); ++i) {
            const std::string& sourceName = tableNames_[i];
            if (orderedSourceTables_.IndexOf(sourceName) >= 0) continue;
            const ib::TStringList parents = parentsOf(mapped[i]);
            bool blocked = std::any_of(parents.begin(), parents.end(), [&](const std::string& parent) {
                return mapped.IndexOf(parent) >= 0 && orderedTargetTables_.IndexOf(parent) < 0;
            });
            if (blocked) continue;
            orderedSourceTables_.Add(sourceName);
            orderedTargetTables_.Add(mapped[i]);
            placedAny = true;
        }
        if (!placedAny)
            throw EDependencyError("Circular dependency detected between the following tables:\r" +
                                   cycleReport(mapped, parentsOf).CommaText());
    }
}

ib::TStringList TKOVIBDataPump::cycleReport(const ib::TStringList& mapped,
                                            const ParentsOf& parentsOf) const {
    // Names, in the caller's order, the unplaced tables that form a two-table
    // cycle with one of their unplaced (or unchosen) parents, and those on a
    // longer cycle among the unplaced chosen tables. Every unplaced table
    // waits for an unplaced chosen one, so there is always such a cycle and
    // the list is never empty.
    const int count = tableNames_.Count();
    auto placed = [&](int i) { return orderedSourceTables_.IndexOf(tableNames_[i]) >= 0; };
    std::vector<bool> named(static_cast<std::size_t>(count), false);
    std::vector<std::vector<int>> waitsFor(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (placed(i)) continue;
        const std::string& table = tableNames_[i];
        ib::TStringList waiting;
        for (const std::string& parent : parentsOf(table))
            if (orderedSourceTables_.IndexOf(parent) < 0) waiting.Add(parent);
        for (const std::string& parent : waiting) {
            const ib::TStringList grandParents = parentsOf(parent);
            if (std::find(grandParents.begin(), grandParents.end(), table) != grandParents.end())
                named[static_cast<std::size_t>(i)] = true;
        }
        // The same links that blocked the table in the ordering's passes.
        for (const std::string& parent : parentsOf(mapped[i])) {
            int j = mapped.IndexOf(parent);
            if (j >= 0 && orderedTargetTables_.IndexOf(parent) < 0)
                waitsFor[static_cast<std::size_t>(i)].push_back(j);
        }
    }
    const std::vector<bool> onCycle = OnCycle(waitsFor);
    ib::TStringList result;
    for (int i = 0; i < count; ++i)
        if (named[static_cast<std::size_t>(i)] || onCycle[static_cast<std::size_t>(i)])
            result.Add(tableNames_[i]);
    return result;
}

// --- isolated schema statements ---------------------------------------------

void TKOVIBDataPump::ExecDDL(ib::TIBDatabase& Database, const std::string& Statement) {
    ib::TIBDatabase connection;
    ib::TIBTransaction transaction;
    ib::TIBSQL statement;
    connection.SetDefaultTransaction(&transaction);
    connection.LoginPrompt = Database.LoginPrompt;
    connection.SetSQLDialect(Database.SQLDialect());
    connection.DatabaseName = Database.DatabaseName;
    connection.Params.Assign(Database.Params);
    transaction.SetDefaultDatabase(&connection);
    transaction.Params = {"wait", kDDLLockTimeout};
    statement.SetDatabase(&connection);
    statement.SetTransaction(&transaction);
    statement.ParamCheck = false;  // the statement runs exactly as given

    bool retried = false;
    for (;;) {
        connection.Open();
        bool done = false;
        TryFinally(
            [&] {
                transaction.StartTransaction();
                try {
                    statement.SQL.SetText(Statement);
                    statement.Prepare();
                    TryFinally(
                        [&] {
                            DoLogSQL(Database.Name, dpsDDL, statement.SQL.Text());
                            try {
                                statement.ExecQuery();
                                transaction.Commit();
                                done = true;
                            } catch (const std::exception&) {
                                if (retried) throw;
                                // One more try on a fresh connection; what the
                                // clean-up of this one reports does not matter.
                                retried = true;
                                transaction.EndSilently();
                                try {
                                    connection.Close();
                                } catch (const std::exception&) {
                                }
                            }
                        },
                        [&] { statement.FreeHandle(); });
                } catch (...) {
                    transaction.EndSilently();
                    throw;
                }
            },
            [&] { connection.Close(); });
        if (done) return;
    }
}

// --- triggers ---------------------------------------------------------------

std::vector<std::string> TKOVIBDataPump::activeUserTriggers() {
    ib::TIBSQL query(&target()), inactive(&target());
    query.SQL.SetText(sql::kUserTriggers);
    query.Prepare();
    inactive.SQL.SetText(sql::kTriggerInactive);
    inactive.Prepare();
    std::vector<std::string> names;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        std::string name = row.FieldByName("RDB$TRIGGER_NAME").AsTrimString();
        inactive.ParamByName("TRIGGERNAME").SetAsString(name);
        bool active = false;
        ForEachRow(inactive, [&](ib::TIBSQL& flag) {
            active = flag.Fields(0).IsNull() || flag.Fields(0).AsInteger() == 0;
            return false;
        });
        if (active) names.push_back(std::move(name));
        return true;
    });
    return names;
}

void TKOVIBDataPump::switchTriggers(const std::vector<std::string>& names, bool active) {
    for (const auto& name : names) ExecDDL(target(), sql::AlterTrigger(name, active));
}

void TKOVIBDataPump::SetTriggersActive(bool Active) {
    if (!options_.Contains(dpDisableTriggers)) return;
    if (Active) {
        // Exactly the triggers this run switched off come back on; a trigger
        // that was inactive before the run stays inactive.
        ib::TIBSQL query(&target());
        query.SQL.SetText(sql::kUserTriggers);
        query.Prepare();
        ForEachRow(query, [&](ib::TIBSQL& row) {
            std::string name = row.FieldByName("RDB$TRIGGER_NAME").AsTrimString();
            if (std::find(disabledTriggers_.begin(), disabledTriggers_.end(), name) != disabledTriggers_.end())
                ExecDDL(target(), sql::AlterTrigger(name, true));
            return true;
        });
        disabledTriggers_.clear();
        return;
    }
    disabledTriggers_.clear();
    try {
        for (const std::string& name : activeUserTriggers()) {
            ExecDDL(target(), sql::AlterTrigger(name, false));
            disabledTriggers_.push_back(name);
        }
    } catch (...) {
        // Nothing may stay switched off when the run does not go on.
        try {
            switchTriggers(disabledTriggers_, true);
        } catch (...) {
        }
        disabledTriggers_.clear();
        throw;
    }
}

// --- circular foreign keys --------------------------------------------------

std::vector<std::string> TKOVIBDataPump::indexColumns(ib::TIBDatabase& database, const std::string& indexName) {
    ib::TIBSQL query(&database);
    query.SQL.SetText(sql::kIndexFields);
    query.Prepare();
    query.ParamByName("INDEXNAME").SetAsString(indexName);
    std::vector<std::string> columns;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        columns.push_back(row.Fields(0).AsTrimString());
        return true;
    });
    return columns;
}

std::string TKOVIBDataPump::GetIndexFields(ib::TIBDatabase& Database, const std::string& IndexName) {
    std::string list;
    for (const auto& column : indexColumns(Database, IndexName)) {
        if (!list.empty()) list += ",";
        list += column;
    }
    return list;
}

std::vector<TKOVIBDataPumpPlan::TForeignKey> TKOVIBDataPump::circularConstraints() {
    ib::TIBDatabase& db = target();
    ib::TIBSQL query(&db), rules(&db);
    query.SQL.SetText(sql::kCircularConstraints);
    query.Prepare();
    rules.SQL.SetText(sql::kReferentialRules);
    rules.Prepare();
    std::vector<TKOVIBDataPumpPlan::TForeignKey> keys;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        std::string table = row.FieldByName("SOURCE_TABLE_NAME").AsTrimString();
        std::string constraint = row.FieldByName("SOURCE_TABLE_CONSTRAINT_NAME").AsTrimString();
        auto columns = indexColumns(db, row.FieldByName("SOURCE_TABLE_INDEX_NAME").AsTrimString());
        std::string referenced = row.FieldByName("FOREIGN_TABLE_NAME").AsTrimString();
        auto referencedColumns = indexColumns(db, row.FieldByName("FOREIGN_TABLE_INDEX_NAME").AsTrimString());
        // The key comes back with the actions it had (a cascade stays a cascade).
        std::string updateRule, deleteRule;
        rules.ParamByName("CONSTRAINTNAME").SetAsString(constraint);
        ForEachRow(rules, [&](ib::TIBSQL& r) {
            updateRule = r.Fields(0).AsTrimString();
            deleteRule = r.Fields(1).AsTrimString();
            return false;
        });
        keys.push_back({table, constraint, sql::DropConstraint(table, constraint),
                        sql::AddForeignKey(table, constraint, columns, referenced, referencedColumns, updateRule,
                                           deleteRule),
                        referenced});
        return true;
    });
    return keys;
}

void TKOVIBDataPump::DropCircularConstraints() {
    if (!options_.Contains(dpResolveCircularDependencies)) return;
    constraintScripts_ = std::make_unique<ib::TStringList>();
    int dropped = 0;
    try {
        for (const auto& key : circularConstraints()) {
            constraintScripts_->Add(key.CreateStatement);
            ExecDDL(target(), key.DropStatement);
            ++dropped;
        }
    } catch (...) {
        // Put back the keys already dropped, then let the error travel.
        try {
            recreateConstraints(dropped);
        } catch (...) {
        }
        constraintScripts_.reset();
        throw;
    }
    // The ordering reads the catalogue in the run's target transaction: a
    // fresh one sees the keys gone.
    if (dropped) CommitAndRestart(target());
}

void TKOVIBDataPump::recreateConstraints(int count) {
    // Every key gets its chance: one that the copied rows violate must not
    // cost the others. The first error travels on, naming every key left out.
    std::exception_ptr first;
    std::string missing;
    for (int i = 0; i < count; ++i) {
        const std::string& statement = (*constraintScripts_)[i];
        try {
            ExecDDL(target(), statement);
        } catch (const ib::Exception&) {
            if (!first) first = std::current_exception();
            missing += "\n" + statement;
        }
    }
    if (!first) return;
    try {
        std::rethrow_exception(first);
    } catch (ib::Exception& e) {
        e.Message += "\nForeign keys not re-created:" + missing;
        throw;
    }
}

void TKOVIBDataPump::RestoreConstraints() {
    if (!options_.Contains(dpResolveCircularDependencies) || !constraintScripts_) return;
    TryFinally([&] { recreateConstraints(constraintScripts_->Count()); }, [&] { constraintScripts_.reset(); });
}

}  // namespace pump
