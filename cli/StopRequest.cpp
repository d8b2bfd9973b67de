#include "StopRequest.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>

namespace cli {

namespace {

std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[std::size(kStopSignals)];

void requestStop(int signal) {
    gSignal.store(signal);
}

}  // namespace

Interrupted::Interrupted(int signal)
    : ib::Exception(std::string("interrupted by ") + strsignal(signal)), Signal(signal) {}

StopRequest::StopRequest() {
    gSignal.store(0);
    struct sigaction action {};
    action.sa_handler = requestStop;
    action.sa_flags = static_cast<int>(SA_RESETHAND);  // the second signal takes its default course
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &action, &gPrevious[i]);
}

StopRequest::~StopRequest() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &gPrevious[i], nullptr);
}

void StopRequest::Check() {
    if (int signal = gSignal.load()) throw Interrupted(signal);
}

}  // namespace cli
