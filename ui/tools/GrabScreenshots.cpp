// Takes the README's pictures of the window: the selection view after a
// Refresh, the status view in the middle of a run (its progress bar naming
// the table, the rows, the rate and the time left), the login dialog and the
// "Options..." dialog.
// Usage: zqwindow_screenshots SAMPLE_DIR OUT_DIR (SAMPLE_DIR as made by
// scripts/make-sample-dbs.sh).

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cstdint>
#include <iostream>
#include <memory>
#include <utility>

#include "ui/Dialogs.h"
#include "ui/LoginDialog.h"
#include "ui/OptionsDialog.h"
#include "ui/frmZQIBDataPump.h"

namespace {

// The sample's biggest table: the run is grabbed when half of it is copied.
const char* const kProgressTable = "ORDER_LINE";

class TPictureDialogs : public ui::TDialogs {
public:
    TPictureDialogs(QString outDir) : outDir_(std::move(outDir)) {}
    void ShowMessage(const std::string& text) override { std::cout << text << '\n'; }
    void ShowError(const std::string& text) override { fail(text); }
    void ShowReport(TReportKind, const std::string& text, const std::string&) override {
        if (text != "Pump complete.") fail("the run ended with: " + text);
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
    form.btnOk->click();
    if (!statusTaken)
        dialogs.fail(QString("the run never showed %1 half copied").arg(kProgressTable));

    form.btnOptions->click();

    ui::TLoginDialog login(&form, samples.filePath("target.fdb"), QString());
    login.show();
    QApplication::processEvents();
    dialogs.save(login, "login-dialog.png");
    return dialogs.failed ? 1 : 0;
}
