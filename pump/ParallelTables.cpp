// Tables copied at the same time: each on a connection pair of its own, a
// table starting once every chosen table it refers to is copied. The events
// reach the caller's thread, one table's at a time: a table takes the group
// with its first event (its OnTableBegin) and gives it back with its
// OnTableEnd; another table's events wait for it, its copy goes on.
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <numeric>
#include <set>
#include <thread>
#include <utility>

#include "KOVIBDataPump.h"
#include "common/Text.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/copy/TableCopy.h"
#include "pump/copy/TextConversion.h"
#include "pump/safety/PrivateConnection.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

// One event of a table's copy, handled on the caller's thread with the
// table as it stood (Report). A worker that needs the answer waits on Done.
struct TEvent {
    int Table = 0;  // its place in the copy order
    std::function<void()> Fire;
    TTableReport Report;
    bool EndsTable = false;
    bool Finished = false;               // the worker is done with the table
    std::exception_ptr Error;            // with Finished: what ended the copy
    std::promise<void>* Done = nullptr;  // set for an event the worker waits on
};

class TEventQueue {
public:
    void Post(TEvent event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        ready_.notify_one();
    }
    // The events posted so far; none when `wait` passed without one.
    std::deque<TEvent> Take(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, wait, [&] { return !events_.empty(); });
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<TEvent> events_;
};

// One table's events at a time: a table takes the turn with its first
// event and gives it back with its OnTableEnd, or when its copy ends without
// one; the events of the others wait, in the order they came.
class TEventTurns {
public:
    explicit TEventTurns(std::function<void(TEvent&)> fire) : fire_(std::move(fire)) {}

    void Deliver(TEvent e) {
        if (owner_ < 0) owner_ = e.Table;
        if (e.Table != owner_) {
            if (waiting_[e.Table].empty()) waitingTables_.push_back(e.Table);
            waiting_[e.Table].push_back(std::move(e));
            return;
        }
        fire(e);
        handOver();
    }
    // The copy of `table` ended; all its events have been delivered.
    void CopyEnded(int table) {
        ended_.insert(table);
        if (owner_ != table) return;
        owner_ = -1;
        handOver();
    }

private:
    void fire(TEvent& e) {
        fire_(e);
        if (e.EndsTable) owner_ = -1;
    }
    void handOver() {
        while (owner_ < 0 && !waitingTables_.empty()) {
            owner_ = waitingTables_.front();
            waitingTables_.pop_front();
            for (TEvent& next : std::exchange(waiting_[owner_], {})) fire(next);
            if (ended_.count(owner_)) owner_ = -1;
        }
    }

    std::function<void(TEvent&)> fire_;
    int owner_ = -1;
    std::map<int, std::deque<TEvent>> waiting_;
    std::deque<int> waitingTables_;
    std::set<int> ended_;
};

// The copy order's positions, the tables with the most rows first (ties in
// the copy order), counted in the run's source snapshot; the copy order
// itself where the run reads no snapshot, as counting would fetch every row.
std::vector<int> LargestFirst(ib::TIBDatabase& source, const std::vector<TTableCopySetup>& setups) {
    std::vector<int> order(setups.size());
    std::iota(order.begin(), order.end(), 0);
    const ib::TIBTransaction* transaction = source.DefaultTransaction();
    if (!transaction || !transaction->IsSnapshot()) return order;
    std::vector<std::int64_t> rows;
    for (const TTableCopySetup& setup : setups) {
        try {
            rows.push_back(CountRows(source, setup.SourceTable, setup.Filter.value_or("")));
        } catch (const ib::Exception&) {
            rows.push_back(0);  // the table's copy counts again and reports it
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return rows[static_cast<std::size_t>(a)] > rows[static_cast<std::size_t>(b)];
    });
    return order;
}

}  // namespace

// A connection pair made like the run's, with a thread that copies the
// tables it is given.
class TKOVIBDataPump::TWorker final : public TTableEvents {
public:
    TWorker(TKOVIBDataPump& pump, TEventQueue& queue)
        : pump_(pump), queue_(queue), source_(pump.source()), target_(pump.target()) {
        for (auto [from, to] : {std::pair{&pump.source(), &source_}, {&pump.target(), &target_}}) {
            to->Database.Name = from->Name;  // the statement log names it as the run's
            to->Transaction.Params.Assign(from->DefaultTransaction()->Params);
            to->Database.Open();
            to->Transaction.StartTransaction();
        }
    }
    ~TWorker() {
        Join();
        for (ib::TIBTransaction* t : {&source_.Transaction, &target_.Transaction}) {
            try {
                if (t->InTransaction()) t->Rollback();  // every table committed its rows
            } catch (const std::exception&) {
                // The connection goes next; the run's outcome is decided elsewhere.
            }
        }
        for (ib::TIBDatabase* db : {&source_.Database, &target_.Database}) {
            try {
                db->Close();
            } catch (const std::exception&) {
                // A connection cut off by a stop cannot detach; it is gone.
            }
        }
    }
    std::array<ib::TIBDatabase*, 2> Databases() { return {&source_.Database, &target_.Database}; }

    // Ends the thread once its table is done; the connections stay open.
    void Join() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    // For a copy that a stop's cancel did not end.
    void Abort() noexcept {
        source_.Database.AbortConnection();
        target_.Database.AbortConnection();
    }

    void Start(int table, TTableCopySetup setup) {
        {
            std::lock_guard lock(mutex_);
            job_ = table;
            setup_ = std::move(setup);
        }
        if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
        wake_.notify_one();
    }

    // TTableEvents: on the worker's thread.
    void GetFilter(std::string& filter) override { filter.clear(); }
    void BeforePost() override {
        wait([this] { pump_.DoBeforePost(); });
    }
    void AfterPost() override {
        wait([this] { pump_.DoAfterPost(); });
    }
    void Progress(std::int32_t percent) override {
        post([this, percent] { pump_.DoProgress(percent); });
    }
    void TableCommit() override {
        post([this] { pump_.DoTableCommit(); });
    }
    void LogSQL(const std::string& database, TKOVIBDataPumpSQLType type,
                const std::string& statement) override {
        post([this, database, type, statement] { pump_.DoLogSQL(database, type, statement); });
    }
    void Error(TKOVIBDataPumpErrorType type, ib::Exception& e, bool& ignore) override {
        wait([&] { pump_.DoError(type, e, ignore); });
    }
    void ThrowIfStopped() override {
        if (pump_.stopRequested_ || pump_.abandon_) throw EPumpStopped();
    }

private:
    void work() {
        for (;;) {
            int table;
            TTableCopySetup setup;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || job_ >= 0; });
                if (quit_) return;
                table = std::exchange(job_, -1);
                setup = std::move(setup_);
            }
            copy(table, std::move(setup));
        }
    }

    void copy(int table, TTableCopySetup setup) {
        table_ = table;
        std::exception_ptr error;
        try {
            setup.Source = &source_.Database;
            setup.Target = &target_.Database;
            TTableCopy copy(std::move(setup), pump_.text_ ? *pump_.text_ : TTextConversion(),
                            *this);
            copy_ = &copy;
            copyBetweenBeginAndEnd(copy, error);
        } catch (...) {
            error = std::current_exception();
        }
        copy_ = nullptr;
        if (error) {
            try {
                target_.Transaction.Rollback();  // the table's work since its last commit
                target_.Transaction.StartTransaction();
            } catch (const std::exception&) {
                // The run ends with the table's error.
            }
        }
        TEvent finished;
        finished.Table = table;
        finished.Finished = true;
        finished.Error = error;
        queue_.Post(std::move(finished));
    }

    // The table's begin, its copy and its end, whatever ends the copy.
    void copyBetweenBeginAndEnd(TTableCopy& copy, std::exception_ptr& error) {
        copy.PrepareSource();
        post([this] { pump_.DoTableBegin(); });
        try {
            copy.Copy();
        } catch (...) {
            error = std::current_exception();
        }
        copy.Release();
        TEvent end = event([this] { pump_.DoTableEnd(); });
        end.EndsTable = true;
        queue_.Post(std::move(end));
    }

    TEvent event(std::function<void()> fire) {
        TEvent e;
        e.Table = table_;
        e.Fire = std::move(fire);
        if (copy_) e.Report = copy_->Snapshot();
        return e;
    }
    void post(std::function<void()> fire) { queue_.Post(event(std::move(fire))); }
    void wait(const std::function<void()>& fire) {
        std::promise<void> done;
        TEvent e = event(fire);
        e.Done = &done;
        auto answered = done.get_future();
        queue_.Post(std::move(e));
        answered.get();  // raises what the handler raised
    }

    TKOVIBDataPump& pump_;
    TEventQueue& queue_;
    TPrivateConnection source_, target_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    int job_ = -1;
    TTableCopySetup setup_;
    int table_ = -1;
    const TTableCopy* copy_ = nullptr;
};

std::vector<std::vector<int>> TKOVIBDataPump::chosenParents() {
    // By the target's keys as they stand now (the cycles' keys dropped), as
    // the copy order was made; a table's key to itself is no parent.
    ib::TIBSQL query(&target());
    query.SQL.SetText(sql::kParentTables);
    query.Prepare();
    std::vector<std::vector<int>> parents(static_cast<std::size_t>(orderedTargetTables_.Count()));
    for (int k = 0; k < orderedTargetTables_.Count(); ++k) {
        query.ParamByName("TABLENAME").SetAsString(orderedTargetTables_[k]);
        ForEachRow(query, [&](ib::TIBSQL& row) {
            const std::string parent(
                common::TrimBlanks(row.FieldByName("RDB$RELATION_NAME").AsString()));
            const int j = orderedTargetTables_.IndexOf(parent);
            if (j >= 0 && j != k) parents[static_cast<std::size_t>(k)].push_back(j);
            return true;
        });
    }
    return parents;
}

std::vector<TTableCopySetup> TKOVIBDataPump::setupsWithFilters() {
    // The filters are asked here, in the copy order, each with its table's names.
    std::vector<TTableCopySetup> setups;
    for (int k = 0; k < orderedSourceTables_.Count(); ++k) {
        TTableCopySetup setup = tableSetup(orderedSourceTables_[k], orderedTargetTables_[k]);
        TTableReport names;
        names.SourceTable = setup.SourceTable;
        names.TargetTable = setup.TargetTable;
        shown_ = &names;
        std::string filter;
        common::TryFinally([&] { DoGetFilter(filter); }, [&] { shown_ = nullptr; });
        setup.Filter = std::move(filter);
        setups.push_back(std::move(setup));
    }
    return setups;
}

void TKOVIBDataPump::pumpTablesAtOnce() {
    const int count = orderedSourceTables_.Count();
    const std::vector<std::vector<int>> parents = chosenParents();
    const std::vector<TTableCopySetup> setups = setupsWithFilters();

    TEventQueue queue;
    std::vector<std::unique_ptr<TWorker>> workers;
    std::vector<TWorker*> idle;
    std::map<int, TWorker*> busy;
    std::vector<bool> started(static_cast<std::size_t>(count)), done(started);
    std::exception_ptr runError;

    auto cancelWorkers = [&] {
        abandon_ = true;  // each stops at its next row, statement or commit
        std::lock_guard lock(runMutex_);
        for (ib::TIBDatabase* db : workerDatabases_) db->CancelOperation();
    };
    // A cancel that reaches a connection through a server while its thread
    // sends a request can leave that thread waiting for an answer that never
    // comes (seen with Firebird 3.0.11). A copy that has not ended this long
    // after the cancel has its connections cut off.
    constexpr std::chrono::milliseconds kAbortAfter{1000};
    std::chrono::steady_clock::time_point cancelledAt;
    bool aborted = false;
    // The first failure ends the run; `cancel`: its copies' statements are
    // cancelled here (Cancel() did it for a stop).
    auto fail = [&](std::exception_ptr error, bool cancel = true) {
        if (runError) return;
        runError = error;
        cancelledAt = std::chrono::steady_clock::now();
        if (cancel)
            cancelWorkers();
        else
            abandon_ = true;
    };
    auto fire = [&](TEvent& e) {
        shown_ = &e.Report;
        try {
            // After the run's error nothing more is asked (a worker that
            // waits for an answer stops); what happened is still reported,
            // so that every table that began also ends.
            if (runError && e.Done) throw EPumpStopped();
            e.Fire();
            if (e.Done) e.Done->set_value();
        } catch (...) {
            if (e.Done)
                e.Done->set_exception(std::current_exception());
            else
                fail(std::current_exception());
        }
        *lastShown_ = std::move(e.Report);
        shown_ = lastShown_.get();
    };
    TEventTurns turns(fire);
    const std::vector<int> startOrder = LargestFirst(source(), setups);
    auto startReady = [&] {
        for (int k : startOrder) {
            if (idle.empty() || runError) break;
            const auto K = static_cast<std::size_t>(k);
            const auto& mine = parents[K];
            if (started[K] || !std::all_of(mine.begin(), mine.end(), [&](int j) {
                    return done[static_cast<std::size_t>(j)];
                }))
                continue;
            started[K] = true;
            busy[k] = idle.back();
            idle.pop_back();
            busy[k]->Start(k, setups[K]);
        }
    };

    // Handles the copies' events until every copy is done.
    auto untilIdle = [&] {
        while (!busy.empty()) {
            if (stopRequested_ && !runError) {
                noteStopSeen();
                fail(std::make_exception_ptr(EPumpStopped()), false);
            }
            std::deque<TEvent> events = queue.Take(kAbortAfter / 4);
            if (runError && !aborted &&
                std::chrono::steady_clock::now() - cancelledAt > kAbortAfter) {
                aborted = true;
                for (auto& [table, worker] : busy) worker->Abort();
            }
            for (TEvent& e : events) {
                if (!e.Finished) {
                    turns.Deliver(std::move(e));
                    continue;
                }
                done[static_cast<std::size_t>(e.Table)] = !e.Error;
                idle.push_back(busy[e.Table]);
                busy.erase(e.Table);
                if (e.Error) fail(e.Error);
                turns.CopyEnded(e.Table);
            }
            startReady();
        }
    };

    common::TryFinally(
        [&] {
            for (int i = 0; i < std::min(parallel_, count); ++i) {
                workers.push_back(std::make_unique<TWorker>(*this, queue));
                idle.push_back(workers.back().get());
                std::lock_guard lock(runMutex_);
                for (ib::TIBDatabase* db : workers.back()->Databases())
                    workerDatabases_.push_back(db);
            }
            throwIfStopped();
            startReady();
            untilIdle();
        },
        [&] {
            // Copies that still run after an error here end as after a stop,
            // their questions answered so that each can end.
            if (!busy.empty()) {
                fail(std::make_exception_ptr(EPumpStopped()));
                untilIdle();
            }
            abandon_ = true;
            // Every thread ends while Cancel() still reaches its connections;
            // they leave Cancel()'s list before they close.
            for (auto& worker : workers) worker->Join();
            {
                std::lock_guard lock(runMutex_);
                workerDatabases_.clear();
            }
            workers.clear();
            abandon_ = false;
        });
    if (runError) std::rethrow_exception(runError);
}

}  // namespace pump
