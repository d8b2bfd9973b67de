#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "ib/Database.h"
#include "ib/Exception.h"
#include "ib/StringList.h"
#include "ib/Transaction.h"
#include "pump/KOVIBDataPump.h"
#include "report/Progress.h"
#include "report/RunChoices.h"
#include "report/RunReporter.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSettings;

namespace ui {

class TAligner;
class TCheckListBox;
class TPanel;
class TRunningTables;
class TStopSignals;

// The program's one window. The user names a source, a target and an
// optional log file, lists and ticks the source's user tables, picks options
// and runs the pump, which reports in a status view that takes the place of
// the table list for the length of the run.
//
// A run is one call from OK that returns when the run is over; the pump works
// on a thread of its own meanwhile, so the window answers even while a
// statement waits, and every handler of the run (status lines, progress,
// login) runs on the GUI thread. One run at a time: OK is disabled during a
// run and a press that slips through is ignored.
//
// During a run Cancel reads Stop: it cancels what the pump is doing, the
// target is put back and the work since the last commit undone. Closing the
// window during a run asks first, then stops the run and closes.
//
// Every command reached from a control goes through one top-level handler:
// EAbort ends it silently, any other error is shown in an error box, and
// nothing reaches Qt's event loop.
//
// SIGINT, SIGTERM and SIGHUP close the window; a run under way is stopped
// first (a statement that waits or runs is cancelled), and the pump puts the
// target back.
class TfrmZQIBDataPump : public QWidget {
    Q_OBJECT
public:
    // `dialogs` answers the message boxes and the login; the real ones when null.
    explicit TfrmZQIBDataPump(std::unique_ptr<TDialogs> dialogs = nullptr);
    ~TfrmZQIBDataPump() override;

    // Controls, owned by the window through their parents.
    TPanel* pnlTop;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label4;
    QLineEdit* edtSource;
    QLineEdit* edtTarget;
    QLineEdit* edtLog;
    QGroupBox* grpOptions;
    QCheckBox* chkEmptyTarget;
    QCheckBox* chkIgnoreDuplicates;
    QCheckBox* chkResolveCircular;
    QCheckBox* chkLogDDL;
    QCheckBox* chkLogDML;
    TPanel* pnlBody;
    TPanel* pnlBodyTop;
    QLabel* Label3;
    TPanel* pnlBodyTopButtons;
    QPushButton* btnSelectAll;
    QPushButton* btnSelectNone;
    TPanel* pnlBodyBorder;
    TCheckListBox* lstTables;
    QPlainTextEdit* mmoStatus;
    // Under the status view while tables are copied at once: a bar each.
    TRunningTables* pnlRunning;
    TPanel* pnlBottom;
    TPanel* pnlButtons;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnRefresh;
    QPushButton* btnOptions;  // the run's choices that have no box here
    QProgressBar* prgStatus;

    // The connections, their default transactions and the pump. Declared in
    // this order so the pump goes first and the connections last.
    ib::TIBDatabase dbsSource;
    ib::TIBDatabase dbsTarget;
    ib::TIBTransaction trxSource;
    ib::TIBTransaction trxTarget;
    pump::TKOVIBDataPump pmpTables;

    // True from an edit of that database's name until it next connects.
    bool SourceLoginPending = false;
    bool TargetLoginPending = false;
    // Decided at OK: whether this run's status lines also go to the log file.
    bool LogToFile = false;

    // Whether a run is under way (its status view is on screen).
    bool Running() const noexcept { return running_; }
    // The run's choices: the option boxes at OK, the rest from "Options...".
    // They live while the window is open; nothing keeps them after.
    report::TRunChoices& Choices() noexcept { return choices_; }

    // Commands. Each raises what ends it; controls reach them through the
    // top-level handler.
    void btnRefreshClick();
    void btnSelectAllClick();
    void btnSelectNoneClick();
    void btnOkClick();
    void btnCancelClick();
    void btnOptionsClick();
    void edtSourceChange();
    void edtTargetChange();

    // Connection events: the login step, and the end of a pending login.
    void dbsSourceBeforeConnect(ib::TIBDatabase& Sender);
    void dbsSourceAfterConnect(ib::TIBDatabase& Sender);
    void dbsTargetBeforeConnect(ib::TIBDatabase& Sender);
    void dbsTargetAfterConnect(ib::TIBDatabase& Sender);

    // Pump events: status lines, progress and the log file.
    void pmpTablesTableBegin(pump::TKOVIBDataPump& DataPump);
    void pmpTablesProgress(pump::TKOVIBDataPump& DataPump, std::int32_t PercentComplete);
    void pmpTablesTableEnd(pump::TKOVIBDataPump& DataPump);
    void pmpTablesError(pump::TKOVIBDataPump& DataPump, pump::TKOVIBDataPumpErrorType ErrorType,
                        ib::Exception& E, bool& IgnoreError);
    void pmpTablesLogSQL(pump::TKOVIBDataPump& DataPump, const std::string& DBName,
                         pump::TKOVIBDataPumpSQLType SQLType, const std::string& SQLStmt);
    // Lines about the run as a whole: an earlier run's changes put back, ...
    void pmpTablesNotice(pump::TKOVIBDataPump& DataPump, const std::string& Text);
    void pmpTablesEmptyTable(pump::TKOVIBDataPump& DataPump, const std::string& TableName,
                             std::int64_t Rows);
    void pmpTablesTablesRunning(pump::TKOVIBDataPump& DataPump,
                                const std::vector<pump::TKOVIBDataPumpRunningTable>& Tables);

    void OpenSource();
    void CloseSource();
    void RefreshTableList();
    void CheckAll(bool Checked);
    // Fills `List` with the ticked names in list order; raises EAbort after
    // a message when none is ticked.
    void GetSelectedTables(ib::TStringList& List);
    void ApplySettings();
    // Where the choices are kept between starts (not owned; none: nothing is
    // kept): restores what it holds now, and each run keeps the choices it
    // runs with, the window's position too. A password is never kept.
    void UseSettings(QSettings* settings);
    void RunPump();
    void ShowStatus();
    void ShowSelection();
    void AddStatus(const std::string& Line);
    void AppendToLogFile(const std::string& Line);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class TRunScope;

    void buildTop();
    void buildBody();
    void buildBottom();
    void setFocusOrder();
    void connectControls();
    void setUpComponents();
    // The top-level handler around one command.
    void command(void (TfrmZQIBDataPump::*handler)()) noexcept;
    void showError(const std::string& message) noexcept;
    void login(ib::TIBDatabase& database, bool pending);
    void executePump();
    void runInBackground();
    void closeConnections();
    // After a run that ended well: its checks' breaches and verification
    // into the totals and the status, then the end box.
    void reportRunEnd();
    void reportStop(const ib::Exception& stop);
    // When the target's record holds a run that did not end well (and the
    // target's login is known), offers to finish it; yes: this run takes its tables and choices and
    // leaves its complete tables as they are.
    void offerToFinish();
    // What the last run left of each table, added to the status; returned,
    // each line after a line break, for the box.
    std::string targetState();
    std::string runRecord() const;
    void requestStop();
    // Asks the close button's question during a run, and stops it on Yes.
    void askToStop();
    // The window's own caption, without a run's progress.
    void showIdleCaption();
    void stopSignalReceived();
    void showProgressText();
    // Ctrl+O and the context menu of `edit` pick its file in a file dialog.
    void addFileChoice(QLineEdit& edit, TDialogs::TFileKind kind);
    // The form's option boxes from choices_.
    void showChoices();
    void keepChoices();
    void keepPosition();

    std::unique_ptr<TDialogs> dialogs_;
    TAligner* aligner_;          // owned by the window
    TStopSignals* stopSignals_;  // owned by the window
    // The run's choices, read from the boxes; the reporter reads them at every event.
    report::TRunChoices choices_;
    report::TRunReporter reporter_;
    bool running_ = false;
    bool closeAfterRun_ = false;
    // The stop of the run under way (its copy and its verification): made
    // anew by each run, asked by Stop, closing or a signal.
    std::stop_source runStop_;
    std::vector<pump::TKOVIBDataPumpTableCheck> checks_;  // of this run, when verified
    bool verifyStopped_ = false;  // a stop came during this run's verification
    report::TTableProgress tableProgress_;
    int tableNumber_ = 0;  // of the table being copied, from 1
    QSettings* settings_ = nullptr;
};

}  // namespace ui
