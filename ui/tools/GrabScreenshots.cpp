// Takes the README's pictures of the window: the selection view after a
// Refresh, the status view in the middle of a run (its progress bar naming
// the table, the rows, the rate and the time left), tables at once (a bar
// each), a failed run's box with its details shown, the login dialog and
// the "Options..." dialog.
// Usage: zqwindow_screenshots SAMPLE_DIR OUT_DIR (SAMPLE_DIR as made by
// scripts/make-sample-dbs.sh, with target-check.fdb: the target with a CHECK
// that some of ORDER_LINE's rows break).

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdint>
#include <iostream>
#include <memory>
#include <utility>

#include "ui/Dialogs.h"
#include "ui/LoginDialog.h"
#include "ui/OptionsDialog.h"
#include "ui/QtDialogs.h"
#include "ui/RunningTables.h"
#include "ui/frmZQIBDataPump.h"

namespace {

// The sample's biggest table: the run is grabbed when half of it is copied.
const char* const kProgressTable = "ORDER_LINE";

class TPictureDialogs : public ui::TDialogs {
public:
    TPictureDialogs(QString outDir) : outDir_(std::move(outDir)) {}
    void ShowMessage(const std::string& text) override { std::cout << text << '\n'; }
    void ShowError(const std::string& text) override { fail(text); }
    void ShowReport(TReportKind kind, const std::string& text,
                    const std::string& details) override {
        if (kind != TReportKind::Error) {
            if (text != "Pump complete.") fail("the run ended with: " + text);
            return;
        }
        // The failed run's box as the window shows it, its details open.
        failedShown = true;
        QTimer::singleShot(300, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return fail(QString("no box for the failed run"));
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::ActionRole) button->click();
            QApplication::processEvents();
            save(*box, "failed-run.png");
            box->accept();
        });
        ui::TQtDialogs(*owner).ShowReport(kind, text, details);
    }
    bool Confirm(const std::string&) override { return false; }
    bool Login(const std::string&, std::string& userName, std::string& password) override {
        userName = "SYSDBA";
        password.clear();
        return true;
    }
    // The dialog as "Options..." opens it, with the window's choices; cancelled.
    std::string ChooseFile(TFileKind, const std::string&) override { return {}; }
    bool EditOptions(report::TRunChoices& choices) override {
        ui::TOptionsDialog dialog(choices);
        dialog.show();
        QApplication::processEvents();
        save(dialog, "options-dialog.png");
        return false;
    }

    void save(QWidget& widget, const QString& file) {
        if (!widget.grab().save(QDir(outDir_).filePath(file))) fail("cannot write " + file);
    }
    void fail(const QString& why) {
        std::cerr << "error: " << why.toStdString() << '\n';
        failed = true;
    }
    void fail(const std::string& why) { fail(QString::fromStdString(why)); }

    bool failed = false;
    bool failedShown = false;
    QWidget* owner = nullptr;  // the window, for the real boxes

private:
    QString outDir_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 3) {
        std::cerr << "Usage: zqwindow_screenshots SAMPLE_DIR OUT_DIR\n";
        return 2;
    }
    const QDir samples(QString::fromLocal8Bit(argv[1]));
    auto owned = std::make_unique<TPictureDialogs>(QString::fromLocal8Bit(argv[2]));
    TPictureDialogs& dialogs = *owned;
    ui::TfrmZQIBDataPump form(std::move(owned));
    // The status view when the biggest table is half copied, after the
    // window's own handler has set the bar and its text.
    bool statusTaken = false;
    auto showProgress = form.pmpTables.OnProgress;
    form.pmpTables.OnProgress = [&, showProgress](pump::TKOVIBDataPump& pump,
                                                  std::int32_t percent) {
        showProgress(pump, percent);
        if (!statusTaken && pump.SourceTableName() == kProgressTable && percent >= 50 &&
            percent < 100) {
            statusTaken = true;
            if (!form.prgStatus->toolTip().contains(" rows/s"))
                dialogs.fail("the progress bar tells no rate: " +
                             form.prgStatus->toolTip().toStdString());
            dialogs.save(form, "status-view.png");
        }
    };
    form.show();
    QApplication::processEvents();

    form.edtSource->setText(samples.filePath("source.fdb"));
    form.edtTarget->setText(samples.filePath("target.fdb"));
    form.btnRefresh->click();
    QApplication::processEvents();
    dialogs.save(form, "selection-view.png");
    form.Choices().Transfer = pump::tmRows;  // row by row: the bar moves
    form.btnOk->click();
    if (!statusTaken)
        dialogs.fail(QString("the run never showed %1 half copied").arg(kProgressTable));

    // Tables at once: a bar each under the status view.
    bool atOnceTaken = false;
    auto showRunning = form.pmpTables.OnTablesRunning;
    form.pmpTables.OnTablesRunning =
        [&, showRunning](pump::TKOVIBDataPump& pump,
                         const std::vector<pump::TKOVIBDataPumpRunningTable>& tables) {
            showRunning(pump, tables);
            if (atOnceTaken || tables.size() < 2) return;
            atOnceTaken = true;
            dialogs.save(form, "tables-at-once.png");
        };
    form.Choices().Parallel = 3;
    form.btnOk->click();
    if (!atOnceTaken) std::cout << "no two tables ran at once: tables-at-once.png not taken\n";

    // A run that fails at a row: its box, with the run's lines behind it.
    dialogs.owner = &form;
    form.Choices().Parallel = 1;
    form.Choices().StopOnError = true;
    form.edtTarget->setText(samples.filePath("target-check.fdb"));
    form.btnOk->click();
    if (!dialogs.failedShown) dialogs.fail(QString("the run on target-check.fdb did not fail"));
    form.Choices() = {};

    form.btnOptions->click();

    ui::TLoginDialog login(&form, samples.filePath("target.fdb"), QString());
    login.show();
    QApplication::processEvents();
    dialogs.save(login, "login-dialog.png");
    return dialogs.failed ? 1 : 0;
}
