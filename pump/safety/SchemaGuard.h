#pragma once
// What a run changed in its target's schema, and putting it back. The one
// owner, for a run, of the target's record of pending changes and its run
// lock (TTargetRecord): every change goes through Change, every putting
// back through PutBack.

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "PendingChange.h"
#include "SchemaStatement.h"

namespace ib {
class TIBDatabase;
}

namespace pump {

class TTargetRecord;
struct TRunProgress;

// A change that could not be put back, and why.
struct TNotPutBack {
    TPendingChange Change;
    std::string Reason;   // the engine's message, as one line
    bool ByRows = false;  // the rows refused it: a duplicate, a row that refers to none
    bool ByStop = false;  // a stop came first: it was not tried
};

class TSchemaGuard {
public:
    // How the guard tells what it does.
    struct TReports {
        std::function<void(const std::string& statement)> Statement;  // about to run
        std::function<void(const std::string& text)> Notice;
        std::function<void()> PutBackOne;  // after each change put back
    };

    // Takes the target's run lock (ETargetInUse when another run holds it).
    // A login that may not make the record: nothing can be recorded, the
    // guard says so, and the first Change raises before anything changes.
    // `trustRecord`: act on a record another login could have written (see
    // TTargetRecord).
    TSchemaGuard(const ib::TIBDatabase& target, TReports reports, bool trustRecord = false);
    ~TSchemaGuard();  // releases the lock
    TSchemaGuard(const TSchemaGuard&) = delete;
    TSchemaGuard& operator=(const TSchemaGuard&) = delete;

    bool Recording() const noexcept { return record_ != nullptr; }
    // The changes recorded and not put back, oldest first.
    std::vector<TPendingChange> Pending() const;

    // Runs `statement`, which makes `change`, recorded in the same transaction.
    void Change(const TPendingChange& change, const std::string& statement);
    // Records `change`, then makes it by `make`, for a change no SQL
    // statement makes (forced writes): a stop between leaves a record that
    // the next look finds put back already. When `make` fails, what it did
    // is put back and the record goes.
    void ChangeBy(const TPendingChange& change, const std::function<void()>& make);
    // Records changes made before (a journal file of an earlier version,
    // `journal` its file's identity); see TTargetRecord.
    void Adopt(const std::vector<TPendingChange>& changes, const std::string& journal);
    bool Adopted(const std::string& journal);
    void ForgetAdopted(const std::string& journal);

    // See TTargetRecord::RenewLock; nothing without a record.
    void RenewLock();
    // See TTargetRecord::BeginRun and EndRun; nothing without a record.
    void BeginRun(const TRunProgress& run);
    void EndRun();

    // A key or unique index that the rows refuse: raised with the rest; or (at
    // the start of a run, which replaces the rows) left for the run's end;
    // or (at a run's end, for an index and a key the run set aside) left
    // pending and returned, the run's rows as they are.
    enum class TKeys { Raise, WaitForTheRun, Report };
    // Puts back every pending change (indexes, keys, checks, then triggers), each only where the
    // catalogue still shows it, and never stops at a failure; a change that can never come back is
    // taken off the record with a notice. A report that fails meanwhile stops nothing. Then raises
    // `runError`, else the first failure, else the report's error, its message extended by what is
    // left; returns when nothing is, with what the rows refused under TKeys::Report. The changes in
    // `leave` (what a stop kept from coming back after a table's copy) are not tried: they stay
    // pending, named with what is left.
    std::vector<TNotPutBack> PutBack(std::exception_ptr runError = nullptr,
                                     TKeys keys = TKeys::Raise,
                                     const std::vector<TPendingChange>& setAside = {},
                                     const std::vector<TPendingChange>& leave = {});
    // The same for the pending changes of one kind.
    void PutBack(TPendingChange::TKind kind);
    // Puts back `changes` now, from any thread (the record guards itself),
    // on as many threads at once as the machine has cores, each statement
    // told to `log` first on the calling thread; raises nothing: what fails
    // stays pending and is returned, and the run's end tries it again. A
    // change that can never come back is retired and returned, its reason
    // saying so. Once `stopped` says so (asked before each change), the
    // changes not begun stay pending and are returned, ByStop.
    std::vector<TNotPutBack> PutBackNow(const std::vector<TPendingChange>& changes,
                                        const TSchemaStatement::Log& log,
                                        const std::function<bool()>& stopped = {});

private:
    std::vector<TNotPutBack> putBack(std::initializer_list<TPendingChange::TKind> kinds,
                                     std::exception_ptr runError, TKeys keys,
                                     const std::vector<TPendingChange>& setAside = {},
                                     const std::vector<TPendingChange>& leave = {});

    const ib::TIBDatabase& target_;
    TReports reports_;
    std::unique_ptr<TTargetRecord> record_;
    std::string noRecord_;  // why there is no record
    // While putting back, the first report that failed.
    std::exception_ptr reportError_;
};

}  // namespace pump
