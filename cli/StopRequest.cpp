#include "StopRequest.h"

#include <csignal>
#include <iterator>
#include <string_view>

namespace cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[std::size(kStopSignals)];

constexpr std::string_view kSecondSignal =
    "zqpump: second signal: stopped at once; the next run or --recover puts the target's schema "
    "back.\n";

// Said at once: the stop itself may take a moment (the schema is put back).
constexpr std::string_view kFirstSignal = "Stopping\u2026 (press Ctrl-C again to end at once)\n";

void onStopSignal(int signal) {
    report::RequestStop(signal, kSecondSignal, kFirstSignal);
}

}  // namespace

StopRequest::StopRequest() {
    report::ClearStopRequest();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    // One handler at a time on a thread: a second signal arriving while the
    // first is said waits for it, so the two texts come in order.
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &action, &gPrevious[i]);
}

StopRequest::~StopRequest() {
    if (report::StopSignal() != 0) return;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &gPrevious[i], nullptr);
}

}  // namespace cli
