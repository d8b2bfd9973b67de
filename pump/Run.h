#pragma once
// One run of the pump: everything Execute, Plan, Verify or Recover has from
// its start to its end, owned here and gone when the call returns.
//
// Threads (the whole rule, in one place):
// - The run's thread is the one that called Execute (Plan, Verify, Recover).
//   It owns the run: it opens and closes the run's two connections and their
//   transactions, makes every schema change and puts it back, and fires
//   every event of the component, so handlers run on it, one at a time.
// - Tables at once (Parallel above 1): each copy (TCopyWorker) is a thread
//   with a connection pair of its own, opened and closed by the run's thread
//   while the copy's thread is not copying. A copy touches nothing of the
//   run but its own connections and table, the run's text conversion (read
//   only), the event queue and, once its table is copied, what the run set
//   aside (TSetAside) and the guard's PutBackNow, which brings that back on
//   connections of its own. Thus the tables' rebuilds run at once too. Its events travel as data
//   through the bounded queue (a copy waits when it is full) to the run's thread, which fires them;
//   a copy that asks a question (OnError) waits for the answer.
// - Any thread may call Cancel(), or stop the stop_token it passed in: that
//   only marks the run's TRunStop and wakes its watch thread, which cancels
//   (and, for copies, cuts off) the registered connections of the threads
//   that have not seen the stop (pump/stop/RunStop.h has the rule). Nothing
//   else crosses threads.
//
// Locks: the component's runMutex_ guards its pointer to the live run, for
// Cancel(); TRunStop's mutex guards its registered connections and lanes;
// the event queue's mutex guards its events; each copy's mutex guards the
// table it is given; TSetAside's mutex guards what is set aside and the
// tables copied; the target record's mutex guards its list of pending changes. No lock is held
// across a call into the database or a handler, but TRunStop's around a cancel it sends.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "pump/KOVIBDataPump.h"
#include "pump/safety/SetAside.h"
#include "pump/stop/RunStop.h"

namespace ib {
class TIBTransaction;
}

namespace pump {

class TRunHold;
class TSchemaGuard;
class TTableCopy;
class TTextConversion;

struct TRun {
    explicit TRun(std::stop_token outside);
    ~TRun();
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;

    TRunStop Stop;
    TRunStop::TLane Lane{Stop};  // the run's own thread
    // The run's connections while they are open; never cut off.
    TRunStop::TRegistration SourceEntry, TargetEntry;
    // The source's file and creation time, as the check that the source is
    // not the target read them: the target's record keeps them.
    std::string SourceFile, SourceCreated;
    // A front end's own stop reaches this run.
    std::stop_callback<std::function<void()>> Outside;

    // The transactions the run made, where the caller gave none.
    std::unique_ptr<ib::TIBTransaction> SourceTransaction, TargetTransaction;
    bool OpenedSource = false;
    // What the run changed in the target's schema, and the target's run lock.
    std::unique_ptr<TSchemaGuard> Guard;
    // The run's marks in its source and its target, which keep other runs
    // from writing what it reads and from reading what it writes.
    std::unique_ptr<TRunHold> Hold;
    // The keys and checks this run dropped.
    std::vector<TKOVIBDataPumpPlan::TForeignKey> DroppedKeys;
    std::vector<TKOVIBDataPumpPlan::TCheckConstraint> DroppedChecks;
    // What dpDeferIndexes set aside and has not brought back; the copies
    // of tables at once share it.
    TSetAside SetAside;
    // What the recovery at the run's start found pending from an earlier run,
    // and the journal file it took over, for a refusal after it to name.
    std::vector<TPendingChange> Recovering;
    std::string JournalTakenOver;
    // How the run converts text, prepared once; each table copies it.
    std::unique_ptr<TTextConversion> Text;
    // The table whose events are reported (one table at a time).
    std::unique_ptr<TTableCopy> Table;
};

// Makes the run for one call of Execute, Plan, Verify or Recover and ends it
// when the call returns; the last table stays readable.
class TKOVIBDataPump::TRunScope {
public:
    TRunScope(TKOVIBDataPump& pump, std::stop_token stop);
    ~TRunScope();
    TRunScope(const TRunScope&) = delete;
    TRunScope& operator=(const TRunScope&) = delete;

private:
    TKOVIBDataPump& pump_;
};

}  // namespace pump
