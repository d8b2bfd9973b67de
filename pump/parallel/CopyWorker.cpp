/*
 * Copies one table at a time on a thread of its own, over a private source and target connection.
 * Start leaves a table in job_ and setup_ under mutex_, work() picks it up, and copy() drives a
 * TTableCopy that calls back into the TTableEvents methods here. Those turn what they are told
 * into events, each with a snapshot of the table, and post them to the queue shared with the run.
 * Finished is the table's last event; the next Start belongs after it, since there is room for one
 * job only.
 */
#include "CopyWorker.h"

#include "ib/Transaction.h"

namespace pump {

TCopyWorker::TCopyWorker(const ib::TIBDatabase& source, const ib::TIBDatabase& target,
                         TRunStop& stop, TTableEventQueue& queue, TWantedEvents wanted,
                         const TTextConversion& text)
    : stop_(stop),
      queue_(queue),
      wanted_(wanted),
      text_(text),
      source_(source),
      target_(target),
      lane_(stop, false) {
    for (auto [from, to] : {std::pair{&source, &source_}, {&target, &target_}}) {
        to->Database.Name = from->Name;  // the statement log names it as the run's
        to->Transaction.Params.Assign(from->DefaultTransaction()->Params);
        to->Database.Open();
        to->Transaction.StartTransaction();
    }
    sourceEntry_ = TRunStop::TRegistration(stop_, source_.Database, lane_, true);
    targetEntry_ = TRunStop::TRegistration(stop_, target_.Database, lane_, true);
    thread_ = std::thread([this] { work(); });
}

TCopyWorker::~TCopyWorker() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    // quit_ is looked at only between tables, so the join waits for a copy under way to end. The
    // entries are withdrawn after it because Reconnect replaces them on the worker's thread.
    if (thread_.joinable()) thread_.join();
    sourceEntry_.Withdraw();
    targetEntry_.Withdraw();
    for (TPrivateConnection* pair : {&source_, &target_}) {
        try {
            if (pair->Transaction.InTransaction()) pair->Transaction.Rollback();
            pair->Database.Close();
        } catch (const std::exception&) {
            // A connection cut off by a stop cannot detach; it is gone.
        }
    }
}

void TCopyWorker::Start(int table, TTableCopySetup setup) {
    {
        std::lock_guard lock(mutex_);
        job_ = table;
        setup_ = std::move(setup);
    }
    wake_.notify_one();
}

void TCopyWorker::work() {
    for (;;) {
        int table;
        TTableCopySetup setup;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return quit_ || job_ >= 0; });
            if (quit_) return;
            // Back to -1, or the next wait would pass at once and copy the same table again; 0 is
            // a valid table, so it cannot mean "none".
            table = std::exchange(job_, -1);
            setup = std::move(setup_);
        }
        copy(table, std::move(setup));
    }
}

void TCopyWorker::copy(int table, TTableCopySetup setup) {
    table_ = table;
    lane_.Begin();
    std::exception_ptr error;
    TTableReport ended;  // the copy as it ended, for the run's table states
    try {
        // The table's parents were committed after this transaction began:
        // a snapshot that began before would not see their rows, and the
        // foreign keys would refuse the table's.
        target_.Transaction.Rollback();
        target_.Transaction.StartTransaction();
        setup.Source = &source_.Database;
        setup.Target = &target_.Database;
        TTableCopy copy(std::move(setup), text_, *this);
        copy_ = &copy;
        copy.PrepareSource();
        post(event(TTableEvent::TKind::Begin));
        // A Copy() that fails still reaches Release and End, so the table reports its last counts
        // and gives back its turn. A failure in PrepareSource skips both and shows only in
        // Finished.
        try {
            copy.Copy();
        } catch (...) {
            error = std::current_exception();
        }
        copy.Release();
        post(event(TTableEvent::TKind::End));
        ended = copy.Snapshot();
    } catch (...) {
        error = std::current_exception();
    }
    // The TTableCopy is destroyed by now, so event() must not ask it for a snapshot. Finished
    // carries `ended` instead, which stays blank if the copy threw before End was posted.
    copy_ = nullptr;
    if (error) {
        try {
            target_.Transaction.Rollback();  // the table's work since its last commit
            // The next copy() begins with a Rollback, so the idle worker keeps a transaction open.
            target_.Transaction.StartTransaction();
        } catch (const std::exception&) {
            // The run ends with the table's error.
        }
    }
    lane_.SeeStop();  // idle: nothing of it to cancel
    TTableEvent finished = event(TTableEvent::TKind::Finished);
    finished.Report = std::move(ended);
    finished.Error = error;
    post(std::move(finished));
}

TTableEvent TCopyWorker::event(TTableEvent::TKind kind) const {
    TTableEvent e;
    e.Kind = kind;
    e.Table = table_;
    if (copy_) e.Report = copy_->Snapshot();
    return e;
}

void TCopyWorker::Progress(std::int32_t percent) {
    if (!wanted_.Progress) return;
    TTableEvent e = event(TTableEvent::TKind::Progress);
    e.Percent = percent;
    post(std::move(e));
}

void TCopyWorker::TableCommit() {
    if (wanted_.Commit) post(event(TTableEvent::TKind::Commit));
}

void TCopyWorker::LogSQL(const std::string& database, TKOVIBDataPumpSQLType type,
                         const std::string& statement) {
    // Any type other than dpsDDL counts as DML. Checked first, so an unwanted statement costs no
    // snapshot.
    if (!(type == dpsDDL ? wanted_.DDL : wanted_.DML)) return;
    TTableEvent e = event(TTableEvent::TKind::LogSQL);
    e.Database = database;
    e.SQLType = type;
    e.Statement = statement;
    post(std::move(e));
}

void TCopyWorker::Error(TKOVIBDataPumpErrorType type, ib::Exception& e, bool& ignore) {
    std::promise<void> done;
    TTableEvent question = event(TTableEvent::TKind::Error);
    question.ErrorType = type;
    question.Cause = &e;
    question.Ignore = &ignore;
    question.Done = &done;
    // The event points at this frame's promise and the caller's arguments, which live on because
    // get() blocks until the promise is settled. If the event is parked, the copy stands still
    // here until its table's turn comes.
    auto answered = done.get_future();
    post(std::move(question));
    answered.get();  // raises what the handler raised
}

void TCopyWorker::ThrowIfStopped() {
    if (!stop_.Stopping()) return;
    lane_.SeeStop();
    throw EPumpStopped();
}

void TCopyWorker::Reconnect(ib::TIBDatabase& database) {
    // Told apart by address: copy() gave the TTableCopy these very objects, and whatever is not
    // the source is taken for the target.
    TRunStop::TRegistration& entry = &database == &source_.Database ? sourceEntry_ : targetEntry_;
    entry.Withdraw();
    pump::Reconnect(database);
    entry = TRunStop::TRegistration(stop_, database, lane_, true);
}

}  // namespace pump
