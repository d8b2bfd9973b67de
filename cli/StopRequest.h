#pragma once
// Ctrl-C, a hang-up or a kill during a run must not end the process between
// the schema steps: the target would keep its triggers switched off and its
// cyclic keys dropped. While a StopRequest lives, SIGINT, SIGTERM and SIGHUP
// only ask the run to stop; the run then fails at its next row or table and
// puts the target back. A second signal ends the process at once with exit
// status 1 (kFailed); the target's record puts it back at the next run.

#include "report/RunStop.h"

namespace cli {

using Interrupted = report::Interrupted;

class StopRequest {
public:
    StopRequest();
    // The previous signal actions come back, unless a stop was asked for: the
    // program is then on its way out, and a further signal still ends it
    // with status 1 rather than by the signal.
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;
};

}  // namespace cli
