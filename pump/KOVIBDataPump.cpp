// The pump's data model, events and run frame.
#include "KOVIBDataPump.h"

#include <ibase.h>

#include <algorithm>
#include <chrono>

#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/FullDisk.h"
#include "pump/OpenFailure.h"
#include "pump/Run.h"
#include "pump/copy/PieceSize.h"
#include "pump/copy/TableCopy.h"
#include "pump/copy/TextConversion.h"
#include "pump/safety/RunHold.h"
#include "pump/safety/SchemaGuard.h"
#include "pump/safety/TestPoint.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

TKOVIBDataPump::TKOVIBDataPump()
    : options_{dpSortDependencies, dpDisableTriggers, dpEmptyTargetTables,
               dpResolveCircularDependencies},
      lastShown_(std::make_unique<TTableReport>()),
      copyEvents_(std::make_unique<TCopyEvents>(*this)) {}

TKOVIBDataPump::~TKOVIBDataPump() = default;

ib::TIBDatabase& TKOVIBDataPump::source() const {
    if (!sourceDatabase_) throw ib::Exception("The pump has no source database");
    return *sourceDatabase_;
}

ib::TIBDatabase& TKOVIBDataPump::target() const {
    if (!targetDatabase_) throw ib::Exception("The pump has no target database");
    return *targetDatabase_;
}

// --- events -----------------------------------------------------------------

void TKOVIBDataPump::DoAfterPost() {
    if (AfterPost) AfterPost(*this);
}
void TKOVIBDataPump::DoBeforePost() {
    if (BeforePost) BeforePost(*this);
}
void TKOVIBDataPump::DoGetFilter(std::string& Filter) {
    Filter.clear();
    if (OnGetFilter) OnGetFilter(*this, SourceTableName(), Filter);
}
void TKOVIBDataPump::DoGetTableName(std::string& TableName) {
    if (OnGetTableName) OnGetTableName(*this, TableName);
}
void TKOVIBDataPump::DoProgress(std::int32_t PercentComplete) {
    if (OnProgress) OnProgress(*this, PercentComplete);
}
void TKOVIBDataPump::DoEmptyTable(const std::string& TableName, std::int64_t Rows) {
    if (OnEmptyTable) OnEmptyTable(*this, TableName, Rows);
}
void TKOVIBDataPump::DoTableBegin() {
    if (OnTableBegin) OnTableBegin(*this);
}
void TKOVIBDataPump::DoTableCommit() {
    if (OnTableCommit) OnTableCommit(*this);
    TestPoint("table-commit");
}
void TKOVIBDataPump::DoTableEnd() {
    if (OnTableEnd) OnTableEnd(*this);
}
void TKOVIBDataPump::DoError(TKOVIBDataPumpErrorType ErrorType, ib::Exception& E,
                             bool& IgnoreError) {
    // After a stop request an error is the cancelled statement's: not a row
    // or table to let pass, but the stop.
    throwIfStopped();
    if (OnError) OnError(*this, ErrorType, E, IgnoreError);
}
void TKOVIBDataPump::DoLogSQL(const std::string& DBName, TKOVIBDataPumpSQLType SQLType,
                              const std::string& SQLStmt) {
    if (OnLogSQL) OnLogSQL(*this, DBName, SQLType, SQLStmt);
}

// A table copy's events, through the component's steps, on the run's thread.
class TKOVIBDataPump::TCopyEvents final : public TTableEvents {
public:
    explicit TCopyEvents(TKOVIBDataPump& pump) : pump_(pump) {}
    void GetFilter(std::string& filter) override { pump_.DoGetFilter(filter); }
    void BeforePost() override { pump_.DoBeforePost(); }
    void AfterPost() override { pump_.DoAfterPost(); }
    void Progress(std::int32_t percent) override { pump_.DoProgress(percent); }
    void TableCommit() override { pump_.DoTableCommit(); }
    void LogSQL(const std::string& database, TKOVIBDataPumpSQLType type,
                const std::string& statement) override {
        pump_.DoLogSQL(database, type, statement);
    }
    void Error(TKOVIBDataPumpErrorType type, ib::Exception& e, bool& ignore) override {
        pump_.DoError(type, e, ignore);
    }
    void ThrowIfStopped() override { pump_.throwIfStopped(); }
    void Reconnect(ib::TIBDatabase& database) override {
        pump_.disconnect(database);
        pump_.connect(database);
        database.DefaultTransaction()->StartTransaction();
    }

private:
    TKOVIBDataPump& pump_;
};

void TKOVIBDataPump::ReconnectSource() {
    copyEvents_->Reconnect(source());
}

TTableCopySetup TKOVIBDataPump::tableSetup(const std::string& source,
                                           const std::string& target) const {
    TTableCopySetup setup;
    setup.Source = &this->source();
    setup.Target = &this->target();
    setup.SourceTable = source;
    setup.TargetTable = target;
    setup.Transfer = transferMode_;
    setup.CommitRecords = commitRecords_;
    setup.SingleTransaction = options_.Contains(dpSingleTransaction);
    setup.IgnoreDuplicates = options_.Contains(dpIgnoreDuplicates);
    setup.RowsOneAtATime = rowsNeededOneAtATime();
    setup.LogsRows = OnLogSQL && logDML_;
    setup.ExternalSource = externalSourceName();
    // The table counts complete in the target's record exactly when its
    // last rows are committed.
    if (keepsRunRecord())
        setup.BeforeLastCommit = [target](ib::TIBDatabase& db) {
            TTargetRecord::MarkComplete(db, target);
        };
    if (run_) setup.AfterCopy = rebuildAfterCopy(target);
    return setup;
}

TTableCopy& TKOVIBDataPump::currentTable(const std::string& source, const std::string& target) {
    TRun& r = run();
    if (!r.Text) r.Text = std::make_unique<TTextConversion>();
    TTableCopySetup setup = tableSetup(source, target);
    shown_ = nullptr;
    r.Table.reset();  // its statements go before another's are made
    r.Table = std::make_unique<TTableCopy>(std::move(setup), *r.Text, *copyEvents_);
    return *r.Table;
}

TRun& TKOVIBDataPump::run() const {
    if (!run_) throw std::logic_error("The pump has no run");
    return *run_;
}

// --- run frame --------------------------------------------------------------

ib::TStringList RunTransactionParams(std::int32_t lockTimeout) {
    // A row another transaction holds must not stop the run (with the
    // triggers off) for longer than the user allows.
    if (lockTimeout > 0) return {"wait", "lock_timeout=" + std::to_string(lockTimeout)};
    return {"nowait"};
}

void TKOVIBDataPump::Execute(std::stop_token stop) {
    source();  // no database: nothing to set up or clean up
    target();
    TRunScope scope(*this, std::move(stop));
    tableStates_.clear();  // a run that ends before its order changed no rows
    checkBreaches_.clear();
    schemaLeft_.clear();
    // A set-up that fails half-way (the target cannot be opened after the
    // source was) is cleaned up like a run.
    common::TryFinally(
        [&] {
            DoBeforeExecute();
            DoExecute();
        },
        [&] { DoAfterExecute(); });
}

void TKOVIBDataPump::startTableStates() {
    tableStates_.clear();
    uncommitted_.clear();
    for (int k = 0; k < orderedSourceTables_.Count(); ++k) {
        TKOVIBDataPumpTableState state;
        state.SourceTable = orderedSourceTables_[k];
        state.TargetTable = orderedTargetTables_[k];
        // Complete before this run; how many rows it holds is not read.
        if (isComplete(k)) {
            state.Copied = true;
            state.RowsCommitted = -1;
        }
        tableStates_.push_back(std::move(state));
    }
    uncommitted_.resize(tableStates_.size());
}

bool TKOVIBDataPump::keepsRunRecord() const {
    return !options_.Contains(dpSingleTransaction) && run_ && run_->Guard &&
           run_->Guard->Recording();
}

bool TKOVIBDataPump::isComplete(int k) const {
    return completeTables_.IndexOf(orderedSourceTables_[k]) >= 0;
}

void TKOVIBDataPump::beginRunRecord() {
    // A single transaction leaves every table as it was or copied: nothing
    // to finish, and what an earlier run left stays to be finished.
    if (!keepsRunRecord()) return;
    TRunProgress progress;
    progress.Choices = runDescription_;
    progress.SourceFile = run().SourceFile;
    progress.SourceCreated = run().SourceCreated;
    for (int k = 0; k < orderedSourceTables_.Count(); ++k) {
        progress.Tables.emplace_back(orderedSourceTables_[k], orderedTargetTables_[k]);
        if (isComplete(k)) progress.Complete.push_back(orderedTargetTables_[k]);
    }
    run().Guard->BeginRun(progress);
}

std::optional<TRunProgress> TKOVIBDataPump::UnfinishedRun() const {
    return TTargetRecord::ReadRun(target());
}

void TKOVIBDataPump::noteEmptied() {
    if (!options_.Contains(dpEmptyTargetTables) || options_.Contains(dpSingleTransaction)) return;
    for (auto& state : tableStates_)
        if (!state.Copied) state.Emptied = true;
}

void TKOVIBDataPump::noteTableEnded(int k, const TTableReport& report) {
    auto& state = tableStates_.at(static_cast<std::size_t>(k));
    state.SourceRows = report.RecordsInput;
    if (options_.Contains(dpSingleTransaction)) {
        uncommitted_[static_cast<std::size_t>(k)] = report;
        return;
    }
    state.RowsCommitted = report.RecordsCommitted;
    state.Copied = report.CopiedWhole;
}

void TKOVIBDataPump::noteRunCommitted() {
    if (!options_.Contains(dpSingleTransaction)) return;
    for (std::size_t k = 0; k < tableStates_.size(); ++k) {
        if (isComplete(static_cast<int>(k))) continue;
        tableStates_[k].Emptied = options_.Contains(dpEmptyTargetTables);
        tableStates_[k].RowsCommitted = uncommitted_[k].RecordsOutput;
        tableStates_[k].Copied = uncommitted_[k].CopiedWhole;
    }
}

void TKOVIBDataPump::DoBeforeExecute() {
    ib::TIBDatabase& src = source();
    ib::TIBDatabase& dst = target();
    TRun& r = run();
    if (!src.DefaultTransaction()) {
        r.SourceTransaction = std::make_unique<ib::TIBTransaction>(&src);
        src.SetDefaultTransaction(r.SourceTransaction.get());
    }
    if (!dst.DefaultTransaction()) {
        r.TargetTransaction = std::make_unique<ib::TIBTransaction>(&dst);
        r.TargetTransaction->Params = RunTransactionParams(lockTimeout_);
        dst.SetDefaultTransaction(r.TargetTransaction.get());
    }
    r.OpenedSource = !src.Connected();
    applyConnectionCharSet(src);
    applyConnectionCharSet(dst);
    connect(src);  // registers a source the caller had open
    connect(dst);
}

void TKOVIBDataPump::DoExecute() {
    ib::TIBDatabase& src = source();
    ib::TIBDatabase& dst = target();
    // Before anything changes: the target is not the source, no other run
    // may use it, and what an earlier run left changed is put back first.
    RequireDistinctDatabases();
    LockTarget();
    HoldDatabases();
    TakeOverJournal();
    RecoverSchema();
    src.DefaultTransaction()->StartTransaction();
    dst.DefaultTransaction()->StartTransaction();
    try {
        // From here on every schema change is in the record; whatever
        // happens, the guard puts back what it holds.
        try {
            CheckBeforeChanges();
            throwIfStopped();
            SwitchForcedWritesOff();
            TestPoint("forced-writes-off");
            SetTriggersActive(false);
            TestPoint("triggers-off");
            DropCircularConstraints();
            DropCheckConstraints();
            TestPoint("keys-dropped");
            SortTables();
            startTableStates();
            SetIndexesAside();
            TestPoint("indexes-off");
            beginRunRecord();
            EmptyTargetTables();
            CommitWork();
            noteEmptied();
            // What is brought back during the copy must not meet the rows
            // the emptying deleted.
            if (!run().SetAside.Empty()) renewTargetLock();
            PumpTables();
            // A stop during the last table's rebuild ends the run as stopped.
            throwIfStopped();
            if (options_.Contains(dpSingleTransaction)) RequireKeysSatisfied();
            renewTargetLock();
            CommitAndRestart(dst);
            noteRunCommitted();
        } catch (...) {
            renewTargetLock();
            // Uncommitted rows would block re-creating the keys.
            discardTargetWork();
            // A cancelled statement's error is the stop that cancelled it.
            // What the stop kept from being rebuilt stays pending, named.
            const bool stopped = run().Stop.Requested();
            run().Guard->PutBack(
                stopped ? std::make_exception_ptr(EPumpStopped()) : std::current_exception(),
                TSchemaGuard::TKeys::Raise, {},
                stopped ? run().SetAside.KeptByStop() : std::vector<TPendingChange>{});
            throw;  // not reached: PutBack raises the run's error
        }
        reportSchemaLeft(
            run().Guard->PutBack(nullptr, TSchemaGuard::TKeys::Report, run().SetAside.All()));
        ReportCheckBreaches();
        SyncGenerators();
        src.DefaultTransaction()->Commit();
        dst.DefaultTransaction()->Commit();
        // Ended well: nothing is left to finish.
        run().Guard->EndRun();
    } catch (ECheckError& e) {
        // Refused, yet not before what an earlier run left was put back.
        noteRecovered(e);
        rollbackRun();
        throw;
    } catch (...) {
        rollbackRun();
        // Whichever step met a full disk, the run's error says so first.
        std::rethrow_exception(SayWhenDiskFull(std::current_exception(), dst.DatabaseName));
    }
}

void TKOVIBDataPump::reportSchemaLeft(const std::vector<TNotPutBack>& refused) {
    const std::string others = refused.empty() ? "" : AttachmentsText(run().Hold->OtherPrograms());
    for (const TNotPutBack& left : refused) {
        TKOVIBDataPumpSchemaLeft item;
        item.Table = left.Change.Table;
        item.Object = left.Change.Object;
        item.Reason = left.Reason;
        item.Key = left.Change.Kind == TPendingChange::TKind::KeyDropped;
        item.OtherWriters = others;
        schemaLeft_.push_back(std::move(item));
        DoNotice(schemaLeft_.back().Text());
    }
}

void TKOVIBDataPump::throwIfStopped() {
    TRun& r = run();
    if (!r.Stop.Stopping()) return;
    r.Lane.SeeStop();
    throw EPumpStopped();
}

void TKOVIBDataPump::Cancel() noexcept {
    std::lock_guard lock(runMutex_);
    if (run_) run_->Stop.Request();
}

void TKOVIBDataPump::connect(ib::TIBDatabase& database) {
    // Opened before it is registered: a stop never waits on a login.
    try {
        database.Open();
    } catch (ib::Exception& e) {
        e.Message = OpenFailure(&database == sourceDatabase_ ? "source" : "target", database, e);
        throw;
    }
    TRun& r = run();
    (&database == sourceDatabase_ ? r.SourceEntry : r.TargetEntry) =
        TRunStop::TRegistration(r.Stop, database, r.Lane, false);
}

void TKOVIBDataPump::disconnect(ib::TIBDatabase& database) {
    TRun& r = run();
    (&database == sourceDatabase_ ? r.SourceEntry : r.TargetEntry).Withdraw();
    database.Close();
}

void TKOVIBDataPump::renewTargetLock() noexcept {
    // A key re-created meets the rows the emptying deleted for as long as a
    // transaction older than the emptying is open: the run lock's is one, and
    // the run's own restarts after it. Not earlier: the copy would collect
    // those rows as it goes, and the run be the slower for it.
    try {
        if (run().Guard) run().Guard->RenewLock();
    } catch (const std::exception& e) {
        try {
            DoNotice(std::string("The run lock could not move to a new transaction (") + e.what() +
                     "); a key of an emptied table may not come back before the deleted rows "
                     "are collected, and the next run or a recovery then puts it back.");
        } catch (const std::exception&) {
            // A handler that fails here cannot stop the schema from coming back.
        }
    }
}

void TKOVIBDataPump::discardTargetWork() noexcept {
    ib::TIBTransaction* transaction = target().DefaultTransaction();
    try {
        if (transaction->InTransaction()) transaction->Rollback();
        transaction->StartTransaction();
    } catch (const std::exception&) {
        // The restore works on connections of its own; the run's error travels.
    }
}

void TKOVIBDataPump::rollbackRun() noexcept {
    // Each rollback is tried on its own: the error that ended the run is the
    // one the caller must see, not a failing rollback.
    for (ib::TIBDatabase* db : {sourceDatabase_, targetDatabase_}) {
        ib::TIBTransaction* transaction = db->DefaultTransaction();
        if (!transaction || !transaction->InTransaction()) continue;
        try {
            transaction->Rollback();
        } catch (const std::exception&) {
            // Ended with the connection in DoAfterExecute.
        }
    }
}

void TKOVIBDataPump::DoAfterExecute() {
    ib::TIBDatabase& src = source();
    ib::TIBDatabase& dst = target();
    TRun& r = run();
    common::TryFinally(
        [&] {
            // Unlocked before the connections go, so a recovery can follow
            // at once.
            r.Guard.reset();
            disconnect(dst);
            r.SourceEntry.Withdraw();
            if (r.OpenedSource) disconnect(src);
        },
        [&] {
            if (r.Table) r.Table->Release();  // its statements go before their connections
            if (r.SourceTransaction) {
                src.SetDefaultTransaction(nullptr);
                r.SourceTransaction.reset();
            }
            if (r.TargetTransaction) {
                dst.SetDefaultTransaction(nullptr);
                r.TargetTransaction.reset();
            }
        });
}

void TKOVIBDataPump::EmptyTargetTables() {
    if (!options_.Contains(dpEmptyTargetTables)) return;
    for (int i = orderedTargetTables_.Count() - 1; i >= 0; --i)
        if (!isComplete(i)) EmptyTable(orderedTargetTables_[i]);
}

void TKOVIBDataPump::EmptyTable(const std::string& TableName) {
    if (OnEmptyTable) DoEmptyTable(TableName, CountRows(target(), TableName, ""));
    ib::TIBSQL targetSQL(&target());
    targetSQL.SQL.SetText(sql::DeleteSomeFrom(TableName, target().SQLDialect()));
    targetSQL.Prepare();
    common::TryFinally(
        [&] {
            DoLogSQL(target().Name, dpsDML, targetSQL.SQL.Text());
            try {
                // In pieces: a stop undoes one piece at most, where the engine
                // would undo a whole table's deletes (a rollback of the
                // transaction only marks it dead).
                TPieceSize piece;
                for (;;) {
                    throwIfStopped();
                    targetSQL.Params()[0].SetAsInt64(piece.Rows());
                    const auto start = std::chrono::steady_clock::now();
                    targetSQL.ExecQuery();
                    const std::int64_t deleted = targetSQL.RowsAffected();
                    if (deleted < piece.Rows()) break;
                    piece.Took(std::chrono::steady_clock::now() - start);
                }
            } catch (ib::EIBInterBaseError& e) {
                // Firebird reports a row held too long as a deadlock, a lock
                // time-out or, without waiting, a lock conflict.
                if (e.IsLockConflict())
                    e.Message = "Table " + TableName +
                                " cannot be emptied: another transaction holds some of " +
                                "its rows (the run waits " +
                                std::to_string(std::max(lockTimeout_, 0)) + " s at most).\n" +
                                e.Message;
                throw;
            }
        },
        [&] { targetSQL.FreeHandle(); });
}

void TKOVIBDataPump::CommitAndRestart(ib::TIBDatabase& Database) {
    pump::CommitAndRestart(Database);
}

// --- table order ------------------------------------------------------------

void TKOVIBDataPump::SortTables() {
    if (options_.Contains(dpSortDependencies)) {
        SortByDependencies();
        return;
    }
    orderedSourceTables_.Assign(tableNames_);
    orderedTargetTables_.Assign(targetNames_);
}

void TKOVIBDataPump::prepareTableNames() {
    // Once per run: OnGetTableName is asked once for each entry, and both
    // lists take the catalogues' spelling.
    RequireDistinctTables(tableNames_);
    MapTableNames(targetNames_);
    ResolveTableNames(tableNames_, targetNames_);
}

void TKOVIBDataPump::CheckBeforeChanges() {
    prepareTableNames();
    prepareCharSets();
    RequireDialectNames(tableNames_, targetNames_);
    RequireNoCascadedTables(targetNames_);
    RequireNoReferringRows(targetNames_);
    CheckFilters();
}

void TKOVIBDataPump::MapTableNames(ib::TStringList& List) {
    List.Clear();
    for (const std::string& entry : tableNames_) {
        std::string name = entry;
        DoGetTableName(name);
        List.Add(std::move(name));
    }
}

}  // namespace pump
