/*
 * Puts a time limit on a call that may block and on a condition that is polled.
 */
#include "RunWithin.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace zqtest {

void RunWithin(const std::function<void()>& f, std::chrono::seconds limit) {
    auto run = std::async(std::launch::async, f);
    if (run.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "did not end within %lld s\n", static_cast<long long>(limit.count()));
        // Throwing or returning would hang here: the future's destructor waits for `f` to end.
        std::abort();
    }
    // Rethrows what `f` threw.
    run.get();
}

bool PollUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Asked before the clock is looked at, so even a zero limit gives one try.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace zqtest
