#pragma once
// What a test compares to prove that a run left the target's schema as it
// was, and a time limit for anything that may wait on a lock.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "TestDatabase.h"

namespace zqtest {

// Triggers with their active flag; foreign keys with their columns, parent,
// rules, and their index's name and order; CHECK constraints. One line each,
// sorted.
std::vector<std::string> SchemaFingerprint(const TestDatabase& db);

// Runs `f` and returns what it raised or nothing; ends the whole test
// program when `f` takes longer than `limit` (a run waiting on its own lock
// would otherwise hang the suite).
void RunWithin(const std::function<void()>& f, std::chrono::seconds limit);

}  // namespace zqtest
