// Takes the README's pictures of the window: the selection view after a
// Refresh, the status view in the middle of a run, and the login dialog.
// Usage: zqwindow_screenshots SAMPLE_DIR OUT_DIR (SAMPLE_DIR as made by
// scripts/make-sample-dbs.sh).

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <iostream>
#include <memory>

#include "ui/Dialogs.h"
#include "ui/LoginDialog.h"
#include "ui/frmZQIBDataPump.h"

namespace {

class TPictureDialogs : public ui::TDialogs {
public:
    TPictureDialogs(QString outDir) : outDir_(std::move(outDir)) {}
    void ShowMessage(const std::string& text) override { std::cout << text << '\n'; }
    void ShowError(const std::string& text) override {
        std::cerr << "error: " << text << '\n';
        failed = true;
    }
    bool Login(const std::string&, std::string& userName, std::string& password) override {
        userName = "SYSDBA";
        password.clear();
        return true;
    }

    void save(QWidget& widget, const QString& file) {
        if (!widget.grab().save(QDir(outDir_).filePath(file))) failed = true;
    }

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
    // The status view when the biggest table is half copied.
    auto showProgress = form.pmpTables.OnProgress;
    form.pmpTables.OnProgress = [&, showProgress, taken = false](pump::TKOVIBDataPump& pump,
                                                                 std::int32_t percent) mutable {
        showProgress(pump, percent);
        if (!taken && pump.SourceTableName() == "ORDER_LINE" && percent >= 50) {
            taken = true;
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

    ui::TLoginDialog login(&form, samples.filePath("target.fdb"), QString());
    login.show();
    QApplication::processEvents();
    dialogs.save(login, "login-dialog.png");
    return dialogs.failed ? 1 : 0;
}
