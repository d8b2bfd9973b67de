#pragma once
// A copy of tables at once: a connection pair of its own made like the run's,
// and a thread that copies the tables it is given, one at a time, reporting
// through the run's event queue. See pump/Run.h for the thread contract.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "TableEvent.h"
#include "pump/copy/TableCopy.h"
#include "pump/safety/PrivateConnection.h"
#include "pump/stop/RunStop.h"

namespace pump {

// The events someone handles; the others are not made.
struct TWantedEvents {
    bool Progress = false;
    bool Commit = false;
    bool DDL = false;  // statements of the schema kind
    bool DML = false;  // the rows' statements (blocks, the source query)
};

class TCopyWorker final : public TTableEvents {
public:
    // Opens the pair like `source` and `target` on the calling thread (the
    // run's), each with a transaction of the parameters of theirs, and
    // registers both with `stop`.
    TCopyWorker(const ib::TIBDatabase& source, const ib::TIBDatabase& target, TRunStop& stop,
                TTableEventQueue& queue, TWantedEvents wanted, const TTextConversion& text);
    // Ends the thread, rolls back, withdraws and closes the pair.
    ~TCopyWorker();
    TCopyWorker(const TCopyWorker&) = delete;
    TCopyWorker& operator=(const TCopyWorker&) = delete;

    // Gives the idle worker table `table` to copy; its Finished event says
    // when it is idle again.
    void Start(int table, TTableCopySetup setup);

    // TTableEvents, on the worker's thread.
    void GetFilter(std::string& filter) override { filter.clear(); }
    void BeforePost() override {}  // a run with row handlers copies one table at a time
    void AfterPost() override {}
    void Progress(std::int32_t percent) override;
    void TableCommit() override;
    void LogSQL(const std::string& database, TKOVIBDataPumpSQLType type,
                const std::string& statement) override;
    void Error(TKOVIBDataPumpErrorType type, ib::Exception& e, bool& ignore) override;
    void ThrowIfStopped() override;
    void Reconnect(ib::TIBDatabase& database) override;

private:
    void work();
    void copy(int table, TTableCopySetup setup);
    TTableEvent event(TTableEvent::TKind kind) const;
    void post(TTableEvent e) { queue_.Post(std::move(e)); }

    TRunStop& stop_;
    TTableEventQueue& queue_;
    const TWantedEvents wanted_;
    const TTextConversion& text_;
    // Declared before what refers to them: the registrations are withdrawn
    // before the connections close.
    TPrivateConnection source_, target_;
    TRunStop::TLane lane_;
    TRunStop::TRegistration sourceEntry_, targetEntry_;

    int table_ = -1;                    // the worker's thread only
    const TTableCopy* copy_ = nullptr;  // the worker's thread only
    std::mutex mutex_;                  // guards quit_, job_, setup_
    std::condition_variable wake_;
    bool quit_ = false;
    int job_ = -1;
    TTableCopySetup setup_;
    std::thread thread_;  // last: starts once everything above is made
};

}  // namespace pump
