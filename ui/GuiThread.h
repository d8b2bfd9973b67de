#pragma once
// A run works on a thread of its own, so that the window answers while a
// statement waits on a lock or runs long (Stop must reach it); everything
// the run reports still happens on the GUI thread, one event at a time, as
// if the run were there.

#include <functional>
#include <utility>

#include "ib/Database.h"
#include "pump/KOVIBDataPump.h"

namespace ui {

// Runs `work` on a thread of its own while this (the GUI) thread goes on
// handling events: clicks, repaints and the calls of CallOnGuiThread.
// Returns when `work` has ended, raising what it raised. The application
// must not quit while it runs (the window refuses to close during a run).
void RunInBackground(const std::function<void()>& work);

// Calls `call` on the GUI thread and waits for it to return, raising here
// what it raised there; on the GUI thread itself, calls it directly.
void CallOnGuiThread(const std::function<void()>& call);

// `handler`, called on the GUI thread wherever it is raised; empty stays empty.
template <class... Args>
std::function<void(Args...)> OnGuiThread(std::function<void(Args...)> handler) {
    if (!handler) return handler;
    return [handler = std::move(handler)](Args... args) {
        CallOnGuiThread([&] { handler(std::forward<Args>(args)...); });
    };
}

// For its lifetime, every handler of `pump` and of the connections that is
// assigned runs on the GUI thread; the handlers as they were come back at
// its end. Made on the GUI thread before the run, ended there after it.
class TEventsOnGuiThread {
public:
    TEventsOnGuiThread(pump::TKOVIBDataPump& pump, ib::TIBDatabase& source,
                       ib::TIBDatabase& target);
    ~TEventsOnGuiThread();
    TEventsOnGuiThread(const TEventsOnGuiThread&) = delete;
    TEventsOnGuiThread& operator=(const TEventsOnGuiThread&) = delete;

private:
    struct THandlers {
        pump::TKOVDataPumpNotifyEvent AfterPost, BeforePost, OnTableBegin, OnTableCommit,
            OnTableEnd;
        pump::TKOVDataPumpErrorEvent OnError;
        pump::TKOVGetFilterEvent OnGetFilter;
        pump::TKOVGetTableNameEvent OnGetTableName;
        pump::TKOVLogSQLEvent OnLogSQL;
        pump::TKOVProgressEvent OnProgress;
        pump::TKOVNoticeEvent OnNotice;
        pump::TKOVEmptyTableEvent OnEmptyTable;
        pump::TKOVTablesRunningEvent OnTablesRunning;
        std::function<void(ib::TIBDatabase&)> SourceBefore, SourceAfter, TargetBefore, TargetAfter;
    };
    // Wrapped: each assigned handler is put aside and replaced by one that
    // calls it on the GUI thread. Not wrapped: those put aside come back.
    void install(bool wrapped);

    pump::TKOVIBDataPump& pump_;
    ib::TIBDatabase& source_;
    ib::TIBDatabase& target_;
    THandlers saved_;
};

}  // namespace ui
