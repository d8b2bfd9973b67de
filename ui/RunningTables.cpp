/*
 * Keeps a stack of progress bars in step with the tables the pump reports as running. Each Show()
 * call takes the whole current list: bar i gets the i-th table, missing bars are made and surplus
 * ones hidden for reuse. Rates and times left come from a clock per source table, carried from one
 * call to the next by name. The owner reads WantedHeight() after Show() and places the widget.
 */
#include "RunningTables.h"

#include <QFontMetrics>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

namespace ui {

namespace {

constexpr int kBarHeight = 17;
constexpr int kGap = 4;

}  // namespace

QString FittingText(const QProgressBar& bar, const std::vector<std::string>& texts) {
    // The bar draws its text inside its frame: leave room for that.
    const int room = bar.width() - 2 * bar.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 8;
    const QFontMetrics metrics(bar.font());
    for (const std::string& text : texts) {
        const QString candidate = QString::fromStdString(text);
        if (metrics.horizontalAdvance(candidate) <= room) return candidate;
    }
    return texts.empty() ? QString() : QString::fromStdString(texts.back());
}

TRunningTables::TRunningTables(QWidget& parent) : QWidget(&parent) {
    setObjectName("pnlRunning");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, kGap, 16, kGap);
    layout->setSpacing(kGap);
    hide();
}

void TRunningTables::Show(const std::vector<pump::TKOVIBDataPumpRunningTable>& tables) {
    // Built afresh and swapped in below, so a table missing from this list loses its clock and
    // gets a new one if it comes back.
    std::map<std::string, report::TTableProgress> clocks;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const auto& table = tables[i];
        // A table's clock starts when it is first shown.
        const auto kept = clocks_.find(table.SourceTable);
        report::TTableProgress& clock = clocks[table.SourceTable] =
            kept != clocks_.end() ? kept->second : report::TTableProgress();
        clock.SetTotal(table.RecordsInput);
        const std::int64_t done = table.RecordsOutput;
        const auto texts = report::ProgressBarTexts(done, clock.Total(), clock.RowsPerSecond(done),
                                                    clock.SecondsLeft(done));
        QProgressBar& shown = bar(i);
        shown.setValue(table.PercentDone());
        std::vector<std::string> named;
        // The name takes width too, so it is added before the fitting.
        for (const std::string& text : texts) named.push_back(table.SourceTable + ": " + text);
        shown.setFormat(FittingText(shown, named));
        shown.setToolTip(QString::fromStdString(named.front()));
        shown.show();
    }
    clocks_ = std::move(clocks);
    for (std::size_t i = tables.size(); i < bars_.size(); ++i) bars_[i]->hide();
    shown_ = tables.size();
    setVisible(!tables.empty());
}

int TRunningTables::WantedHeight() const noexcept {
    // One gap above the first bar and one below each: two tables need 4 + 2 * (17 + 4) = 46
    // pixels. This must match the layout's margins and spacing.
    return shown_ == 0 ? 0 : kGap + static_cast<int>(shown_) * (kBarHeight + kGap);
}

QProgressBar& TRunningTables::bar(std::size_t i) {
    while (bars_.size() <= i) {
        auto* added = new QProgressBar(this);
        added->setObjectName(QString("prgTable%1").arg(bars_.size() + 1));
        added->setRange(0, 100);
        added->setTextVisible(true);
        added->setAlignment(Qt::AlignCenter);
        added->setFixedHeight(kBarHeight);
        layout()->addWidget(added);
        bars_.push_back(added);
    }
    return *bars_[i];
}

}  // namespace ui
