// Schema work on the target: dependency order, isolated schema statements,
// trigger switching and circular foreign keys.
#include "KOVIBDataPump.h"

namespace pump {

void TKOVIBDataPump::SortByDependencies() {
    // Until the catalogue-driven order exists, keep the caller's order.
    orderedSourceTables_.Assign(tableNames_);
    MapTableNames(orderedTargetTables_);
}

void TKOVIBDataPump::ExecDDL(ib::TIBDatabase&, const std::string&) {}
void TKOVIBDataPump::SetTriggersActive(bool) {}
void TKOVIBDataPump::DropCircularConstraints() {}
void TKOVIBDataPump::RestoreConstraints() {}
std::string TKOVIBDataPump::GetIndexFields(ib::TIBDatabase&, const std::string&) { return {}; }

}  // namespace pump
