// The pump's data model, events and run frame.
#include "KOVIBDataPump.h"

#include "Statements.h"
#include "TryFinally.h"

namespace pump {

TKOVIBDataPump::TKOVIBDataPump()
    : options_{dpSortDependencies, dpDisableTriggers, dpEmptyTargetTables, dpResolveCircularDependencies} {}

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
    if (OnGetFilter) OnGetFilter(*this, sourceTableName_, Filter);
}
void TKOVIBDataPump::DoGetTableName(std::string& TableName) {
    if (OnGetTableName) OnGetTableName(*this, TableName);
}
void TKOVIBDataPump::DoProgress(std::int32_t PercentComplete) {
    if (OnProgress) OnProgress(*this, PercentComplete);
}
void TKOVIBDataPump::DoTableBegin() {
    if (OnTableBegin) OnTableBegin(*this);
}
void TKOVIBDataPump::DoTableCommit() {
    if (OnTableCommit) OnTableCommit(*this);
}
void TKOVIBDataPump::DoTableEnd() {
    if (OnTableEnd) OnTableEnd(*this);
}
void TKOVIBDataPump::DoError(TKOVIBDataPumpErrorType ErrorType, ib::Exception& E, bool& IgnoreError) {
    if (OnError) OnError(*this, ErrorType, E, IgnoreError);
}
void TKOVIBDataPump::DoLogSQL(const std::string& DBName, TKOVIBDataPumpSQLType SQLType,
                              const std::string& SQLStmt) {
    if (OnLogSQL) OnLogSQL(*this, DBName, SQLType, SQLStmt);
}

// --- run frame --------------------------------------------------------------

void TKOVIBDataPump::Execute() {
    DoBeforeExecute();
    TryFinally([&] { DoExecute(); }, [&] { DoAfterExecute(); });
}

void TKOVIBDataPump::DoBeforeExecute() {
    ib::TIBDatabase& src = source();
    ib::TIBDatabase& dst = target();
    ownsSourceTransaction_ = src.DefaultTransaction() == nullptr;
    ownsTargetTransaction_ = dst.DefaultTransaction() == nullptr;
    if (ownsSourceTransaction_) {
        sourceTransaction_ = std::make_unique<ib::TIBTransaction>(&src);
        src.SetDefaultTransaction(sourceTransaction_.get());
    }
    if (ownsTargetTransaction_) {
        targetTransaction_ = std::make_unique<ib::TIBTransaction>(&dst);
        dst.SetDefaultTransaction(targetTransaction_.get());
    }
    sourceSQL_ = std::make_unique<ib::TIBSQL>(&src);
    targetSQL_ = std::make_unique<ib::TIBSQL>(&dst);
    openedSource_ = !src.Connected();
    if (openedSource_) src.Open();
    dst.Open();
}

void TKOVIBDataPump::DoExecute() {
    ib::TIBDatabase& src = source();
    ib::TIBDatabase& dst = target();
    src.DefaultTransaction()->StartTransaction();
    dst.DefaultTransaction()->StartTransaction();
    try {
        SetTriggersActive(false);
        TryFinally(
            [&] {
                DropCircularConstraints();
                TryFinally(
                    [&] {
                        try {
                            SortTables();
                            EmptyTargetTables();
                            CommitAndRestart(dst);
                            PumpTables();
                        } catch (...) {
                            // Uncommitted rows would block re-creating the keys.
                            discardTargetWork();
                            throw;
                        }
                    },
                    [&] { RestoreConstraints(); });
            },
            [&] { SetTriggersActive(true); });
        src.DefaultTransaction()->Commit();
        dst.DefaultTransaction()->Commit();
    } catch (...) {
        rollbackRun();
        throw;
    }
}

void TKOVIBDataPump::discardTargetWork() noexcept {
    ib::TIBTransaction* transaction = target().DefaultTransaction();
    try {
        if (transaction->InTransaction()) transaction->Rollback();
        transaction->StartTransaction();  // the restoring steps read the catalogue in it
    } catch (const std::exception&) {
        // The restoring steps will report what is wrong with the connection.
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
    TryFinally(
        [&] {
            dst.Close();
            if (openedSource_) src.Close();
        },
        [&] {
            targetSQL_.reset();
            sourceSQL_.reset();
            if (ownsSourceTransaction_) {
                src.SetDefaultTransaction(nullptr);
                sourceTransaction_.reset();
            }
            if (ownsTargetTransaction_) {
                dst.SetDefaultTransaction(nullptr);
                targetTransaction_.reset();
            }
        });
}

void TKOVIBDataPump::EmptyTargetTables() {
    if (!options_.Contains(dpEmptyTargetTables)) return;
    for (int i = orderedTargetTables_.Count() - 1; i >= 0; --i) EmptyTable(orderedTargetTables_[i]);
}

void TKOVIBDataPump::EmptyTable(const std::string& TableName) {
    targetSQL_->SQL.SetText(sql::DeleteFrom(TableName));
    targetSQL_->Prepare();
    TryFinally(
        [&] {
            DoLogSQL(targetSQL_->Database()->Name, dpsDML, targetSQL_->SQL.Text());
            targetSQL_->ExecQuery();
        },
        [&] { targetSQL_->FreeHandle(); });
}

void TKOVIBDataPump::CommitAndRestart(ib::TIBDatabase& Database) {
    ib::TIBTransaction* transaction = Database.DefaultTransaction();
    transaction->Commit();
    transaction->StartTransaction();
}

// --- table order ------------------------------------------------------------

void TKOVIBDataPump::SortTables() {
    if (options_.Contains(dpSortDependencies)) {
        SortByDependencies();
        return;
    }
    orderedSourceTables_.Assign(tableNames_);
    MapTableNames(orderedTargetTables_);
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
