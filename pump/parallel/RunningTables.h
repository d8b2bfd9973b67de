#pragma once
// The tables a run copies at once, as far as each has come, kept from the
// copies' events as they arrive rather than as they fire: a table waiting
// for its turn moves on here too. Pure, on the run's thread.

#include <algorithm>
#include <vector>

#include "TableEvent.h"
#include "pump/KOVIBDataPump.h"

namespace pump {

class TRunningTables {
public:
    // Takes what `e` says of its table; true when the list changed.
    bool Note(const TTableEvent& e) {
        using K = TTableEvent::TKind;
        const auto it = std::find_if(tables_.begin(), tables_.end(),
                                     [&](const TEntry& entry) { return entry.Table == e.Table; });
        if (e.Kind == K::Finished || e.Kind == K::End) {
            if (it == tables_.end()) return false;
            tables_.erase(it);
            return true;
        }
        TKOVIBDataPumpRunningTable now{e.Report.SourceTable, e.Report.TargetTable,
                                       e.Report.RecordsInput, e.Report.RecordsOutput};
        if (it == tables_.end()) {
            if (now.SourceTable.empty()) return false;  // not begun
            tables_.push_back({e.Table, std::move(now)});
            return true;
        }
        if (it->Running == now) return false;
        it->Running = std::move(now);
        return true;
    }
    std::vector<TKOVIBDataPumpRunningTable> List() const {
        std::vector<TKOVIBDataPumpRunningTable> list;
        for (const TEntry& entry : tables_) list.push_back(entry.Running);
        return list;
    }

private:
    struct TEntry {
        int Table;
        TKOVIBDataPumpRunningTable Running;
    };
    std::vector<TEntry> tables_;  // in the order they began
};

}  // namespace pump
