// Schema work on the target: dependency order, isolated schema statements,
// trigger switching and circular foreign keys.
#include <algorithm>
#include <exception>

#include "KOVIBDataPump.h"
#include "TableOrder.h"
#include "common/Text.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/ForeignKeys.h"
#include "pump/Run.h"
#include "pump/safety/PrivateConnection.h"
#include "pump/safety/SchemaGuard.h"
#include "pump/safety/SchemaStatement.h"
#include "pump/safety/TestPoint.h"
#include "pump/sql/CheckClause.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

// --- dependency order -------------------------------------------------------

namespace {
// Whether `keys` links the two tables (in either direction).
bool linkedBy(const std::vector<TKOVIBDataPumpPlan::TForeignKey>& keys, const std::string& a,
              const std::string& b) {
    return std::any_of(keys.begin(), keys.end(), [&](const auto& key) {
        // Letter case does not matter here either: a key of Orders on CUSTOMERS matches the pair
        // ORDERS and CUSTOMERS, whichever of the two is passed first.
        return (ib::SameText(key.Table, a) && ib::SameText(key.ReferencedTable, b)) ||
               (ib::SameText(key.Table, b) && ib::SameText(key.ReferencedTable, a));
    });
}
}  // namespace

// Fills the two ordered lists from the order that OrderTables works out. The callback tells it
// which tables a given target table refers to, leaving out a pair joined by a key in ignoredKeys.
// One such key removes the pair's links in both directions, so two tables that refer to each other
// need not wait for each other once their keys are listed there.
void TKOVIBDataPump::SortByDependencies(
    const std::vector<TKOVIBDataPumpPlan::TForeignKey>& ignoredKeys) {
    ib::TIBSQL query(&target());
    query.SQL.SetText(sql::kParentTables);
    query.Prepare();
    const std::vector<int> order = OrderTables(
        targetNames_,
        [&](const std::string& table) {
            // The statement is prepared once above; from table to table only the parameter
            // changes.
            query.ParamByName("TABLENAME").SetAsString(table);
            ib::TStringList parents;
            ForEachRow(query, [&](ib::TIBSQL& row) {
                // The catalogue pads names with blanks, which would spoil the comparison with the
                // names in the keys.
                std::string parent(
                    common::TrimBlanks(row.FieldByName("RDB$RELATION_NAME").AsString()));
                if (!linkedBy(ignoredKeys, table, parent)) parents.Add(std::move(parent));
                return true;
            });
            return parents;
        },
        tableNames_);
    orderedSourceTables_.Clear();
    orderedTargetTables_.Clear();
    // Each number is an index into both name lists, so tableNames_[i] has to be the source of
    // targetNames_[i]. An order of 2, 0, 1 puts the third pair first in both lists and keeps the
    // pairs together.
    for (int i : order) {
        orderedSourceTables_.Add(tableNames_[i]);
        orderedTargetTables_.Add(targetNames_[i]);
    }
}

// --- isolated schema statements ---------------------------------------------

void TKOVIBDataPump::ExecDDL(ib::TIBDatabase& Database, const std::string& Statement) {
    // The log is called just before each execute, so a statement that fails once and is tried
    // again appears twice.
    ExecSchemaStatement(Database, Statement,
                        [&](const std::string& text) { DoLogSQL(Database.Name, dpsDDL, text); });
}

// --- triggers ---------------------------------------------------------------

std::vector<std::string> TKOVIBDataPump::activeUserTriggers() {
    // Two statements work side by side on this connection: the outer one lists the trigger names,
    // and the inner one, prepared once, reads the flag of the trigger just listed.
    TCatalogueConnection facts(target());
    ib::TIBSQL query(&facts.Database()), inactive(&facts.Database());
    query.SQL.SetText(sql::kUserTriggers);
    query.Prepare();
    inactive.SQL.SetText(sql::kTriggerInactive);
    inactive.Prepare();
    std::vector<std::string> names;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        std::string name = row.FieldByName("RDB$TRIGGER_NAME").AsTrimString();
        inactive.ParamByName("TRIGGERNAME").SetAsString(name);
        // Stays false when the inner query finds no row, so a trigger that is gone by then is not
        // listed.
        bool active = false;
        ForEachRow(inactive, [&](ib::TIBSQL& flag) {
            // The flag says inactive, so NULL and 0 both mean that the trigger fires; a value such
            // as 1 keeps it off the list.
            active = flag.Fields(0).IsNull() || flag.Fields(0).AsInteger() == 0;
            return false;
        });
        if (active) names.push_back(std::move(name));
        return true;
    });
    return names;
}

// Switching off depends on dpDisableTriggers, but switching on does not look at the option: what
// was recorded decides, even if the options have changed since. Without a run or its guard,
// switching on does nothing.
void TKOVIBDataPump::SetTriggersActive(bool Active) {
    if (Active) {
        // Exactly the triggers the record says a run switched off come back
        // on; a trigger that was inactive before stays inactive.
        if (run_ && run_->Guard) run_->Guard->PutBack(TPendingChange::TKind::TriggerOff);
        return;
    }
    if (!options_.Contains(dpDisableTriggers)) return;
    const int dialect = target().SQLDialect();
    // The full list is read before the first trigger is altered, so the changes cannot affect the
    // reading.
    for (const std::string& name : activeUserTriggers()) {
        TPendingChange change;
        change.Kind = TPendingChange::TKind::TriggerOff;
        change.Object = name;
        // The guard gets the record together with the statement; the kind set above is what the
        // PutBack call in the other branch selects by.
        run().Guard->Change(change, sql::AlterTrigger(name, false, dialect));
    }
}

// --- circular foreign keys --------------------------------------------------

std::vector<std::string> TKOVIBDataPump::GetIndexFields(ib::TIBDatabase& Database,
                                                        const std::string& IndexName) {
    // The columns come in index position order, which matters for keys of several columns: the
    // first column of a foreign key pairs with the first column of the index it refers to, and so
    // on.
    ib::TIBSQL query(&Database);
    query.SQL.SetText(sql::kIndexFields);
    query.Prepare();
    const ib::TStringList columns = CatalogueNames(query, "INDEXNAME", IndexName);
    return {columns.begin(), columns.end()};
}

std::vector<TKOVIBDataPumpPlan::TForeignKey> TKOVIBDataPump::keysToDrop(
    const ib::TStringList& copied) {
    // Only a key whose two tables are both copied must go: a one-sided copy
    // keeps its key, so its rows are checked as they arrive. A table's key to
    // itself goes too, or a child row met before its parent would be refused.
    auto isCopied = [&](const std::string& table) {
        return std::any_of(copied.begin(), copied.end(),
                           [&](const std::string& t) { return ib::SameText(t, table); });
    };
    auto bothCopied = [&](const std::string& table, const std::string& referenced) {
        return isCopied(table) && isCopied(referenced);
    };
    TCatalogueConnection facts(target());
    ib::TIBDatabase& db = facts.Database();
    // ReadForeignKeys looks up index columns through this callback, on the same connection as its
    // own query.
    auto columns = [&](const std::string& index) { return GetIndexFields(db, index); };
    // Two reads are needed because the circular query leaves out a table's keys to itself. The two
    // results therefore cannot hold the same key twice, and appending one to the other is enough.
    auto keys = ReadForeignKeys(db, sql::kCircularConstraints, columns, bothCopied);
    for (auto& key : ReadForeignKeys(db, sql::kSelfReferencingConstraints, columns, bothCopied))
        keys.push_back(std::move(key));
    return keys;
}

// Drops the chosen keys one by one and remembers them in DroppedKeys, which RequireKeysSatisfied
// later reads.
void TKOVIBDataPump::DropCircularConstraints() {
    // Cleared before the option is tested, so that keys from an earlier call are not checked when
    // nothing is dropped this time.
    run().DroppedKeys.clear();
    if (!options_.Contains(dpResolveCircularDependencies)) return;
    for (auto& key : keysToDrop(targetNames_)) {
        // The change comes before the push_back for two reasons: a drop that raises leaves its key
        // off the list, and the key is moved from on the next line.
        run().Guard->Change(KeyChange(key), key.DropStatement);
        run().DroppedKeys.push_back(std::move(key));
    }
    // The ordering reads the catalogue in the run's target transaction: a
    // fresh one sees the keys gone.
    if (!run().DroppedKeys.empty()) CommitAndRestart(target());
}

// Works from the guard's records and not from DroppedKeys; without a run or a guard there is
// nothing to put back.
void TKOVIBDataPump::RestoreConstraints() {
    if (run_ && run_->Guard) run_->Guard->PutBack(TPendingChange::TKind::KeyDropped);
}

// Must be called before the target transaction commits. The query runs on target() itself, so it
// sees the copied rows while they can still be rolled back, and the first key with an orphan ends
// the check with an exception.
void TKOVIBDataPump::RequireKeysSatisfied() {
    // A key that the copied rows break could not come back after the
    // commit; finding it now lets the run be undone whole instead.
    ib::TIBSQL query(&target());
    for (const auto& key : run().DroppedKeys) {
        query.SQL.SetText(sql::FirstOrphan(key.Table, key.Columns, key.ReferencedTable,
                                           key.ReferencedColumns, target().SQLDialect()));
        query.Prepare();
        bool orphan = false;
        ForEachRow(query, [&](ib::TIBSQL&) {
            // One orphan is enough to refuse the key, so reading stops at the first row.
            orphan = true;
            return false;
        });
        // Released before the next round gives the same query object another text.
        query.FreeHandle();
        if (orphan)
            throw ib::Exception("Rows copied into " + key.Table + " refer to rows missing from " +
                                key.ReferencedTable + ", so the foreign key " + key.Constraint +
                                " could not be re-created; the run was undone.");
    }
}

// --- deferred checks --------------------------------------------------------

namespace {
// Describes a dropped check for the guard. It carries the full source text and not just the
// condition, because RestoreStatement builds the statement that re-creates the check from this
// record alone.
TPendingChange checkChange(const TKOVIBDataPumpPlan::TCheckConstraint& check) {
    TPendingChange change;
    change.Kind = TPendingChange::TKind::CheckDropped;
    change.Table = check.Table;
    change.Object = check.Constraint;
    change.CheckSource = check.Source;
    return change;
}

// "CHECK (condition)" as the catalogue keeps it, to the condition.
std::string checkCondition(const std::string& source, const std::string& constraint) {
    const auto condition = sql::CheckCondition(source);
    // Raised while checksToDefer is still building its list, which is before DropCheckConstraints
    // has dropped anything.
    if (!condition)
        throw ib::Exception("The text of CHECK constraint " + constraint +
                            " cannot be read back: " + source);
    return std::string(*condition);
}
}  // namespace

// Lists the checks on the copied tables, each with its condition, its drop statement and its
// create statement. Everything is worked out here, so a check that cannot be written back stops
// the run while all of them are still in place.
std::vector<TKOVIBDataPumpPlan::TCheckConstraint> TKOVIBDataPump::checksToDefer(
    const ib::TStringList& copied) {
    const int dialect = target().SQLDialect();
    TCatalogueConnection facts(target());
    ib::TIBSQL query(&facts.Database());
    query.SQL.SetText(sql::kCheckConstraints);
    query.Prepare();
    std::vector<TKOVIBDataPumpPlan::TCheckConstraint> checks;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        TKOVIBDataPumpPlan::TCheckConstraint check;
        check.Table = row.Fields(0).AsTrimString();
        // Tested before the source is parsed, so an unreadable check on a table that is not copied
        // does not stop the run.
        if (std::none_of(copied.begin(), copied.end(),
                         [&](const std::string& t) { return ib::SameText(t, check.Table); }))
            return true;
        check.Constraint = row.Fields(1).AsTrimString();
        const std::string source = row.Fields(2).AsString();
        check.Condition = checkCondition(source, check.Constraint);
        check.DropStatement = sql::DropConstraint(check.Table, check.Constraint, dialect);
        // Has to be set before the next line, where checkChange copies it into the record that
        // RestoreStatement works from.
        check.Source = source;
        check.CreateStatement = RestoreStatement(checkChange(check), dialect);
        checks.push_back(std::move(check));
        return true;
    });
    return checks;
}

// Follows the pattern of DropCircularConstraints: clear the list, test the option, then drop each
// check and only afterwards move it into DroppedChecks, where ReportCheckBreaches finds it.
void TKOVIBDataPump::DropCheckConstraints() {
    run().DroppedChecks.clear();
    if (!options_.Contains(dpDeferChecks)) return;
    for (auto& check : checksToDefer(targetNames_)) {
        run().Guard->Change(checkChange(check), check.DropStatement);
        run().DroppedChecks.push_back(std::move(check));
    }
}

// Three breaches with known keys read "CHECK C on T: 3 row(s) break it; first: ID=4; ID=9; ID=12".
// Without keys the text ends after "break it".
std::string TKOVIBDataPumpCheckBreach::Text() const {
    return "CHECK " + Constraint + " on " + Table + ": " + std::to_string(Rows) +
           " row(s) break it" + (FirstKeys.empty() ? "" : "; first: " + FirstKeys);
}

// Works through DroppedChecks with up to two queries for each check: one counts the rows that
// break it, and the second, run only when there are some, fetches the keys of the first few.
void TKOVIBDataPump::ReportCheckBreaches() {
    // The engine does not test the rows already there when a CHECK is added:
    // the rows that break one are counted here and named by their keys, and
    // kept for the front ends, which count such a run as not a success.
    checkBreaches_.clear();
    constexpr int kKeysShown = 5;
    const int dialect = target().SQLDialect();
    // The condition's literals as the catalogue holds them.
    TCatalogueConnection facts(target());
    ib::TIBSQL query(&facts.Database()), keyColumns(&facts.Database());
    keyColumns.SQL.SetText(sql::kPrimaryKeyColumns);
    keyColumns.Prepare();
    for (const auto& check : run().DroppedChecks) {
        query.SQL.SetText(sql::CountBreaches(check.Table, check.Condition, dialect));
        query.Prepare();
        std::int64_t count = 0;
        ForEachRow(query, [&](ib::TIBSQL& row) {
            count = row.Fields(0).AsInt64();
            return false;
        });
        query.FreeHandle();
        // A check that no row breaks gets neither an entry nor a notice.
        if (count == 0) continue;
        const ib::TStringList keyList = CatalogueNames(keyColumns, "TABLENAME", check.Table);
        const std::vector<std::string> keys(keyList.begin(), keyList.end());
        std::string first;
        // A table without a primary key is still reported, with its count but without naming rows.
        if (!keys.empty()) {
            query.SQL.SetText(
                sql::FirstBreaches(check.Table, keys, check.Condition, kKeysShown, dialect));
            query.Prepare();
            ForEachRow(query, [&](ib::TIBSQL& row) {
                std::string key;
                // Field i is read as the value of keys[i], so FirstBreaches has to select the
                // columns in the order of this list. A key of two columns gives "A=1, B=2".
                for (int i = 0; i < static_cast<int>(keys.size()); ++i)
                    key += (i ? ", " : "") + keys[static_cast<std::size_t>(i)] + "=" +
                           (row.Fields(i).IsNull() ? std::string("NULL")
                                                   : row.Fields(i).AsTrimString());
                // Commas separate the columns of one key and semicolons separate rows, as in "A=1,
                // B=2; A=1, B=3".
                first += (first.empty() ? "" : "; ") + key;
                return true;
            });
            query.FreeHandle();
        }
        checkBreaches_.push_back({check.Constraint, check.Table, count, std::move(first)});
        DoNotice(checkBreaches_.back().Text());
    }
}

}  // namespace pump
