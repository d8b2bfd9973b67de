// Schema work on the target: dependency order, isolated schema statements,
// trigger switching and circular foreign keys.
#include <algorithm>
#include <exception>

#include "Cycles.h"
#include "KOVIBDataPump.h"
#include "PrivateConnection.h"
#include "QueryRows.h"
#include "Statements.h"
#include "TestPoint.h"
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
    const ib::TStringList& mapped = targetNames_;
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
    TPrivateConnection own(Database);
    own.Transaction.Params = {"wait", kDDLLockTimeout};
    own.Statement.ParamCheck = false;  // the statement runs exactly as given

    bool retried = false;
    for (;;) {
        own.Database.Open();
        bool done = false;
        TryFinally(
            [&] {
                own.Transaction.StartTransaction();
                try {
                    own.Statement.SQL.SetText(Statement);
                    own.Statement.Prepare();
                    TryFinally(
                        [&] {
                            logSchemaStatement(Database.Name, own.Statement.SQL.Text());
                            try {
                                own.Statement.ExecQuery();
                                own.Transaction.Commit();
                                done = true;
                            } catch (const std::exception&) {
                                if (retried) throw;
                                // One more try on a fresh connection; what the
                                // clean-up of this one reports does not matter.
                                retried = true;
                                own.Transaction.EndSilently();
                                try {
                                    own.Database.Close();
                                } catch (const std::exception&) {
                                }
                            }
                        },
                        [&] { own.Statement.FreeHandle(); });
                } catch (...) {
                    own.Transaction.EndSilently();
                    throw;
                }
            },
            [&] { own.Database.Close(); });
        if (done) return;
    }
}

void TKOVIBDataPump::logSchemaStatement(const std::string& DBName, const std::string& SQLStmt) {
    if (!deferReports_) {
        DoLogSQL(DBName, dpsDDL, SQLStmt);
        return;
    }
    // Putting the schema back goes on whatever happens to the report.
    try {
        DoLogSQL(DBName, dpsDDL, SQLStmt);
    } catch (...) {
        if (!deferredReportError_) deferredReportError_ = std::current_exception();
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

void TKOVIBDataPump::SetTriggersActive(bool Active) {
    if (Active) {
        // Exactly the triggers the journal says a run switched off come back
        // on; a trigger that was inactive before stays inactive.
        raiseLeftChanges({{}, {}, putBack(TJournalEntry::TKind::TriggerOff)}, nullptr);
        return;
    }
    if (!options_.Contains(dpDisableTriggers)) return;
    const int dialect = target().SQLDialect();
    for (const std::string& name : activeUserTriggers()) {
        journal_->RecordChange({TJournalEntry::TKind::TriggerOff, "", name, sql::AlterTrigger(name, true, dialect)});
        ExecDDL(target(), sql::AlterTrigger(name, false, dialect));
    }
}

// --- circular foreign keys --------------------------------------------------

std::vector<std::string> TKOVIBDataPump::indexColumns(ib::TIBDatabase& database, const std::string& indexName) {
    ib::TIBSQL query(&database);
    query.SQL.SetText(sql::kIndexFields);
    query.Prepare();
    const ib::TStringList columns = CatalogueNames(query, "INDEXNAME", indexName);
    return {columns.begin(), columns.end()};
}

std::string TKOVIBDataPump::GetIndexFields(ib::TIBDatabase& Database, const std::string& IndexName) {
    std::string list;
    for (const auto& column : indexColumns(Database, IndexName)) {
        if (!list.empty()) list += ",";
        list += column;
    }
    return list;
}

namespace {
// The keys a query with the cycle query's columns names whose tables
// `wanted` accepts, each with the statements that drop it and re-create it
// exactly: columns, actions, and its index's name and order.
std::vector<TKOVIBDataPumpPlan::TForeignKey> readForeignKeys(
    ib::TIBDatabase& db, const char* queryText,
    const std::function<std::vector<std::string>(const std::string&)>& indexColumns,
    const std::function<bool(const std::string& table, const std::string& referenced)>& wanted) {
    ib::TIBSQL query(&db), rules(&db), indexType(&db);
    query.SQL.SetText(queryText);
    query.Prepare();
    rules.SQL.SetText(sql::kReferentialRules);
    rules.Prepare();
    indexType.SQL.SetText(sql::kIndexType);
    indexType.Prepare();
    std::vector<TKOVIBDataPumpPlan::TForeignKey> keys;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        TKOVIBDataPumpPlan::TForeignKey key;
        key.Table = row.FieldByName("SOURCE_TABLE_NAME").AsTrimString();
        key.ReferencedTable = row.FieldByName("FOREIGN_TABLE_NAME").AsTrimString();
        if (!wanted(key.Table, key.ReferencedTable)) return true;
        key.Constraint = row.FieldByName("SOURCE_TABLE_CONSTRAINT_NAME").AsTrimString();
        const std::string index = row.FieldByName("SOURCE_TABLE_INDEX_NAME").AsTrimString();
        key.Columns = indexColumns(index);
        key.ReferencedColumns = indexColumns(row.FieldByName("FOREIGN_TABLE_INDEX_NAME").AsTrimString());
        std::string updateRule, deleteRule;
        rules.ParamByName("CONSTRAINTNAME").SetAsString(key.Constraint);
        ForEachRow(rules, [&](ib::TIBSQL& r) {
            updateRule = r.Fields(0).AsTrimString();
            deleteRule = r.Fields(1).AsTrimString();
            return false;
        });
        bool descending = false;
        indexType.ParamByName("INDEXNAME").SetAsString(index);
        ForEachRow(indexType, [&](ib::TIBSQL& r) {
            descending = !r.Fields(0).IsNull() && r.Fields(0).AsInteger() == 1;
            return false;
        });
        key.DropStatement = sql::DropConstraint(key.Table, key.Constraint, db.SQLDialect());
        key.CreateStatement = sql::AddForeignKey({key.Table, key.Constraint, key.Columns, key.ReferencedTable,
                                                  key.ReferencedColumns, updateRule, deleteRule, index,
                                                  descending, db.SQLDialect()});
        keys.push_back(std::move(key));
        return true;
    });
    return keys;
}
}  // namespace

std::vector<TKOVIBDataPumpPlan::TForeignKey> TKOVIBDataPump::keysToDrop(const ib::TStringList& copied) {
    // Only a key whose two tables are both copied must go: a one-sided copy
    // keeps its key, so its rows are checked as they arrive. A table's key to
    // itself goes too, or a child row met before its parent would be refused.
    auto isCopied = [&](const std::string& table) {
        return std::any_of(copied.begin(), copied.end(), [&](const std::string& t) { return ib::SameText(t, table); });
    };
    auto bothCopied = [&](const std::string& table, const std::string& referenced) {
        return isCopied(table) && isCopied(referenced);
    };
    auto columns = [&](const std::string& index) { return indexColumns(target(), index); };
    auto keys = readForeignKeys(target(), sql::kCircularConstraints, columns, bothCopied);
    for (auto& key : readForeignKeys(target(), sql::kSelfReferencingConstraints, columns, bothCopied))
        keys.push_back(std::move(key));
    return keys;
}

void TKOVIBDataPump::DropCircularConstraints() {
    droppedKeys_.clear();
    if (!options_.Contains(dpResolveCircularDependencies)) return;
    for (auto& key : keysToDrop(targetNames_)) {
        journal_->RecordChange({TJournalEntry::TKind::KeyDropped, key.Table, key.Constraint, key.CreateStatement});
        ExecDDL(target(), key.DropStatement);
        droppedKeys_.push_back(std::move(key));
    }
    // The ordering reads the catalogue in the run's target transaction: a
    // fresh one sees the keys gone.
    if (!droppedKeys_.empty()) CommitAndRestart(target());
}

void TKOVIBDataPump::RestoreConstraints() {
    raiseLeftChanges({putBack(TJournalEntry::TKind::KeyDropped), {}, {}}, nullptr);
}

void TKOVIBDataPump::RequireKeysSatisfied() {
    // A key that the copied rows break could not come back after the
    // commit; finding it now lets the run be undone whole instead.
    ib::TIBSQL query(&target());
    for (const auto& key : droppedKeys_) {
        query.SQL.SetText(sql::FirstOrphan(key.Table, key.Columns, key.ReferencedTable, key.ReferencedColumns,
                                           target().SQLDialect()));
        query.Prepare();
        bool orphan = false;
        ForEachRow(query, [&](ib::TIBSQL&) {
            orphan = true;
            return false;
        });
        query.FreeHandle();
        if (orphan)
            throw ib::Exception("Rows copied into " + key.Table + " refer to rows missing from " +
                                key.ReferencedTable + ", so the foreign key " + key.Constraint +
                                " could not be re-created; the run was undone.");
    }
}

// --- deferred checks --------------------------------------------------------

namespace {
// "CHECK (condition)" as the catalogue keeps it, to the condition.
std::string checkCondition(const std::string& source, const std::string& constraint) {
    std::string text = CleanName(source);
    const bool keyword = text.size() > 5 && ib::SameText(text.substr(0, 5), "CHECK");
    auto open = text.find('('), close = text.rfind(')');
    if (!keyword || open == std::string::npos || close == std::string::npos || close < open ||
        CleanName(text.substr(5, open - 5)).size() != 0 || close != text.size() - 1)
        throw ib::Exception("The text of CHECK constraint " + constraint + " cannot be read back: " + source);
    return text.substr(open + 1, close - open - 1);
}
}  // namespace

std::vector<TKOVIBDataPumpPlan::TCheckConstraint> TKOVIBDataPump::checksToDefer(const ib::TStringList& copied) {
    const int dialect = target().SQLDialect();
    ib::TIBSQL query(&target());
    query.SQL.SetText(sql::kCheckConstraints);
    query.Prepare();
    std::vector<TKOVIBDataPumpPlan::TCheckConstraint> checks;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        TKOVIBDataPumpPlan::TCheckConstraint check;
        check.Table = row.Fields(0).AsTrimString();
        if (std::none_of(copied.begin(), copied.end(),
                         [&](const std::string& t) { return ib::SameText(t, check.Table); }))
            return true;
        check.Constraint = row.Fields(1).AsTrimString();
        check.Condition = checkCondition(row.Fields(2).AsString(), check.Constraint);
        check.DropStatement = sql::DropConstraint(check.Table, check.Constraint, dialect);
        check.CreateStatement = sql::AddCheck(check.Table, check.Constraint, check.Condition, dialect);
        checks.push_back(std::move(check));
        return true;
    });
    return checks;
}

void TKOVIBDataPump::DropCheckConstraints() {
    droppedChecks_.clear();
    if (!options_.Contains(dpDeferChecks)) return;
    for (auto& check : checksToDefer(targetNames_)) {
        journal_->RecordChange(
            {TJournalEntry::TKind::CheckDropped, check.Table, check.Constraint, check.CreateStatement});
        ExecDDL(target(), check.DropStatement);
        droppedChecks_.push_back(std::move(check));
    }
}

void TKOVIBDataPump::ReportCheckBreaches() {
    // The engine does not test the rows already there when a CHECK is added:
    // the rows that break one are counted here and named by their keys.
    constexpr int kKeysShown = 5;
    const int dialect = target().SQLDialect();
    ib::TIBSQL query(&target()), keyColumns(&target());
    keyColumns.SQL.SetText(sql::kPrimaryKeyColumns);
    keyColumns.Prepare();
    for (const auto& check : droppedChecks_) {
        query.SQL.SetText(sql::CountBreaches(check.Table, check.Condition, dialect));
        query.Prepare();
        std::int64_t count = 0;
        ForEachRow(query, [&](ib::TIBSQL& row) {
            count = row.Fields(0).AsInt64();
            return false;
        });
        query.FreeHandle();
        if (count == 0) continue;
        const ib::TStringList keyList = CatalogueNames(keyColumns, "TABLENAME", check.Table);
        const std::vector<std::string> keys(keyList.begin(), keyList.end());
        std::string first;
        if (!keys.empty()) {
            query.SQL.SetText(sql::FirstBreaches(check.Table, keys, check.Condition, kKeysShown, dialect));
            query.Prepare();
            ForEachRow(query, [&](ib::TIBSQL& row) {
                std::string key;
                for (int i = 0; i < static_cast<int>(keys.size()); ++i)
                    key += (i ? ", " : "") + keys[static_cast<std::size_t>(i)] + "=" +
                           (row.Fields(i).IsNull() ? std::string("NULL") : row.Fields(i).AsTrimString());
                first += (first.empty() ? "" : "; ") + key;
                return true;
            });
            query.FreeHandle();
        }
        notice("CHECK " + check.Constraint + " on " + check.Table + ": " + std::to_string(count) +
               " row(s) break it" + (first.empty() ? "" : "; first: " + first));
    }
}

}  // namespace pump
