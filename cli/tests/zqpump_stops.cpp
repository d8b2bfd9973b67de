// zqpump as the tests build it: with ZQ_TEST_STOP_AT=POINT in its
// environment it stops itself (SIGSTOP) at that named moment of a run, so
// that a test can kill it exactly there.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/Program.h"
#include "pump/safety/TestPoint.h"

namespace {
const char* gStopAt = nullptr;

void stopHere(const char* point) {
    if (gStopAt && std::strcmp(gStopAt, point) == 0) std::raise(SIGSTOP);
}
}  // namespace

int main(int argc, char** argv) {
    gStopAt = std::getenv("ZQ_TEST_STOP_AT");
    pump::SetTestPointHandler(stopHere);
    return cli::Main(argc, argv);
}
