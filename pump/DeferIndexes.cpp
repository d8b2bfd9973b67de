// A restore's speed: indexes and foreign keys set aside for the copy of a
// large emptied table and brought back after it, each then built once from
// sorted keys instead of taking one entry a row at a random place; and the
// target's forced writes off for the run, where the user asks it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "ForeignKeys.h"
#include "KOVIBDataPump.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Service.h"
#include "pump/Run.h"
#include "pump/safety/PrivateConnection.h"
#include "pump/safety/SchemaGuard.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

TPendingChange indexChange(const TKOVIBDataPumpPlan::TIndex& index) {
    TPendingChange change;
    change.Kind = TPendingChange::TKind::IndexOff;
    change.Table = index.Table;
    change.Object = index.Index;
    return change;
}

bool holds(const ib::TStringList& tables, const std::string& table) {
    return tables.IndexOf(table) >= 0;
}

std::int64_t rowsUpTo(ib::TIBDatabase& database, const std::string& table, std::int64_t n) {
    ib::TIBSQL count(&database);
    count.SQL.SetText(sql::CountUpTo(table, n, database.SQLDialect()));
    std::int64_t rows = 0;
    ForEachRow(count, [&](ib::TIBSQL& row) {
        rows = row.Fields(0).AsInt64();
        return false;
    });
    return rows;
}

// "indexes rebuilt after the copy: IX_A, key FK_B (2.1 s); not rebuilt: IX_C (why)"
std::string rebuiltText(const std::vector<TPendingChange>& ready,
                        const std::vector<TNotPutBack>& left, double seconds) {
    auto isLeft = [&](const TPendingChange& change) {
        return std::any_of(left.begin(), left.end(), [&](const TNotPutBack& l) {
            return l.Change.Kind == change.Kind && l.Change.Object == change.Object;
        });
    };
    std::string back;
    for (const auto& change : ready)
        if (!isLeft(change))
            back += std::string(back.empty() ? "" : ", ") +
                    (change.Kind == TPendingChange::TKind::KeyDropped ? "key " : "") +
                    change.Object;
    char time[32];
    std::snprintf(time, sizeof time, " (%.1f s)", seconds);
    std::string text = back.empty() ? std::string() : "indexes rebuilt after the copy: " + back;
    for (const auto& l : left)
        text += (text.empty() ? "" : "; ") + std::string("not rebuilt: ") + l.Change.Object + " (" +
                l.Reason + (l.ByRows || l.ByStop ? "" : "; the run's end tries again") + ")";
    return text + time;
}

}  // namespace

TKOVIBDataPump::TSetAsidePlan TKOVIBDataPump::setAsidePlan(
    const std::vector<TKOVIBDataPumpPlan::TForeignKey>& dropped) {
    TSetAsidePlan plan;
    // Only a table the run empties: one that holds rows keeps its indexes.
    if (!options_.Contains(dpEmptyTargetTables)) return plan;
    const bool defer = options_.Contains(dpDeferIndexes);
    if (options_.Contains(dpSingleTransaction)) {
        if (defer)
            plan.Off =
                "indexes and keys are kept during the copy: a single transaction cannot hold the "
                "schema changes that set them aside (each commits on its own)";
        return plan;
    }
    // Keys to emptied tables only: a table the run leaves as it is keeps
    // checking the rows that refer to it as they arrive. A table an earlier
    // run completed keeps its rows, which forbid emptying the tables they
    // refer to: its keys to those go for the copy whatever its size or
    // dpDeferIndexes, and come back once those tables are copied.
    ib::TStringList emptied, large, kept;
    for (int k = 0; k < orderedTargetTables_.Count(); ++k) {
        if (isComplete(k)) {
            kept.Add(orderedTargetTables_[k]);
            continue;
        }
        emptied.Add(orderedTargetTables_[k]);
        if (defer && rowsUpTo(source(), orderedSourceTables_[k], deferIndexesFromRows_) >=
                         deferIndexesFromRows_)
            large.Add(orderedTargetTables_[k]);
    }
    if (large.Count() == 0 && (kept.Count() == 0 || emptied.Count() == 0)) return plan;
    TCatalogueConnection facts(target());
    ib::TIBDatabase& db = facts.Database();
    ib::TIBSQL indexes(&db);
    indexes.SQL.SetText(sql::kPlainIndexes);
    indexes.Prepare();
    // A row that breaks a unique index is skipped only while the index
    // refuses it.
    const bool keepUnique = options_.Contains(dpIgnoreDuplicates);
    for (const std::string& table : large) {
        indexes.ParamByName("TABLENAME").SetAsString(table);
        ForEachRow(indexes, [&](ib::TIBSQL& row) {
            if (keepUnique && row.Fields(1).AsInteger() != 0) return true;
            plan.Indexes.push_back({table, row.Fields(0).AsTrimString()});
            return true;
        });
    }
    auto columns = [&](const std::string& index) { return GetIndexFields(db, index); };
    plan.Keys = ReadForeignKeys(db, sql::kForeignKeys, columns,
                                [&](const std::string& table, const std::string& referenced) {
                                    return (holds(large, table) || holds(kept, table)) &&
                                           holds(emptied, referenced);
                                });
    std::erase_if(plan.Keys, [&](const TKOVIBDataPumpPlan::TForeignKey& key) {
        return std::any_of(dropped.begin(), dropped.end(),
                           [&](const auto& d) { return d.Constraint == key.Constraint; });
    });
    return plan;
}

void TKOVIBDataPump::SetIndexesAside() {
    TSetAsidePlan plan = setAsidePlan(run().DroppedKeys);
    if (!plan.Off.empty()) DoNotice("Indexes: " + plan.Off + ".");
    const int dialect = target().SQLDialect();
    // A complete table is not copied again: its keys come back as soon as
    // the tables they refer to are.
    for (int k = 0; k < orderedTargetTables_.Count(); ++k)
        if (isComplete(k)) run().SetAside.Kept(orderedTargetTables_[k]);
    for (const auto& index : plan.Indexes) {
        const TPendingChange change = indexChange(index);
        run().Guard->Change(change, sql::AlterIndex(index.Index, false, dialect));
        run().SetAside.Add(change);
    }
    for (const auto& key : plan.Keys) {
        const TPendingChange change = KeyChange(key);
        run().Guard->Change(change, key.DropStatement);
        run().SetAside.Add(change);
    }
}

std::function<std::string(const std::function<void(const std::string&)>& log)>
TKOVIBDataPump::rebuildAfterCopy(const std::string& targetTable) const {
    TRun& r = run();
    if (r.SetAside.Empty() || !r.Guard) return {};
    // Runs on the copy's thread: it touches the set-aside list, the guard's
    // PutBackNow, both made for it, and reads the run's stop; nothing else.
    return [guard = r.Guard.get(), aside = &r.SetAside, stop = &r.Stop,
            targetTable](const std::function<void(const std::string&)>& log) {
        const std::vector<TPendingChange> ready = aside->Copied(targetTable);
        if (ready.empty()) return std::string();
        const auto start = std::chrono::steady_clock::now();
        // A user's stop leaves what is not rebuilt yet to the next run.
        const std::vector<TNotPutBack> left =
            guard->PutBackNow(ready, log, [stop] { return stop->Requested(); });
        std::vector<TPendingChange> kept;
        for (const TNotPutBack& l : left)
            if (l.ByStop) kept.push_back(l.Change);
        aside->KeepForStop(kept);
        return rebuiltText(
            ready, left,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
}

void TKOVIBDataPump::SwitchForcedWritesOff() {
    if (!options_.Contains(dpForcedWritesOff)) return;
    // Another process's connection would find the file changed under it;
    // embedded, its engine cannot share the file at all.
    ib::TIBSQL others(&target());
    others.SQL.SetText(sql::kOtherProcessConnections);
    others.Prepare();
    others.Params()[0].SetAsInt64(static_cast<std::int64_t>(getpid()));
    std::int64_t count = 0;
    ForEachRow(others, [&](ib::TIBSQL& row) {
        count = row.Fields(0).AsInt64();
        return false;
    });
    others.FreeHandle();
    if (count > 0)
        throw ECheckError(
            "The target's forced writes can be switched off only while no other "
            "program is connected to it, and " +
            std::to_string(count) +
            " connection(s) of other programs are. Nothing was changed. Close "
            "them, or run without switching forced writes off.");
    TPendingChange change;
    change.Kind = TPendingChange::TKind::ForcedWritesOff;
    change.Object = kForcedWrites;
    run().Guard->ChangeBy(change, [&] { ib::SetForcedWrites(target(), false); });
    DoNotice(
        "The target's forced writes are off for this run and come back on at its end; a machine "
        "that crashes meanwhile may cost the whole target.");
}

std::string TKOVIBDataPumpSchemaLeft::Text() const {
    return (Key ? "foreign key " : "index ") + Object + " on " + Table +
           (Key ? " is not re-created" : " stays inactive") + ": the copied rows break it (" +
           Reason + ")" +
           (OtherWriters.empty()
                ? std::string()
                : ", or rows that other programs connected to the target during the run wrote (" +
                      OtherWriters + ")") +
           "; it stays in the target's record, and the next run or a recovery puts it back once "
           "the rows allow it";
}

}  // namespace pump
