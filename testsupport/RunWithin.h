#pragma once
// Time limits: for anything that may wait on a lock, and for waiting on
// another process.

#include <chrono>
#include <functional>

namespace zqtest {

// Runs `f` and returns what it raised or nothing; ends the whole test
// program when `f` takes longer than `limit` (a run waiting on its own lock
// would otherwise hang the suite).
void RunWithin(const std::function<void()>& f, std::chrono::seconds limit);

// Asks `done` every few milliseconds until it says true (then true) or
// `limit` has passed (then false).
bool PollUntil(const std::function<bool()>& done, std::chrono::seconds limit);

}  // namespace zqtest
