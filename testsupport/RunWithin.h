#pragma once
// A time limit for anything that may wait on a lock.

#include <chrono>
#include <functional>

namespace zqtest {

// Runs `f` and returns what it raised or nothing; ends the whole test
// program when `f` takes longer than `limit` (a run waiting on its own lock
// would otherwise hang the suite).
void RunWithin(const std::function<void()>& f, std::chrono::seconds limit);

}  // namespace zqtest
