// The window as a program of its own, made as app/main.cpp makes it, so a
// test can send it signals as a session logout or kill would. Logins are
// answered with SYSDBA.
//
//   zq_window_process SOURCE TARGET refresh   lists the tables, says "ready"
//   zq_window_process SOURCE TARGET run       runs the pump on every table;
//       at the first table it says "running" and waits for a stop request
//
// The exit status is the event loop's: 0 when the window was closed.

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ScriptedDialogs.h"
#include "report/RunStop.h"
#include "ui/frmZQIBDataPump.h"

namespace {
void say(const char* word) {
    std::puts(word);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 4) return 2;
    auto dialogs = std::make_unique<uitest::TScriptedDialogs>();
    dialogs->answers.assign(4, {true, "SYSDBA", ""});
    ui::TfrmZQIBDataPump form(std::move(dialogs));
    form.show();
    form.edtSource->setText(argv[1]);
    form.edtTarget->setText(argv[2]);
    form.btnRefresh->click();
    if (std::strcmp(argv[3], "run") == 0) {
        auto windowHandler = form.pmpTables.OnTableBegin;
        form.pmpTables.OnTableBegin = [windowHandler](pump::TKOVIBDataPump& pump) {
            windowHandler(pump);
            say("running");
            // The test's signal comes now; the run goes on once it is here.
            const QDeadlineTimer deadline(30000);
            while (report::StopSignal() == 0 && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        };
        QTimer::singleShot(0, form.btnOk, &QPushButton::click);
    } else {
        say("ready");
    }
    return application.exec();
}
