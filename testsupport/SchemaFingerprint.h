#pragma once
// What a test compares to prove that a run left a database as it was.

#include <string>
#include <vector>

#include "TestDatabase.h"

namespace zqtest {

// Triggers with their active flag; primary, unique and foreign keys with
// their columns, the foreign keys' parent and rules, and each key's index
// name and order; CHECK and NOT NULL constraints. One line each, sorted.
std::vector<std::string> SchemaFingerprint(const TestDatabase& db);

// The fingerprint, then each user table and view with its rows: what must
// stay the same when nothing may change.
std::vector<std::string> Snapshot(const TestDatabase& db);

}  // namespace zqtest
