// The component's side of the table copy: one TTableCopy a table, in the
// copy order, its events reported through the component's steps.
#include "KOVIBDataPump.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "pump/Run.h"
#include "pump/copy/CopyPath.h"
#include "pump/copy/TableCopy.h"
#include "pump/copy/TextConversion.h"
#include "pump/safety/SchemaGuard.h"

namespace pump {

// For the steps that cannot work without a table: throws when there is no run, or when the run has
// no table yet.
TTableCopy& TKOVIBDataPump::table() const {
    if (!run_ || !run_->Table) throw std::logic_error("The pump has no current table");
    return *run_->Table;
}

// The counterpart of table() for the getters, which are noexcept: null in place of an exception,
// so that they can fall back to an empty value.
const TTableCopy* TKOVIBDataPump::liveTable() const noexcept {
    return run_ ? run_->Table.get() : nullptr;
}

// logDML_ counts only while OnLogSQL is set. PumpTables tests just the two post handlers, so a log
// of the INSERTs does not by itself keep the tables from being copied at the same time.
bool TKOVIBDataPump::rowsNeededOneAtATime() const {
    // Handlers that watch single rows, and a log of every row's INSERT.
    return BeforePost || AfterPost || (OnLogSQL && logDML_);
}

// Empty while either database is unset. The target's name goes first in the call, the source's
// second.
std::string TKOVIBDataPump::externalSourceName() const {
    if (!sourceDatabase_ || !targetDatabase_) return {};
    return ExternalSourceName(targetDatabase_->DatabaseName, sourceDatabase_->DatabaseName);
}

// --- what handlers read of the current (or last) table --------------------------

namespace {
// The getters return references, so their empty answers must be objects that outlive the call; a
// local string would dangle.
const std::string kNone;
const std::vector<std::string> kNoNames;
}  // namespace

// The getters below share this order: the report in shown_, then the run's current copy, then an
// empty value. With tables copied at the same time, shown_ points at the report of the event being
// fired, so a handler reads the table its event belongs to. That report is moved away after the
// handler returns, so a handler that needs a value later must copy it, not keep the reference.
const std::string& TKOVIBDataPump::SourceTableName() const noexcept {
    if (shown_) return shown_->SourceTable;
    return liveTable() ? liveTable()->Setup().SourceTable : kNone;
}
const std::string& TKOVIBDataPump::TargetTableName() const noexcept {
    if (shown_) return shown_->TargetTable;
    return liveTable() ? liveTable()->Setup().TargetTable : kNone;
}
std::int32_t TKOVIBDataPump::RecordsInput() const noexcept {
    if (shown_) return shown_->RecordsInput;
    return liveTable() ? liveTable()->RecordsInput() : 0;
}
std::int32_t TKOVIBDataPump::RecordsOutput() const noexcept {
    if (shown_) return shown_->RecordsOutput;
    return liveTable() ? liveTable()->RecordsOutput() : 0;
}
// tmRows is also the answer when there is no table, so it does not by itself show that a table was
// copied.
TKOVIBDataPumpTransferMode TKOVIBDataPump::TableTransfer() const noexcept {
    if (shown_) return shown_->Transfer;
    return liveTable() ? liveTable()->Transfer() : tmRows;
}
bool TKOVIBDataPump::TransferFellBack() const noexcept {
    if (shown_) return shown_->FellBack;
    return liveTable() && liveTable()->FellBack();
}
const std::string& TKOVIBDataPump::TransferFallBackReason() const noexcept {
    if (shown_) return shown_->FallBackReason;
    return liveTable() ? liveTable()->FallBackReason() : kNone;
}
const std::string& TKOVIBDataPump::TransferReason() const noexcept {
    if (shown_) return shown_->PathReason;
    return liveTable() ? liveTable()->PathReason() : kNone;
}
const std::vector<std::string>& TKOVIBDataPump::ColumnsNotCopied() const noexcept {
    if (shown_) return shown_->ColumnsNotCopied;
    return liveTable() ? liveTable()->ColumnsNotCopied() : kNoNames;
}
const std::vector<TKOVIBDataPumpLossyColumn>& TKOVIBDataPump::LossyColumns() const noexcept {
    static const std::vector<TKOVIBDataPumpLossyColumn> none;
    if (shown_) return shown_->LossyColumns;
    return liveTable() ? liveTable()->LossyColumns() : none;
}
const std::string& TKOVIBDataPump::RebuiltAfterCopy() const noexcept {
    if (shown_) return shown_->Rebuilt;
    return liveTable() ? liveTable()->Rebuilt() : kNone;
}
// This count and the replaced rows further down are kept by the copy's text conversion, reached
// through Text(), and not by the copy itself.
std::int64_t TKOVIBDataPump::CharactersReplaced() const noexcept {
    if (shown_) return shown_->CharactersReplaced;
    return liveTable() ? liveTable()->Text().CharactersReplaced() : 0;
}
std::int64_t TKOVIBDataPump::ValuesLeftOut() const noexcept {
    if (shown_) return shown_->ValuesLeftOut;
    return liveTable() ? liveTable()->ValuesLeftOut() : 0;
}
const std::vector<std::string>& TKOVIBDataPump::NoneTextColumns() const noexcept {
    if (shown_) return shown_->NoneTextColumns;
    return liveTable() ? liveTable()->NoneTextColumns() : kNoNames;
}
const std::string& TKOVIBDataPump::NoneTextReadAs() const noexcept {
    if (shown_) return shown_->NoneTextReadAs;
    return liveTable() ? liveTable()->NoneTextReadAs() : kNone;
}
std::int64_t TKOVIBDataPump::ValuesChanged() const noexcept {
    if (shown_) return shown_->ValuesChanged;
    return liveTable() ? liveTable()->ValuesChanged() : 0;
}
const std::vector<std::string>& TKOVIBDataPump::ChangedRows() const noexcept {
    if (shown_) return shown_->ChangedRows;
    return liveTable() ? liveTable()->ChangedRows() : kNoNames;
}
const std::vector<std::string>& TKOVIBDataPump::ColumnsFromDefault() const noexcept {
    if (shown_) return shown_->ColumnsFromDefault;
    return liveTable() ? liveTable()->ColumnsFromDefault() : kNoNames;
}
const std::vector<TKOVIBDataPumpReplacedRow>& TKOVIBDataPump::ReplacedRows() const noexcept {
    static const std::vector<TKOVIBDataPumpReplacedRow> none;
    if (shown_) return shown_->ReplacedRows;
    return liveTable() ? liveTable()->Text().ReplacedRows() : none;
}
std::int64_t TKOVIBDataPump::RowsWithReplacements() const noexcept {
    if (shown_) return shown_->RowsWithReplacements;
    return liveTable() ? liveTable()->Text().RowsWithReplacements() : 0;
}

// --- the steps -------------------------------------------------------------------

void TKOVIBDataPump::PumpTables() {
    const int count = orderedSourceTables_.Count();
    // Tables go side by side only if more than one is allowed and more than one is listed. With
    // parallel_ at 4 and one table, the loop below runs without a notice; with five tables and
    // dpSingleTransaction, it runs after one.
    if (parallel_ > 1 && count > 1) {
        if (options_.Contains(dpSingleTransaction))
            DoNotice(
                "The tables are copied one after the other: a single transaction is one "
                "connection's.");
        else if (BeforePost || AfterPost)
            DoNotice("The tables are copied one after the other: a handler watches each row.");
        else
            return pumpTablesAtOnce();
    }
    for (int k = 0; k < count; ++k) {
        if (isComplete(k)) continue;
        currentTable(orderedSourceTables_[k], orderedTargetTables_[k]);
        // Outside the TryFinally, so a stop seen here ends the run without noting an end for a
        // table that never began.
        throwIfStopped();
        // The snapshot is taken after PumpTable has released the copy, and also when it threw, so
        // a failed table is noted too. The copy must therefore still be able to report after
        // Release.
        common::TryFinally([&] { PumpTable(); }, [&] { noteTableEnded(k, table().Snapshot()); });
    }
}

void TKOVIBDataPump::PumpTable() {
    TTableCopy& copy = table();
    common::TryFinally(
        [&] {
            // Ahead of DoTableBegin, so a table whose source cannot be prepared fires neither
            // begin nor end. Once DoTableBegin has returned, DoTableEnd follows even if Copy
            // throws, and it runs before Release, while the copy is still prepared.
            copy.PrepareSource();
            DoTableBegin();
            common::TryFinally([&] { copy.Copy(); }, [&] { DoTableEnd(); });
        },
        [&] { copy.Release(); });
}

// Tries each filter by preparing its table's source query and releasing it again; no row is
// copied. The first one that fails ends the check with its exception.
void TKOVIBDataPump::CheckFilters() {
    // The current table stays what it was: the filters are only read.
    std::unique_ptr<TTableCopy> current = std::move(run().Table);
    // currentTable puts another copy in run().Table on each pass, which is why the former one was
    // moved out above and is put back even after a failure.
    common::TryFinally(
        [&] {
            for (int k = 0; k < tableNames_.Count(); ++k) {
                // A target list shorter than the source list is filled up with the source's names:
                // with three sources and two targets, the third table is paired with its own name.
                TTableCopy& copy = currentTable(
                    tableNames_[k], targetNames_.Count() > k ? targetNames_[k] : tableNames_[k]);
                common::TryFinally([&] { copy.PrepareSource(); }, [&] { copy.Release(); });
            }
        },
        [&] { run().Table = std::move(current); });
}

// This step and the ones down to CheckProgress hand over to the current copy, so they throw
// std::logic_error through table() when there is none.
bool TKOVIBDataPump::CountSourceRecords() {
    return table().CountSourceRecords();
}
// The same pairing that readPlan runs before it reads the column lists and chooses the path.
void TKOVIBDataPump::BuildFieldMap() {
    table().PairColumns();
}
std::string TKOVIBDataPump::BuildInsertSQL() {
    return table().InsertStatement();
}
void TKOVIBDataPump::AssignParams() {
    table().AssignParams();
}
void TKOVIBDataPump::CheckCommit() {
    table().CheckCommit();
}
void TKOVIBDataPump::CheckProgress() {
    table().CheckProgress();
}
// Concerns the target alone; the source's transaction is not touched. With dpSingleTransaction a
// call does no more than test for a stop.
void TKOVIBDataPump::CommitWork() {
    // Nothing is committed once a stop was asked (the emptying, say).
    throwIfStopped();
    // In a single transaction the copy is committed once, at its end.
    if (!options_.Contains(dpSingleTransaction)) CommitAndRestart(target());
}

}  // namespace pump
