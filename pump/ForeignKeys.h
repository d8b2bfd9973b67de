#pragma once
// Foreign keys as the target's catalogue gives them, read so that a run can
// drop one and re-create it exactly, and as its record holds a dropped one.

#include <functional>
#include <string>
#include <vector>

#include "KOVIBDataPump.h"
#include "pump/safety/PendingChange.h"

namespace pump {

// A dropped key as the target's record holds it.
TPendingChange KeyChange(const TKOVIBDataPumpPlan::TForeignKey& key);

// The keys a query with the cycle query's columns names whose tables
// `wanted` accepts, each with the statements that drop it and re-create it
// exactly: columns, actions, and its index's name and order.
std::vector<TKOVIBDataPumpPlan::TForeignKey> ReadForeignKeys(
    ib::TIBDatabase& db, const char* queryText,
    const std::function<std::vector<std::string>(const std::string&)>& indexColumns,
    const std::function<bool(const std::string& table, const std::string& referenced)>& wanted);

}  // namespace pump
