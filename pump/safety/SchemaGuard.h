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

namespace ib {
class TIBDatabase;
}

namespace pump {

class TTargetRecord;
struct TRunProgress;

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
    // `trustRecord`: act on a record another login owns (see TTargetRecord).
    TSchemaGuard(const ib::TIBDatabase& target, TReports reports, bool trustRecord = false);
    ~TSchemaGuard();  // releases the lock
    TSchemaGuard(const TSchemaGuard&) = delete;
    TSchemaGuard& operator=(const TSchemaGuard&) = delete;

    bool Recording() const noexcept { return record_ != nullptr; }
    // The changes recorded and not put back, oldest first.
    const std::vector<TPendingChange>& Pending() const;

    // Runs `statement`, which makes `change`, recorded in the same transaction.
    void Change(const TPendingChange& change, const std::string& statement);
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

    // A key that cannot come back yet: raised with the rest, or (at the
    // start of a run, which replaces the rows) left for the run's end.
    enum class TKeys { Raise, WaitForTheRun };
    // Puts back every pending change (keys, then checks, then triggers), each only where the
    // catalogue still shows it, and never stops at a failure; a change that can never come back is
    // taken off the record with a notice. A report that fails meanwhile stops nothing. Then raises
    // `runError`, else the first failure, else the report's error, its message extended by what is
    // left; returns when nothing is.
    void PutBack(std::exception_ptr runError = nullptr, TKeys keys = TKeys::Raise);
    // The same for the pending changes of one kind.
    void PutBack(TPendingChange::TKind kind);

private:
    void putBack(std::initializer_list<TPendingChange::TKind> kinds, std::exception_ptr runError,
                 TKeys keys);

    const ib::TIBDatabase& target_;
    TReports reports_;
    std::unique_ptr<TTargetRecord> record_;
    std::string noRecord_;  // why there is no record
    // While putting back, the first report that failed.
    std::exception_ptr reportError_;
};

}  // namespace pump
