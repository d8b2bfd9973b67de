#pragma once
// Tables copied at once, shown as they go: one bar for each table being
// copied, naming it, with its rows, rate and time left. Hidden while no
// table runs at once.

#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "pump/KOVIBDataPump.h"
#include "report/Progress.h"

class QProgressBar;

namespace ui {

// The longest of `texts` (longest first) that fits in `bar`; the last when
// none does.
QString FittingText(const QProgressBar& bar, const std::vector<std::string>& texts);

class TRunningTables : public QWidget {
    Q_OBJECT
public:
    explicit TRunningTables(QWidget& parent);

    // The tables being copied now; none: hides itself and forgets the
    // tables' clocks.
    void Show(const std::vector<pump::TKOVIBDataPumpRunningTable>& tables);
    // The height its bars take; its owner places it.
    int WantedHeight() const noexcept;

private:
    QProgressBar& bar(std::size_t i);

    std::vector<QProgressBar*> bars_;                       // owned by this widget
    std::map<std::string, report::TTableProgress> clocks_;  // by source table
    std::size_t shown_ = 0;
};

}  // namespace ui
