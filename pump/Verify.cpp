// Comparing the copied tables between the two databases after a run, value
// by value: TableComparison.h holds how.
#include "KOVIBDataPump.h"
#include "common/TryFinally.h"
#include "ib/Exception.h"
#include "pump/Run.h"
#include "pump/copy/TableComparison.h"
#include "pump/copy/TableCopy.h"
#include "pump/safety/TestPoint.h"

namespace pump {

std::vector<TKOVIBDataPumpTableCheck> TKOVIBDataPump::Verify(std::stop_token stop) {
    std::vector<TKOVIBDataPumpTableCheck> checks;
    TRunScope scope(*this, std::move(stop));
    readOnly([&] {
        prepareTableNames();
        prepareCharSets();
        for (int k = 0; k < tableNames_.Count(); ++k) {
            TestPoint("verifying");
            // A table without rows checks for none.
            throwIfStopped();
            currentTable(tableNames_[k], targetNames_[k]);
            checks.push_back(verifyTable());
        }
    });
    return checks;
}

TKOVIBDataPumpTableCheck TKOVIBDataPump::verifyTable() {
    TTableCopy& copy = table();
    TKOVIBDataPumpTableCheck check;
    check.SourceTable = copy.Setup().SourceTable;
    check.TargetTable = copy.Setup().TargetTable;
    common::TryFinally(
        [&] {
            try {
                copy.PrepareSource();
                check.SourceFilter = copy.Filter();
                copy.PairColumns();
                CompareTable(copy, CompareColumns(copy), check, [this] { throwIfStopped(); });
            } catch (const ib::EIBInterBaseError& e) {
                // A statement cancelled by a stop ends the verification.
                throwIfStopped();
                // One table the servers cannot read for the comparison does
                // not end the others' checks: it is named as differing.
                check.ClearFindings();
                check.FirstDifference = "not compared";
                check.Differences = {"not compared: " + e.Message};
            }
        },
        [&] { copy.Release(); });
    return check;
}

}  // namespace pump
