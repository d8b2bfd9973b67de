// zqpump as the tests build it: with ZQ_TEST_STOP_AT=POINT in its
// environment it stops itself (SIGSTOP) the first time it reaches that named
// moment of a run, so that a test can kill it exactly there, or signal it.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cli/Program.h"
#include "pump/safety/TestPoint.h"

namespace {
const char* gStopAt = nullptr;
std::atomic<bool> gStopped{false};

void stopHere(const char* point) {
    if (!gStopAt || std::strcmp(gStopAt, point) != 0 || gStopped.exchange(true)) return;
    std::raise(SIGSTOP);
    // Continued: a stop signal sent meanwhile reaches the run (through its
    // watcher thread) before this thread goes on, as one sent a moment
    // earlier would.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}
}  // namespace

int main(int argc, char** argv) {
    gStopAt = std::getenv("ZQ_TEST_STOP_AT");
    pump::SetTestPointHandler(stopHere);
    return cli::Main(argc, argv);
}
