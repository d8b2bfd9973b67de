#include "RunStop.h"

#include <atomic>
#include <cstring>

namespace report {

namespace {
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

Interrupted::Interrupted(int signal)
    : ib::Exception(std::string("interrupted by ") + strsignal(signal)), Signal(signal) {}

void RequestStop(int signal) noexcept {
    gStopSignal.store(signal);
}

int StopSignal() noexcept {
    return gStopSignal.load();
}

void ClearStopRequest() noexcept {
    gStopSignal.store(0);
}

void CheckStop() {
    if (int signal = gStopSignal.load(std::memory_order_relaxed)) throw Interrupted(signal);
}

std::string StoppedText(const Interrupted& e) {
    return e.Message + "; work since the last commit was undone";
}

}  // namespace report
