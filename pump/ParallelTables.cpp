// Tables copied at the same time: each by a copy (TCopyWorker) on a
// connection pair of its own, a table starting once every chosen table it
// refers to is committed (TTableGraph). The events reach the caller's thread
// one table's at a time (TEventTurns). The threads: pump/Run.h.
#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>

#include "KOVIBDataPump.h"
#include "common/Text.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/Run.h"
#include "pump/copy/TableCopy.h"
#include "pump/copy/TextConversion.h"
#include "pump/parallel/CopyWorker.h"
#include "pump/parallel/EventTurns.h"
#include "pump/parallel/RunningTables.h"
#include "pump/parallel/TableGraph.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

// Events waiting for the run's thread before a copy that posts one waits.
constexpr std::size_t kQueuedEvents = 256;
// Events a table waiting for its turn may park before its copy waits.
constexpr std::size_t kParkedEvents = 64;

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

// The first error of the run; later ones are the stop it caused.
class TFirstError {
public:
    // True when `error` is the first.
    bool Set(std::exception_ptr error) {
        if (error_) return false;
        error_ = std::move(error);
        return true;
    }
    explicit operator bool() const noexcept { return static_cast<bool>(error_); }
    void RethrowIfAny() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::exception_ptr error_;
};

}  // namespace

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
        // Counted before the copy prepares it: checked here as well.
        RequireOneCondition(setup.SourceTable, filter);
        setup.Filter = std::move(filter);
        setups.push_back(std::move(setup));
    }
    return setups;
}

void TKOVIBDataPump::fireTableEvent(TTableEvent& e) {
    using K = TTableEvent::TKind;
    switch (e.Kind) {
        case K::Begin:
            return DoTableBegin();
        case K::Progress:
            return DoProgress(e.Percent);
        case K::Commit:
            return DoTableCommit();
        case K::LogSQL:
            return DoLogSQL(e.Database, e.SQLType, e.Statement);
        case K::Error:
            return DoError(e.ErrorType, *e.Cause, *e.Ignore);
        case K::End:
            return DoTableEnd();
        case K::Finished:
            return;
    }
}

void TKOVIBDataPump::DoTablesRunning(const std::vector<TKOVIBDataPumpRunningTable>& Tables) {
    if (OnTablesRunning) OnTablesRunning(*this, Tables);
}

void TKOVIBDataPump::pumpTablesAtOnce() {
    TRun& r = run();
    const std::vector<TTableCopySetup> setups = setupsWithFilters();
    TTableGraph graph(chosenParents(), LargestFirst(source(), setups));
    for (int k = 0; k < orderedSourceTables_.Count(); ++k)
        if (isComplete(k)) graph.CopiedBefore(k);
    TTableEventQueue queue(kQueuedEvents, kParkedEvents);
    const TWantedEvents wanted{OnProgress || OnTablesRunning, static_cast<bool>(OnTableCommit),
                               static_cast<bool>(OnLogSQL), OnLogSQL && logDML_};
    const TTextConversion noConversion;
    std::vector<std::unique_ptr<TCopyWorker>> workers;
    std::vector<TCopyWorker*> idle;
    std::map<int, TCopyWorker*> busy;
    TFirstError runError;

    // The first failure ends the run: every copy stops as after a stop.
    auto fail = [&](std::exception_ptr error) {
        if (!runError.Set(std::move(error))) return;
        r.Lane.SeeStop();  // this thread knows: its connections are left alone
        r.Stop.Abandon();
    };
    auto fire = [&](TTableEvent& e) {
        shown_ = &e.Report;
        try {
            // After the run's error nothing more is asked (a copy that waits
            // for an answer stops); what happened is still reported, so that
            // every table that began also ends.
            if (runError && e.Done) throw EPumpStopped();
            fireTableEvent(e);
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
    TRunningTables running;
    // Once for each batch of events that moved a table on.
    auto tellRunning = [&](bool moved) {
        if (!moved || !OnTablesRunning || runError) return;
        try {
            DoTablesRunning(running.List());
        } catch (...) {
            fail(std::current_exception());
        }
    };
    auto startReady = [&] {
        while (!idle.empty() && !runError && !r.Stop.Stopping()) {
            const int k = graph.StartNext();
            if (k < 0) return;
            busy[k] = idle.back();
            idle.pop_back();
            busy[k]->Start(k, setups[static_cast<std::size_t>(k)]);
        }
    };
    // Handles the copies' events until every copy is done.
    auto untilIdle = [&] {
        while (!busy.empty()) {
            if (r.Stop.Stopping() && !runError) {
                r.Lane.SeeStop();
                fail(std::make_exception_ptr(EPumpStopped()));
            }
            bool moved = false;
            for (TTableEvent& e : queue.Take(std::chrono::milliseconds(250))) {
                moved = running.Note(e) || moved;
                if (e.Kind != TTableEvent::TKind::Finished) {
                    turns.Deliver(std::move(e));
                    continue;
                }
                noteTableEnded(e.Table, e.Report);
                graph.Ended(e.Table, !e.Error);
                idle.push_back(busy[e.Table]);
                busy.erase(e.Table);
                if (e.Error) fail(e.Error);
                turns.CopyEnded(e.Table);
            }
            queue.SetParked(turns.ParkedByTable());
            tellRunning(moved);
            startReady();
        }
    };

    common::TryFinally(
        [&] {
            const TTextConversion& text = r.Text ? *r.Text : noConversion;
            const int copies = std::min(parallel_, orderedSourceTables_.Count());
            for (int i = 0; i < copies; ++i) {
                workers.push_back(
                    std::make_unique<TCopyWorker>(source(), target(), r.Stop, queue, wanted, text));
                idle.push_back(workers.back().get());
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
            workers.clear();  // joined, then withdrawn from the stop and closed
        });
    runError.RethrowIfAny();
}

}  // namespace pump
