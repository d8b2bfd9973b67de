#pragma once
// A run stopped from outside (Ctrl-C, a hang-up, a kill, a logout). The
// front end's signal handler asks for the stop; a watcher thread passes it on
// to the pump, which cancels what it is doing (a statement waiting on a lock
// too), puts the target back and undoes its work since the last commit.

#include <functional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "ib/Exception.h"
#include "pump/KOVIBDataPump.h"

namespace report {

// The error that ends a run stopped by a signal.
class Interrupted : public ib::Exception {
public:
    explicit Interrupted(int signal);
    int Signal;
};

// Records that `signal` asks the run to stop, writing `firstText` (when
// given) to standard error at once. Safe in a signal handler. A
// second request since ClearStopRequest() does not wait for the run: it
// writes `secondText` to standard error and ends the process at once with
// status 1, leaving the target to the record that puts it back.
void RequestStop(int signal, std::string_view secondText, std::string_view firstText = {}) noexcept;
// The signal that asked for a stop; 0 when none did.
int StopSignal() noexcept;
void ClearStopRequest() noexcept;

// What to say once a stopped run (Interrupted, or pump::EPumpStopped after
// a Stop of the window) has been put back.
std::string StoppedText(const ib::Exception& e);
// What to say when a stop ended the verification after a copy that ended
// well: nothing of the copy was undone.
extern const char* const kVerificationStopped;

// For its lifetime, calls `onStop` on a thread of its own as soon as a stop
// is asked for (RequestStop), so that a statement that waits on a lock or
// runs long can be cancelled: the thread that runs the pump is inside it.
// One watcher at a time.
class TStopWatcher {
public:
    explicit TStopWatcher(std::function<void()> onStop);
    ~TStopWatcher();
    TStopWatcher(const TStopWatcher&) = delete;
    TStopWatcher& operator=(const TStopWatcher&) = delete;

private:
    std::function<void()> onStop_;
    std::thread thread_;
};

// Runs the pump; a stop asked for during the run (a signal's, or `stop`)
// cancels what it is doing, and the run, put back, ends with Interrupted for
// a signal (which keeps what else the run's error said, such as keys that
// could not be put back yet), or EPumpStopped.
void ExecuteStoppable(pump::TKOVIBDataPump& pump, std::stop_token stop = {});
// The same for the verification after a run: a stop ends it with
// Interrupted for a signal, or EPumpStopped.
std::vector<pump::TKOVIBDataPumpTableCheck> VerifyStoppable(pump::TKOVIBDataPump& pump,
                                                            std::stop_token stop = {});

}  // namespace report
