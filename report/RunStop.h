#pragma once
// A run stopped from outside (Ctrl-C, a hang-up, a kill, a logout). The
// front end's signal handler asks for the stop; the front end's handlers of
// the pump's events check for it between rows and tables, and the error that
// the check raises makes the pump put the target back and undo its work since
// the last commit.

#include "ib/Exception.h"

namespace report {

// The error that ends a run stopped by a signal.
class Interrupted : public ib::Exception {
public:
    explicit Interrupted(int signal);
    int Signal;
};

// Records that `signal` asks the run to stop. Safe in a signal handler.
void RequestStop(int signal) noexcept;
// The signal that asked for a stop; 0 when none did.
int StopSignal() noexcept;
void ClearStopRequest() noexcept;
// Raises Interrupted when a stop was asked for. One atomic read: cheap
// enough for every row.
void CheckStop();

// What to say once a stopped run has been put back.
std::string StoppedText(const Interrupted& e);

}  // namespace report
