// zqwindowbench SOURCE TARGET
//
// The window's run of NARROW, without a person (run it on Qt's offscreen
// platform): the two names typed into the window, Refresh, only NARROW
// ticked, the choices of bench/run-zqpump's zqpump command, OK. The time is
// that of OK, the whole run as zqpump's summary times it (connecting, the
// counting pass, every commit). The login is answered with SYSDBA and the
// password in ISC_PASSWORD. bench/run-window reads the last line, which
// stays in this exact form.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "ui/CheckListBox.h"
#include "ui/Dialogs.h"
#include "ui/frmZQIBDataPump.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kTable = "NARROW";

// Answers every box of the window at once: the login as SYSDBA, the options
// dialog and every question with Cancel or No. Keeps the end box's text; a
// message or an error box means the run did not go as measured.
class TBenchDialogs : public ui::TDialogs {
public:
    explicit TBenchDialogs(std::string password) : password_(std::move(password)) {}

    void ShowMessage(const std::string& text) override { complain("message", text); }
    void ShowError(const std::string& text) override { complain("error", text); }
    void ShowReport(TReportKind, const std::string& text, const std::string&) override {
        endText = text;
    }
    bool Confirm(const std::string&) override { return false; }
    bool Login(const std::string&, std::string& userName, std::string& password) override {
        userName = "SYSDBA";
        password = password_;
        return true;
    }
    bool EditOptions(report::TRunChoices&) override { return false; }
    std::string ChooseFile(TFileKind, const std::string&) override { return {}; }

    std::string endText;
    bool complained = false;

private:
    void complain(const char* box, const std::string& text) {
        std::fprintf(stderr, "zqwindowbench: the window's %s box: %s\n", box, text.c_str());
        complained = true;
    }

    std::string password_;
};

const char* pathName(pump::TKOVIBDataPumpTransferMode path) {
    return path == pump::tmServer ? "server" : path == pump::tmBlocks ? "blocks" : "rows";
}

// Leaves only `table` ticked in the window's list; false when it is not listed.
bool tickOnly(ui::TfrmZQIBDataPump& form, const std::string& table) {
    form.CheckAll(false);
    for (int i = 0; i < form.lstTables->count(); ++i) {
        if (form.lstTables->Item(i) == table) {
            form.lstTables->SetChecked(i, true);
            return true;
        }
    }
    return false;
}

// The window's counterpart of `zqpump --no-sort --keep-triggers
// --no-resolve-circular --commit-every 1000`. Sorting and triggers have no
// box: the choices keep what is set here, the boxes are read at OK.
void chooseAsZqpump(ui::TfrmZQIBDataPump& form) {
    report::TRunChoices& choices = form.Choices();
    choices.SortDependencies = false;
    choices.DisableTriggers = false;
    choices.CommitRecords = 1000;
    form.chkEmptyTarget->setChecked(true);
    form.chkIgnoreDuplicates->setChecked(false);
    form.chkResolveCircular->setChecked(false);
    form.chkLogDML->setChecked(false);  // rows' statements would keep the table on the rows path
}

int run(ui::TfrmZQIBDataPump& form, TBenchDialogs& dialogs, const char* source,
        const char* target) {
    std::int64_t rows = 0;
    std::string paths;
    auto tableEnd = form.pmpTables.OnTableEnd;
    form.pmpTables.OnTableEnd = [&, tableEnd](pump::TKOVIBDataPump& pump) {
        tableEnd(pump);
        rows += pump.RecordsOutput();
        std::printf("window %s: %d rows (%s path%s)\n", pump.SourceTableName().c_str(),
                    pump.RecordsOutput(), pathName(pump.TableTransfer()),
                    pump.TransferFellBack() ? " after the server path failed" : "");
    };

    form.show();
    QApplication::processEvents();
    form.edtSource->setText(QString::fromLocal8Bit(source));
    form.edtTarget->setText(QString::fromLocal8Bit(target));
    form.btnRefreshClick();
    if (!tickOnly(form, kTable)) {
        std::fprintf(stderr, "zqwindowbench: the source has no table %s\n", kTable);
        return 1;
    }
    chooseAsZqpump(form);
    QApplication::processEvents();

    const auto start = Clock::now();
    form.btnOkClick();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    if (dialogs.complained || dialogs.endText != "Pump complete.") {
        std::fprintf(stderr, "zqwindowbench: the run ended with \"%s\"\n", dialogs.endText.c_str());
        return 1;
    }
    std::printf("window run (OK to the end box): %lld rows in %.3f s\n",
                static_cast<long long>(rows), seconds);
    std::printf("window rows/s: %.0f\n", static_cast<double>(rows) / seconds);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET\n", argv[0]);
        return 2;
    }
    const char* password = std::getenv("ISC_PASSWORD");
    if (!password || !*password) {
        std::fprintf(stderr, "zqwindowbench: ISC_PASSWORD must hold SYSDBA's password\n");
        return 2;
    }
    auto owned = std::make_unique<TBenchDialogs>(password);
    TBenchDialogs& dialogs = *owned;
    ui::TfrmZQIBDataPump form(std::move(owned));
    try {
        return run(form, dialogs, argv[1], argv[2]);
    } catch (const std::exception& e) {
        // A cancelled login or a refused run (ui::EAbort) said why in a box already.
        std::fprintf(stderr, "zqwindowbench: %s\n", e.what());
        return 1;
    }
}
