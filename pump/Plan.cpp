// Reading what a run would do, without changing either database.
#include "KOVIBDataPump.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/Run.h"
#include "pump/copy/TableCopy.h"
#include "pump/copy/TextConversion.h"

namespace pump {

// Runs `read` inside a transaction on each database and ends with rollbackRun, whether `read`
// returns or throws, so nothing it did there is committed.
void TKOVIBDataPump::readOnly(const std::function<void()>& read) {
    // Both are called ahead of the outer TryFinally: if either throws, neither DoBeforeExecute nor
    // DoAfterExecute is called.
    source();
    target();
    common::TryFinally(
        [&] {
            DoBeforeExecute();
            source().DefaultTransaction()->StartTransaction();
            target().DefaultTransaction()->StartTransaction();
            common::TryFinally(read, [&] { rollbackRun(); });
        },
        [&] { DoAfterExecute(); });
}

TKOVIBDataPumpPlan TKOVIBDataPump::Plan(std::stop_token stop) {
    TKOVIBDataPumpPlan plan;
    // readPlan reaches the run's state through run(), so the scope has to be there before it and
    // last until it is done.
    TRunScope scope(*this, std::move(stop));
    readOnly([&] { readPlan(plan); });
    return plan;
}

// Fills the plan in the order a run would work. Only an EDependencyError from the naming and
// sorting steps becomes OrderError; whatever else is thrown leaves Plan as an exception. After an
// OrderError the plan keeps what was read up to that point and lists no tables.
void TKOVIBDataPump::readPlan(TKOVIBDataPumpPlan& plan) {
    RequireDistinctDatabases();
    readRecovery(plan);
    try {
        prepareTableNames();
    } catch (const EDependencyError& e) {
        plan.OrderError = e.Message;  // a table listed twice: the run would end here
        return;
    }
    // The next line dereferences run().Text without a test, so this call has to come first.
    prepareCharSets();
    if (const TCharSet* set = run().Text->NamedSet()) plan.SourceCharSet = set->Name;
    RequireDialectNames(tableNames_, targetNames_);
    plan.CascadedTables = CascadedTables(targetNames_);
    plan.ReferringTables = ReferringTables(targetNames_);
    if (options_.Contains(dpDisableTriggers)) plan.Triggers = activeUserTriggers();
    if (options_.Contains(dpResolveCircularDependencies))
        plan.ForeignKeys = keysToDrop(targetNames_);
    if (options_.Contains(dpDeferChecks)) plan.Checks = checksToDefer(targetNames_);

    try {
        // Plan drops nothing, so these keys still stand in the target and must be handed over to
        // be left out of the sorting.
        if (options_.Contains(dpSortDependencies))
            SortByDependencies(plan.ForeignKeys);  // a run has dropped these by then
        else
            SortTables();
    } catch (const EDependencyError& e) {
        plan.OrderError = e.Message;  // the run would end here
        return;
    }
    TSetAsidePlan aside = setAsidePlan(plan.ForeignKeys);
    plan.SetAsideIndexes = std::move(aside.Indexes);
    plan.SetAsideKeys = std::move(aside.Keys);
    plan.SetAsideOff = std::move(aside.Off);
    plan.ForcedWritesOff = options_.Contains(dpForcedWritesOff);
    // With dpSyncGenerators any difference is listed, otherwise only a target that lags. Source 50
    // and target 80 is listed with the option alone; source 50 and target 30 is listed either way.
    for (auto& generator : generators())
        if (options_.Contains(dpSyncGenerators) ? generator.TargetValue != generator.SourceValue
                                                : generator.TargetValue < generator.SourceValue)
            plan.Generators.push_back(std::move(generator));
    // The two lists run in parallel: position k in both names one pair of tables.
    plan.OrderedSourceTables = orderedSourceTables_;
    plan.OrderedTargetTables = orderedTargetTables_;

    for (int k = 0; k < orderedSourceTables_.Count(); ++k) {
        TTableCopy& copy = currentTable(orderedSourceTables_[k], orderedTargetTables_[k]);
        TKOVIBDataPumpPlan::TTableRows table;
        table.SourceTable = orderedSourceTables_[k];
        table.TargetTable = orderedTargetTables_[k];
        // Starts like PumpTable, with PrepareSource, but then only counts, pairs the columns and
        // chooses the path; Copy is not called. Release runs even when a step throws, and the
        // table is then not added to the plan.
        common::TryFinally(
            [&] {
                copy.PrepareSource();
                table.Rows = copy.CountRows();
                copy.PairColumns();
                table.ColumnsNotCopied = copy.ColumnsNotCopied();
                table.LossyColumns = copy.LossyColumns();
                table.ColumnsFromDefault = copy.ColumnsFromDefault();
                table.NoneTextColumns = copy.NoneTextColumns();
                table.NoneTextReadAs = copy.NoneTextReadAs();
                table.Transfer = copy.ChoosePath(&table.TransferReason);
                for (const TColumnPair& pair : copy.Columns())
                    if (pair.InNamedSet) table.ColumnsInSourceCharSet.push_back(pair.SourceName);
            },
            [&] { copy.Release(); });
        plan.Tables.push_back(std::move(table));
    }
}

}  // namespace pump
