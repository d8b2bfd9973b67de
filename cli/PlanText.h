#pragma once
// The dry run's account of what a run would do.

#include <string>

#include "TableSelection.h"
#include "pump/KOVIBDataPump.h"

namespace cli {

// Lines for a reader, joined by LF: the copy order (or why there is
// none), whether the target tables are emptied, the foreign keys dropped and
// re-created with their statements, the triggers switched off and on, and
// the rows of each table with its filter.
std::string PlanText(const pump::TKOVIBDataPumpPlan& plan, const Selection& selection,
                     bool emptiesTargets);

}  // namespace cli
