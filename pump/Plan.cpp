// Reading what a run would do, without changing either database.
#include "KOVIBDataPump.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/copy/CharSets.h"

namespace pump {

void TKOVIBDataPump::readOnly(const std::function<void()>& read) {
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

TKOVIBDataPumpPlan TKOVIBDataPump::Plan() {
    TKOVIBDataPumpPlan plan;
    readOnly([&] { readPlan(plan); });
    return plan;
}

void TKOVIBDataPump::readPlan(TKOVIBDataPumpPlan& plan) {
    RequireDistinctDatabases();
    readRecovery(plan);
    try {
        prepareTableNames();
    } catch (const EDependencyError& e) {
        plan.OrderError = e.Message;  // a table listed twice: the run would end here
        return;
    }
    prepareCharSets();
    if (namedSet_) plan.SourceCharSet = namedSet_->Name;
    RequireDialectNames(tableNames_, targetNames_);
    plan.CascadedTables = CascadedTables(targetNames_);
    plan.ReferringTables = ReferringTables(targetNames_);
    if (options_.Contains(dpDisableTriggers)) plan.Triggers = activeUserTriggers();
    if (options_.Contains(dpResolveCircularDependencies))
        plan.ForeignKeys = keysToDrop(targetNames_);
    if (options_.Contains(dpDeferChecks)) plan.Checks = checksToDefer(targetNames_);

    try {
        if (options_.Contains(dpSortDependencies))
            SortByDependencies(plan.ForeignKeys);  // a run has dropped these by then
        else
            SortTables();
    } catch (const EDependencyError& e) {
        plan.OrderError = e.Message;  // the run would end here
        return;
    }
    for (auto& generator : generators())
        if (options_.Contains(dpSyncGenerators) ? generator.TargetValue != generator.SourceValue
                                                : generator.TargetValue < generator.SourceValue)
            plan.Generators.push_back(std::move(generator));
    plan.OrderedSourceTables = orderedSourceTables_;
    plan.OrderedTargetTables = orderedTargetTables_;

    for (int k = 0; k < orderedSourceTables_.Count(); ++k) {
        sourceTableName_ = orderedSourceTables_[k];
        targetTableName_ = orderedTargetTables_[k];
        prepareSourceQuery();
        TKOVIBDataPumpPlan::TTableRows table;
        table.SourceTable = sourceTableName_;
        table.TargetTable = targetTableName_;
        common::TryFinally(
            [&] {
                table.Rows = countSourceRows();
                readTargetColumns();
                table.ColumnsNotCopied = columnsNotCopied_;
                table.LossyColumns = lossyColumns_;
                table.NoneTextColumns = noneTextColumns_;
                table.NoneTextReadAs = noneTextReadAs_;
                table.Transfer = chooseTransfer();
                for (std::size_t i = 0; i < fieldMap_.size(); ++i)
                    if (inSourceCharSet(i))
                        table.ColumnsInSourceCharSet.push_back(
                            sourceSQL_->Current()[fieldMap_[i]].Name());
            },
            [&] { sourceSQL_->FreeHandle(); });
        plan.Tables.push_back(std::move(table));
    }
}

}  // namespace pump
