#include "StopRequest.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iterator>

#include "Program.h"

namespace cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[std::size(kStopSignals)];

// Signals heard since the StopRequest was made. Two may arrive at once on
// two threads: only one of them is the first.
std::atomic<int> gSignals{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr char kSecondSignal[] =
    "zqpump: second signal: stopped at once; the next run or --recover puts the target's schema "
    "back.\n";

// Only what is safe in a signal handler: write(2) and _exit(2).
[[noreturn]] void endAtOnce() {
    [[maybe_unused]] const ssize_t written =
        ::write(STDERR_FILENO, kSecondSignal, sizeof kSecondSignal - 1);
    ::_exit(kFailed);
}

void onStopSignal(int signal) {
    if (gSignals.fetch_add(1) > 0) endAtOnce();
    report::RequestStop(signal);
}

}  // namespace

StopRequest::StopRequest() {
    report::ClearStopRequest();
    gSignals.store(0);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &action, &gPrevious[i]);
}

StopRequest::~StopRequest() {
    if (gSignals.load() > 0) return;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &gPrevious[i], nullptr);
}

}  // namespace cli
