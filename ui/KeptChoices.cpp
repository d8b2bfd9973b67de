// The window's choices kept between starts: the paths, the log file, every
// option of the form and of the options dialog, and where the window stood.
// Never a password: the login box asks for it each time.
#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>

#include "frmZQIBDataPump.h"
#include "ib/Exception.h"
#include "report/RunRecipe.h"

namespace ui {

namespace {

constexpr const char* kSource = "paths/source";
constexpr const char* kTarget = "paths/target";
constexpr const char* kLog = "paths/log";
// The run's choices in the words a run's record keeps them in.
constexpr const char* kChoices = "run/choices";
constexpr const char* kLogDDL = "run/logDDL";
constexpr const char* kLogDML = "run/logDML";
constexpr const char* kGeometry = "window/geometry";

void restoreText(const QSettings& settings, const char* key, QLineEdit& box) {
    if (settings.contains(key)) box.setText(settings.value(key).toString());
}

void restoreBox(const QSettings& settings, const char* key, QCheckBox& box) {
    if (settings.contains(key)) box.setChecked(settings.value(key).toBool());
}

}  // namespace

void TfrmZQIBDataPump::UseSettings(QSettings* settings) {
    settings_ = settings;
    if (!settings_) return;
    // What nothing was kept for stays as the form starts.
    restoreText(*settings_, kSource, *edtSource);
    restoreText(*settings_, kTarget, *edtTarget);
    restoreText(*settings_, kLog, *edtLog);
    if (settings_->contains(kChoices)) {
        try {
            choices_ = report::ReadRun(settings_->value(kChoices).toString().toStdString()).Choices;
        } catch (const ib::Exception&) {
            // Another version's words: the form's own choices stand.
        }
        showChoices();
    }
    restoreBox(*settings_, kLogDDL, *chkLogDDL);
    restoreBox(*settings_, kLogDML, *chkLogDML);
    if (settings_->contains(kGeometry)) restoreGeometry(settings_->value(kGeometry).toByteArray());
}

void TfrmZQIBDataPump::keepChoices() {
    if (!settings_) return;
    settings_->setValue(kSource, edtSource->text());
    settings_->setValue(kTarget, edtTarget->text());
    settings_->setValue(kLog, edtLog->text());
    report::TRunRecipe recipe;
    recipe.Choices = choices_;
    settings_->setValue(kChoices, QString::fromStdString(report::DescribeRun(recipe)));
    settings_->setValue(kLogDDL, chkLogDDL->isChecked());
    settings_->setValue(kLogDML, chkLogDML->isChecked());
    keepPosition();
}

void TfrmZQIBDataPump::keepPosition() {
    if (settings_) settings_->setValue(kGeometry, saveGeometry());
}

}  // namespace ui
