// Schema work on the target: dependency order, isolated schema statements,
// trigger switching and circular foreign keys.
#include <algorithm>
#include <exception>

#include "KOVIBDataPump.h"
#include "Statements.h"
#include "TryFinally.h"

namespace pump {

namespace {

// How long a schema statement may wait for a lock before it fails. It must
// never wait without bound: a lock held by the run's own connection would
// make the process wait for itself.
constexpr const char* kDDLLockTimeout = "lock_timeout=10";

// Catalogue names come padded with blanks; parents are also cut of control
// characters at both ends.
std::string cleanName(const std::string& trimmed) {
    auto first = std::find_if(trimmed.begin(), trimmed.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
    auto last = std::find_if(trimmed.rbegin(), trimmed.rend(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
    if (first == trimmed.end()) return {};
    return std::string(first, last.base());
}

// Runs `query` (prepared, parameter bound) and calls f(row) for each row
// until f returns false; the cursor is closed however the loop ends.
template <class F>
void forEachRow(ib::TIBSQL& query, F&& f) {
    query.ExecQuery();
    TryFinally(
        [&] {
            while (!query.Eof()) {
                if (!f(query)) break;
                query.Next();
            }
        },
        [&] { query.Close(); });
}

}  // namespace

// --- dependency order -------------------------------------------------------

void TKOVIBDataPump::requireDistinctTableNames() const {
    for (int i = 0; i < tableNames_.Count(); ++i)
        for (int j = 0; j < i; ++j)
            if (ib::SameText(tableNames_[i], tableNames_[j]))
                throw ib::Exception("Table " + tableNames_[i] + " is listed more than once");
}

ib::TStringList TKOVIBDataPump::parentTables(ib::TIBSQL& query, const std::string& table) {
    query.ParamByName("TABLENAME").SetAsString(table);
    ib::TStringList parents;
    forEachRow(query, [&](ib::TIBSQL& row) {
        parents.Add(cleanName(row.FieldByName("RDB$RELATION_NAME").AsTrimString()));
        return true;
    });
    return parents;
}

void TKOVIBDataPump::SortByDependencies() {
    requireDistinctTableNames();
    ib::TStringList mapped;
    MapTableNames(mapped);
    ib::TIBSQL query(&target());
    query.SQL.SetText(sql::kParentTables);
    query.Prepare();
    orderedSourceTables_.Clear();
    orderedTargetTables_.Clear();
    while (orderedSourceTables_.Count() < tableNames_.Count()) {
        bool placedAny = false;
        for (int i = 0; i < tableNames_.Count(); ++i) {
            const std::string& sourceName = tableNames_[i];
            if (orderedSourceTables_.IndexOf(sourceName) >= 0) continue;
            const std::string& targetName = mapped[i];
            bool blocked = false;
            query.ParamByName("TABLENAME").SetAsString(targetName);
            forEachRow(query, [&](ib::TIBSQL& row) {
                std::string parent = cleanName(row.FieldByName("RDB$RELATION_NAME").AsTrimString());
                blocked = mapped.IndexOf(parent) >= 0 && orderedTargetTables_.IndexOf(parent) < 0;
                return !blocked;
            });
            if (blocked) continue;
            orderedSourceTables_.Add(sourceName);
            orderedTargetTables_.Add(targetName);
            placedAny = true;
        }
        if (!placedAny)
            throw ib::Exception("Circular dependency detected between the following tables:\r" +
                                cycleReport(query).CommaText());
    }
}

ib::TStringList TKOVIBDataPump::cycleReport(ib::TIBSQL& query) {
    // Names the unplaced tables that form a two-table cycle with one of their
    // unplaced (or unchosen) parents.
    ib::TStringList result;
    for (const std::string& table : tableNames_) {
        if (orderedSourceTables_.IndexOf(table) >= 0) continue;
        ib::TStringList waiting;
        for (const std::string& parent : parentTables(query, table))
            if (orderedSourceTables_.IndexOf(parent) < 0) waiting.Add(parent);
        for (const std::string& parent : waiting) {
            const ib::TStringList grandParents = parentTables(query, parent);
            if (std::find(grandParents.begin(), grandParents.end(), table) != grandParents.end()) {
                if (result.IndexOf(table) < 0) result.Add(table);
            }
        }
    }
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

bool TKOVIBDataPump::triggerActive(ib::TIBSQL& lookup, const std::string& trigger) {
    lookup.ParamByName("TRIGGERNAME").SetAsString(trigger);
    bool active = false;
    forEachRow(lookup, [&](ib::TIBSQL& row) {
        active = row.Fields(0).IsNull() || row.Fields(0).AsInteger() == 0;
        return false;
    });
    return active;
}

void TKOVIBDataPump::switchTriggers(const std::vector<std::string>& names, bool active) {
    for (const auto& name : names) ExecDDL(target(), sql::AlterTrigger(name, active));
}

void TKOVIBDataPump::SetTriggersActive(bool Active) {
    if (!options_.Contains(dpDisableTriggers)) return;
    ib::TIBSQL query(&target());
    query.SQL.SetText(sql::kUserTriggers);
    query.Prepare();
    if (Active) {
        // Exactly the triggers this run switched off come back on; a trigger
        // that was inactive before the run stays inactive.
        forEachRow(query, [&](ib::TIBSQL& row) {
            std::string name = row.FieldByName("RDB$TRIGGER_NAME").AsTrimString();
            if (std::find(disabledTriggers_.begin(), disabledTriggers_.end(), name) != disabledTriggers_.end())
                ExecDDL(target(), sql::AlterTrigger(name, true));
            return true;
        });
        disabledTriggers_.clear();
        return;
    }
    disabledTriggers_.clear();
    ib::TIBSQL lookup(&target());
    lookup.SQL.SetText(sql::kTriggerInactive);
    lookup.Prepare();
    try {
        forEachRow(query, [&](ib::TIBSQL& row) {
            std::string name = row.FieldByName("RDB$TRIGGER_NAME").AsTrimString();
            if (!triggerActive(lookup, name)) return true;
            ExecDDL(target(), sql::AlterTrigger(name, false));
            disabledTriggers_.push_back(name);
            return true;
        });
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
    forEachRow(query, [&](ib::TIBSQL& row) {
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

void TKOVIBDataPump::DropCircularConstraints() {
    if (!options_.Contains(dpResolveCircularDependencies)) return;
    constraintScripts_ = std::make_unique<ib::TStringList>();
    ib::TIBDatabase& db = target();
    ib::TIBSQL query(&db), rules(&db);
    query.SQL.SetText(sql::kCircularConstraints);
    query.Prepare();
    rules.SQL.SetText(sql::kReferentialRules);
    rules.Prepare();
    int dropped = 0;
    try {
        forEachRow(query, [&](ib::TIBSQL& row) {
            std::string table = row.FieldByName("SOURCE_TABLE_NAME").AsTrimString();
            std::string constraint = row.FieldByName("SOURCE_TABLE_CONSTRAINT_NAME").AsTrimString();
            auto columns = indexColumns(db, row.FieldByName("SOURCE_TABLE_INDEX_NAME").AsTrimString());
            std::string referenced = row.FieldByName("FOREIGN_TABLE_NAME").AsTrimString();
            auto referencedColumns = indexColumns(db, row.FieldByName("FOREIGN_TABLE_INDEX_NAME").AsTrimString());
            // The key comes back with the actions it had (a cascade stays a cascade).
            std::string updateRule, deleteRule;
            rules.ParamByName("CONSTRAINTNAME").SetAsString(constraint);
            forEachRow(rules, [&](ib::TIBSQL& r) {
                updateRule = r.Fields(0).AsTrimString();
                deleteRule = r.Fields(1).AsTrimString();
                return false;
            });
            constraintScripts_->Add(sql::AddForeignKey(table, constraint, columns, referenced, referencedColumns,
                                                       updateRule, deleteRule));
            ExecDDL(db, sql::DropConstraint(table, constraint));
            ++dropped;
            return true;
        });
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
    if (dropped) CommitAndRestart(db);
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
