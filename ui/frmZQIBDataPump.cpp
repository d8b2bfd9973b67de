#include "frmZQIBDataPump.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <utility>

#include "Aligner.h"
#include "CheckListBox.h"
#include "EAbort.h"
#include "FileDrop.h"
#include "GuiThread.h"
#include "OptionsDialog.h"
#include "Panel.h"
#include "QtDialogs.h"
#include "RunningTables.h"
#include "StopSignals.h"
#include "common/TryFinally.h"
#include "pump/OpenFailure.h"
#include "pump/TableNames.h"
#include "report/LogFile.h"
#include "report/RunRecipe.h"
#include "report/RunStop.h"
#include "report/StatusLines.h"

namespace ui {

namespace {

using TBevel = TPanel::TBevel;

QLabel* makeLabel(QWidget& parent, const char* name, const char* text) {
    auto* label = new QLabel(text, &parent);
    label->setObjectName(name);
    label->adjustSize();
    return label;
}

// A label that grows to the left from `right`, as a right-justified one does.
QLabel* makeRightLabel(QWidget& parent, const char* name, const char* text, int right, int top) {
    QLabel* label = makeLabel(parent, name, text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->move(right - label->width(), top);
    return label;
}

QLineEdit* makeEdit(QWidget& parent, const char* name, int left, int top) {
    auto* edit = new QLineEdit(&parent);
    edit->setObjectName(name);
    edit->setGeometry(left, top, 281, 21);
    return edit;
}

QCheckBox* makeCheck(QWidget& parent, const char* name, const char* caption, QRect bounds,
                     bool checked) {
    auto* check = new QCheckBox(caption, &parent);
    check->setObjectName(name);
    // The widths were laid out for a narrower font than most systems have:
    // grow to fit the caption, never shrink.
    bounds.setWidth(std::max(bounds.width(), check->sizeHint().width()));
    check->setGeometry(bounds);
    check->setChecked(checked);
    return check;
}

QPushButton* makeButton(QWidget& parent, const char* name, const char* caption, QRect bounds) {
    auto* button = new QPushButton(caption, &parent);
    button->setObjectName(name);
    button->setGeometry(bounds);
    // Enter on a focused button presses that button, not the default one.
    button->setAutoDefault(true);
    return button;
}

TPanel* makePanel(QWidget& parent, TAligner& parentAligner, const char* name, TBevel bevel,
                  TAlign align, QSize size, int borderWidth = 0) {
    auto* panel = new TPanel(parent, name, bevel, borderWidth);
    panel->resize(size);
    parentAligner.Add(*panel, align);
    return panel;
}

// The memo shows a statement's lines as separate lines; the log file gets
// the bytes unchanged.
QString memoText(const std::string& line) {
    QString text = QString::fromStdString(line);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

// A connection still open under its old name would serve the old database
// with the old login: a new name closes it first.
void setDatabaseName(ib::TIBDatabase& database, const std::string& name) {
    if (database.DatabaseName != name) database.Close();
    database.DatabaseName = name;
}

// The boxes that stand for the pump's options.
using TOptionBox = std::pair<QCheckBox * TfrmZQIBDataPump::*, bool report::TRunChoices::*>;
constexpr TOptionBox kOptionBoxes[] = {
    {&TfrmZQIBDataPump::chkEmptyTarget, &report::TRunChoices::EmptyTargetTables},
    {&TfrmZQIBDataPump::chkIgnoreDuplicates, &report::TRunChoices::IgnoreDuplicates},
    {&TfrmZQIBDataPump::chkResolveCircular, &report::TRunChoices::ResolveCircularDependencies},
};

const char* const kCaption = "ZQ IB Datapump";
const char* const kStopQuestion =
    "Stop the run? The target's schema is put back and the work since the last commit is "
    "undone. Tables already emptied stay empty until the run is finished or repeated; "
    "Options..., \"All or nothing\" leaves every table as it was when a run stops.";

}  // namespace

// Marks a run: OK, the database names, the three option boxes and the
// buttons that change the run's choices are disabled and Cancel reads Stop
// until the run is over, since a change of theirs would reach only the next
// run (a name edited mid-run even asks a login the run then waits on). The
// log file's name and the two log boxes stay usable: they act on the run's
// next line. The focus waits in the status view and comes back to OK
// afterwards where it was.
class TfrmZQIBDataPump::TRunScope {
public:
    explicit TRunScope(TfrmZQIBDataPump& form) : form_(form), okHadFocus_(form.btnOk->hasFocus()) {
        form_.running_ = true;
        form_.runStop_ = std::stop_source();
        form_.checks_.clear();
        form_.verifyStopped_ = false;
        form_.tableNumber_ = 0;
        // Left alone, the focus would pass on to Cancel, where Enter would stop the run.
        form_.mmoStatus->setFocus();
        setChoicesEnabled(false);
        form_.btnCancel->setText("&Stop");
    }
    ~TRunScope() {
        form_.showIdleCaption();
        form_.btnCancel->setText("&Cancel");
        form_.btnCancel->setEnabled(true);
        setChoicesEnabled(true);
        if (okHadFocus_) form_.btnOk->setFocus();
        form_.running_ = false;
    }
    TRunScope(const TRunScope&) = delete;
    TRunScope& operator=(const TRunScope&) = delete;

private:
    void setChoicesEnabled(bool enabled) {
        for (QWidget* control : std::initializer_list<QWidget*>{
                 form_.btnOk, form_.edtSource, form_.edtTarget, form_.chkEmptyTarget,
                 form_.chkIgnoreDuplicates, form_.chkResolveCircular, form_.btnRefresh,
                 form_.btnOptions})
            control->setEnabled(enabled);
    }

    TfrmZQIBDataPump& form_;
    bool okHadFocus_;
};

void TfrmZQIBDataPump::showIdleCaption() {
    setWindowTitle(kCaption);
    prgStatus->setToolTip(QString());
}

TfrmZQIBDataPump::TfrmZQIBDataPump(std::unique_ptr<TDialogs> dialogs)
    : dialogs_(dialogs ? std::move(dialogs) : std::make_unique<TQtDialogs>(*this)),
      aligner_(new TAligner(*this)),
      // Before any database is opened: see TStopSignals.
      stopSignals_(new TStopSignals(this)),
      reporter_(
          choices_, [this](const std::string& line) { AddStatus(line); },
          std::string("Options... > ") + kSourceCharSetLabel) {
    setObjectName("frmZQIBDataPump");
    setWindowTitle(kCaption);
    QFont smallFont = font();
    smallFont.setPixelSize(11);  // the size every position and width below was laid out for
    setFont(smallFont);
    resize(418, 453);
    move(192, 114);

    buildTop();
    buildBottom();  // before the body, which fills what the other two leave
    buildBody();
    setFocusOrder();
    connectControls();
    setUpComponents();
    edtSource->setFocus();
}

TfrmZQIBDataPump::~TfrmZQIBDataPump() = default;

void TfrmZQIBDataPump::buildTop() {
    pnlTop = makePanel(*this, *aligner_, "pnlTop", TBevel::bvRaised, TAlign::alTop, {418, 177});
    Label1 = makeRightLabel(*pnlTop, "Label1", "Source Database:", 102, 16);
    Label2 = makeRightLabel(*pnlTop, "Label2", "Target Database:", 102, 40);
    Label4 = makeRightLabel(*pnlTop, "Label4", "Log File:", 102, 64);
    edtSource = makeEdit(*pnlTop, "edtSource", 120, 12);
    edtTarget = makeEdit(*pnlTop, "edtTarget", 120, 36);
    edtLog = makeEdit(*pnlTop, "edtLog", 120, 60);
    // A database or log file dropped on a box names it.
    for (QLineEdit* edit : {edtSource, edtTarget, edtLog}) AcceptFileDrops(*edit);

    grpOptions = new QGroupBox("Options:", pnlTop);
    grpOptions->setObjectName("grpOptions");
    grpOptions->setGeometry(16, 84, 385, 85);
    const report::TRunChoices defaults;
    chkEmptyTarget = makeCheck(*grpOptions, "chkEmptyTarget", "Empty Target Tables",
                               {16, 20, 137, 17}, defaults.EmptyTargetTables);
    chkIgnoreDuplicates = makeCheck(*grpOptions, "chkIgnoreDuplicates", "Ignore Duplicate Keys",
                                    {16, 40, 137, 17}, defaults.IgnoreDuplicates);
    chkResolveCircular =
        makeCheck(*grpOptions, "chkResolveCircular", "Resolve Circular Dependencies",
                  {16, 60, 177, 17}, defaults.ResolveCircularDependencies);
    chkLogDDL = makeCheck(*grpOptions, "chkLogDDL", "Log DDL Statements", {244, 20, 129, 17},
                          defaults.LogDDL);
    chkLogDML = makeCheck(*grpOptions, "chkLogDML", "Log DML Statements", {244, 40, 129, 17},
                          defaults.LogDML);
}

void TfrmZQIBDataPump::buildBody() {
    pnlBody =
        makePanel(*this, *aligner_, "pnlBody", TBevel::bvRaised, TAlign::alClient, {418, 235});

    pnlBodyTop = new TPanel(*pnlBody, "pnlBodyTop", TBevel::bvNone);
    pnlBodyTop->resize(416, 24);
    Label3 = makeLabel(*pnlBodyTop, "Label3", "Select Tables to Pump:");
    Label3->move(16, 8);
    pnlBodyTopButtons = new TPanel(*pnlBodyTop, "pnlBodyTopButtons", TBevel::bvNone);
    pnlBodyTopButtons->resize(185, 24);
    btnSelectAll = makeButton(*pnlBodyTopButtons, "btnSelectAll", "Select &All", {16, 7, 75, 17});
    btnSelectNone =
        makeButton(*pnlBodyTopButtons, "btnSelectNone", "Select &None", {96, 7, 75, 17});
    pnlBodyTop->Align(*pnlBodyTopButtons, TAlign::alRight);

    pnlBodyBorder = new TPanel(*pnlBody, "pnlBodyBorder", TBevel::bvNone, 10);
    lstTables = new TCheckListBox(*pnlBodyBorder, "lstTables", 3, 13);
    mmoStatus = new QPlainTextEdit(pnlBodyBorder);
    mmoStatus->setObjectName("mmoStatus");
    mmoStatus->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The run's record: read, scrolled and copied, never typed into.
    mmoStatus->setReadOnly(true);
    mmoStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mmoStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmoStatus->setTabChangesFocus(true);
    mmoStatus->hide();
    pnlRunning = new TRunningTables(*pnlBodyBorder);
    pnlBodyBorder->Align(*lstTables, TAlign::alClient);

    pnlBody->Align(*pnlBodyTop, TAlign::alTop);
    pnlBody->Align(*pnlBodyBorder, TAlign::alClient);
}

void TfrmZQIBDataPump::buildBottom() {
    pnlBottom =
        makePanel(*this, *aligner_, "pnlBottom", TBevel::bvRaised, TAlign::alBottom, {418, 41});
    pnlButtons = new TPanel(*pnlBottom, "pnlButtons", TBevel::bvNone);
    pnlButtons->resize(185, 41);
    btnOk = makeButton(*pnlButtons, "btnOk", "&OK", {16, 8, 75, 25});
    btnOk->setDefault(true);
    btnCancel = makeButton(*pnlButtons, "btnCancel", "&Cancel", {96, 8, 75, 25});
    pnlBottom->Align(*pnlButtons, TAlign::alRight);
    btnRefresh = makeButton(*pnlBottom, "btnRefresh", "&Refresh", {16, 8, 75, 25});
    // Beside Refresh; like it, hidden during a run, whose choices are made.
    btnOptions = makeButton(*pnlBottom, "btnOptions", "O&ptions...", {96, 8, 75, 25});
    prgStatus = new QProgressBar(pnlBottom);
    prgStatus->setObjectName("prgStatus");
    prgStatus->setGeometry(16, 12, 150, 17);
    prgStatus->setRange(0, 100);
    prgStatus->setValue(0);
    prgStatus->setTextVisible(true);
    prgStatus->setAlignment(Qt::AlignCenter);
    prgStatus->setFormat(QString());
    prgStatus->hide();
}

void TfrmZQIBDataPump::setFocusOrder() {
    // The memo stands where the list stood, so it follows the list; whichever
    // of the two is hidden is skipped.
    QWidget* const order[] = {
        edtSource, edtTarget, edtLog,     chkEmptyTarget, chkIgnoreDuplicates, chkResolveCircular,
        chkLogDDL, chkLogDML, lstTables,  mmoStatus,      btnSelectAll,        btnSelectNone,
        btnOk,     btnCancel, btnRefresh, btnOptions};
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void TfrmZQIBDataPump::connectControls() {
    auto onClick = [this](QPushButton* button, void (TfrmZQIBDataPump::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { command(handler); });
    };
    onClick(btnRefresh, &TfrmZQIBDataPump::btnRefreshClick);
    onClick(btnSelectAll, &TfrmZQIBDataPump::btnSelectAllClick);
    onClick(btnSelectNone, &TfrmZQIBDataPump::btnSelectNoneClick);
    onClick(btnOk, &TfrmZQIBDataPump::btnOkClick);
    onClick(btnCancel, &TfrmZQIBDataPump::btnCancelClick);
    onClick(btnOptions, &TfrmZQIBDataPump::btnOptionsClick);
    connect(edtSource, &QLineEdit::textChanged, this,
            [this] { command(&TfrmZQIBDataPump::edtSourceChange); });
    connect(edtTarget, &QLineEdit::textChanged, this,
            [this] { command(&TfrmZQIBDataPump::edtTargetChange); });
    connect(stopSignals_, &TStopSignals::Received, this, [this] { stopSignalReceived(); });
    addFileChoice(*edtSource, TDialogs::TFileKind::Database);
    addFileChoice(*edtTarget, TDialogs::TFileKind::Database);
    addFileChoice(*edtLog, TDialogs::TFileKind::Log);
}

void TfrmZQIBDataPump::addFileChoice(QLineEdit& edit, TDialogs::TFileKind kind) {
    // In the box's own context menu and on Ctrl+O while it has the focus:
    // nothing is added to the form the window lays out.
    auto* choose = new QAction("Choose &File...", &edit);
    choose->setShortcut(QKeySequence::Open);
    choose->setShortcutContext(Qt::WidgetShortcut);
    edit.addAction(choose);
    connect(choose, &QAction::triggered, this, [this, &edit, kind] {
        const std::string file = dialogs_->ChooseFile(kind, edit.text().toStdString());
        if (!file.empty()) edit.setText(QString::fromStdString(file));
    });
    edit.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&edit, &QLineEdit::customContextMenuRequested, this, [&edit, choose](QPoint at) {
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        menu->addSeparator();
        menu->addAction(choose);
        menu->exec(edit.mapToGlobal(at));
    });
}

void TfrmZQIBDataPump::setUpComponents() {
    auto setUpConnection = [](ib::TIBDatabase& database, const char* name,
                              ib::TIBTransaction& transaction) {
        database.Name = name;
        database.LoginPrompt = false;
        database.SetDefaultTransaction(&transaction);
        transaction.SetDefaultDatabase(&database);
        transaction.AutoStopAction = ib::TAutoStopAction::saCommit;
    };
    setUpConnection(dbsSource, "dbsSource", trxSource);
    setUpConnection(dbsTarget, "dbsTarget", trxTarget);
    dbsSource.BeforeConnect = std::bind_front(&TfrmZQIBDataPump::dbsSourceBeforeConnect, this);
    dbsSource.AfterConnect = std::bind_front(&TfrmZQIBDataPump::dbsSourceAfterConnect, this);
    dbsTarget.BeforeConnect = std::bind_front(&TfrmZQIBDataPump::dbsTargetBeforeConnect, this);
    dbsTarget.AfterConnect = std::bind_front(&TfrmZQIBDataPump::dbsTargetAfterConnect, this);

    pmpTables.Name = "pmpTables";
    pmpTables.SetCommitRecords(choices_.CommitRecords);
    pmpTables.SetSourceDatabase(&dbsSource);
    pmpTables.SetTargetDatabase(&dbsTarget);
    pmpTables.OnProgress = std::bind_front(&TfrmZQIBDataPump::pmpTablesProgress, this);
    pmpTables.OnTableBegin = std::bind_front(&TfrmZQIBDataPump::pmpTablesTableBegin, this);
    pmpTables.OnTableEnd = std::bind_front(&TfrmZQIBDataPump::pmpTablesTableEnd, this);
    pmpTables.OnNotice = std::bind_front(&TfrmZQIBDataPump::pmpTablesNotice, this);
    pmpTables.OnEmptyTable = std::bind_front(&TfrmZQIBDataPump::pmpTablesEmptyTable, this);
    pmpTables.OnTablesRunning = std::bind_front(&TfrmZQIBDataPump::pmpTablesTablesRunning, this);
}

// ---- Top-level handling ----

void TfrmZQIBDataPump::command(void (TfrmZQIBDataPump::*handler)()) noexcept {
    try {
        (this->*handler)();
    } catch (const EAbort&) {
        // Ends the command in silence; whoever raised it has said what was needed.
    } catch (const std::exception& e) {
        showError(e.what());
    } catch (...) {
        showError("Unknown error");
    }
    // A close asked for during a run happens once the run is over.
    if (closeAfterRun_ && !running_) {
        closeAfterRun_ = false;
        close();
    }
}

void TfrmZQIBDataPump::stopSignalReceived() {
    // A box waiting for an answer would keep the window open.
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    // During a run the stop request has reached the pump already (its
    // watcher cancels what it does); the window closes once the run is over.
    if (running_) {
        closeAfterRun_ = true;
        requestStop();  // the verification after the copy too
        return;
    }
    close();
}

void TfrmZQIBDataPump::requestStop() {
    // Marks the run's stop and returns: the pump's own watch cancels what
    // waits or runs on. Said at once, as putting the schema back takes a moment.
    runStop_.request_stop();
    if (!running_) return;
    btnCancel->setText(QString::fromUtf8("Stopping\u2026"));
    btnCancel->setEnabled(false);
}

void TfrmZQIBDataPump::showError(const std::string& message) noexcept {
    try {
        dialogs_->ShowError(message);
    } catch (...) {
        // Nothing may reach the event loop, not even a failing error box.
    }
}

void TfrmZQIBDataPump::keyPressEvent(QKeyEvent* event) {
    // What the focused control leaves unused: Enter is OK, Esc is Cancel. A
    // disabled OK (during a run) ignores the click.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                btnOk->click();
                return;
            case Qt::Key_Escape:
                // During a run, as the close button: a stop is asked first.
                if (running_)
                    askToStop();
                else
                    btnCancel->click();
                return;
            default:
                break;
        }
    }
    QWidget::keyPressEvent(event);
}

void TfrmZQIBDataPump::closeEvent(QCloseEvent* event) {
    // The run uses this window's connections and handlers: the window goes
    // once the run, stopped, has returned.
    if (!running_) {
        keepPosition();
        event->accept();
        return;
    }
    event->ignore();
    if (closeAfterRun_) return;  // a stop is on its way already
    if (!dialogs_->Confirm(kStopQuestion)) return;
    closeAfterRun_ = true;
    requestStop();
}

void TfrmZQIBDataPump::askToStop() {
    if (runStop_.stop_requested()) return;  // a stop is on its way already
    if (dialogs_->Confirm(kStopQuestion)) requestStop();
}

// ---- Commands ----

void TfrmZQIBDataPump::btnRefreshClick() {
    if (running_) return;  // the run uses the source connection
    OpenSource();
    common::TryFinally([this] { RefreshTableList(); }, [this] { CloseSource(); });
}

void TfrmZQIBDataPump::btnSelectAllClick() {
    CheckAll(true);
}

void TfrmZQIBDataPump::btnSelectNoneClick() {
    CheckAll(false);
}

void TfrmZQIBDataPump::btnOkClick() {
    if (running_) return;  // a press that reached OK while the run let events through
    LogToFile = !edtLog->text().isEmpty();
    ApplySettings();
    keepChoices();
    RunPump();
}

void TfrmZQIBDataPump::btnCancelClick() {
    if (running_) {
        requestStop();
        return;
    }
    close();
}

void TfrmZQIBDataPump::btnOptionsClick() {
    dialogs_->EditOptions(choices_);
}

void TfrmZQIBDataPump::edtSourceChange() {
    SourceLoginPending = true;
}

void TfrmZQIBDataPump::edtTargetChange() {
    TargetLoginPending = true;
}

// ---- Login ----

void TfrmZQIBDataPump::dbsSourceBeforeConnect(ib::TIBDatabase& Sender) {
    login(Sender, SourceLoginPending);
}

void TfrmZQIBDataPump::dbsSourceAfterConnect(ib::TIBDatabase&) {
    SourceLoginPending = false;
    stopSignals_->Reinstall();  // the engine may have put its own handlers in place
}

void TfrmZQIBDataPump::dbsTargetBeforeConnect(ib::TIBDatabase& Sender) {
    login(Sender, TargetLoginPending);
}

void TfrmZQIBDataPump::dbsTargetAfterConnect(ib::TIBDatabase&) {
    TargetLoginPending = false;
    stopSignals_->Reinstall();
}

void TfrmZQIBDataPump::login(ib::TIBDatabase& database, bool pending) {
    if (!pending) return;  // the parameters held from the last login serve
    std::string userName, password;
    if (!dialogs_->Login(database.DatabaseName, userName, password)) throw EAbort();
    // The password lives here only; nothing else keeps or shows it.
    database.Params.Clear();
    database.Params.Add("user_name=" + userName);
    database.Params.Add("password=" + password);
}

// ---- Pump events ----

void TfrmZQIBDataPump::pmpTablesTableBegin(pump::TKOVIBDataPump& DataPump) {
    prgStatus->setMinimum(0);
    prgStatus->setMaximum(100);
    prgStatus->setValue(0);
    tableProgress_.Start();
    ++tableNumber_;
    showProgressText();
    reporter_.TableBegin(DataPump);
}

void TfrmZQIBDataPump::pmpTablesProgress(pump::TKOVIBDataPump&, std::int32_t PercentComplete) {
    prgStatus->setValue(PercentComplete);
    showProgressText();
    QCoreApplication::processEvents();
}

void TfrmZQIBDataPump::pmpTablesTableEnd(pump::TKOVIBDataPump& DataPump) {
    prgStatus->setValue(prgStatus->maximum());
    showProgressText();
    reporter_.TableEnd(DataPump);
}

void TfrmZQIBDataPump::showProgressText() {
    const std::int64_t done = pmpTables.RecordsOutput();
    tableProgress_.SetTotal(pmpTables.RecordsInput());
    const std::vector<std::string> texts =
        report::ProgressBarTexts(done, tableProgress_.Total(), tableProgress_.RowsPerSecond(done),
                                 tableProgress_.SecondsLeft(done));
    const QString text = QString::fromStdString(report::ProgressBarText(
        pmpTables.SourceTableName(), done, tableProgress_.Total(),
        tableProgress_.RowsPerSecond(done), tableProgress_.SecondsLeft(done)));
    // The bar keeps its place and size: it shows as much as fits (the rows
    // at least), its tooltip and the caption (seen in a task bar too) the
    // whole text.
    prgStatus->setFormat(FittingText(*prgStatus, texts));
    prgStatus->setToolTip(text);
    setWindowTitle(QString("%1 - table %2 of %3 - %4")
                       .arg(kCaption)
                       .arg(tableNumber_)
                       .arg(pmpTables.OrderedSourceTables().Count())
                       .arg(text));
}

void TfrmZQIBDataPump::pmpTablesError(pump::TKOVIBDataPump&,
                                      pump::TKOVIBDataPumpErrorType ErrorType, ib::Exception& E,
                                      bool& IgnoreError) {
    // Let pass unless "Stop at the first error" was chosen in Options...
    IgnoreError = reporter_.Error(ErrorType, E);
}

void TfrmZQIBDataPump::pmpTablesLogSQL(pump::TKOVIBDataPump&, const std::string& DBName,
                                       pump::TKOVIBDataPumpSQLType SQLType,
                                       const std::string& SQLStmt) {
    // Read at every statement, so a box ticked during the run counts from the next one.
    choices_.LogDDL = chkLogDDL->isChecked();
    choices_.LogDML = chkLogDML->isChecked();
    reporter_.LogSQL(DBName, SQLType, SQLStmt);
}

void TfrmZQIBDataPump::pmpTablesNotice(pump::TKOVIBDataPump&, const std::string& Text) {
    reporter_.Notice(Text);
}

void TfrmZQIBDataPump::pmpTablesEmptyTable(pump::TKOVIBDataPump&, const std::string& TableName,
                                           std::int64_t Rows) {
    reporter_.Emptying(TableName, Rows);
    if (Rows == 0) return;
    // The engine says nothing until a table is empty: the bar only shows that it works.
    prgStatus->setRange(0, 0);
    const QString text = QString::fromStdString(report::EmptyingLine(TableName, Rows));
    prgStatus->setToolTip(text);
    setWindowTitle(QString("%1 - %2").arg(kCaption, text));
}

void TfrmZQIBDataPump::pmpTablesTablesRunning(
    pump::TKOVIBDataPump&, const std::vector<pump::TKOVIBDataPumpRunningTable>& Tables) {
    pnlRunning->Show(Tables);
    // The bars take the foot of the status view's place, the status view the rest.
    const QRect area = lstTables->geometry();
    const int height = pnlRunning->WantedHeight();
    mmoStatus->setGeometry(area.adjusted(0, 0, 0, -height));
    pnlRunning->setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
}

// ---- Operations ----

void TfrmZQIBDataPump::OpenSource() {
    ApplySettings();
    try {
        dbsSource.Open();
    } catch (ib::Exception& e) {
        e.Message = pump::OpenFailure("source", dbsSource, e);
        throw;
    }
}

void TfrmZQIBDataPump::CloseSource() {
    dbsSource.Close();
}

void TfrmZQIBDataPump::RefreshTableList() {
    lstTables->clear();
    for (const std::string& name : pump::UserTableNames(dbsSource)) lstTables->AddItem(name);
    CheckAll(true);
}

void TfrmZQIBDataPump::CheckAll(bool Checked) {
    for (int i = 0; i < lstTables->count(); ++i) lstTables->SetChecked(i, Checked);
}

void TfrmZQIBDataPump::GetSelectedTables(ib::TStringList& List) {
    List.Clear();
    for (int i = 0; i < lstTables->count(); ++i)
        if (lstTables->Checked(i)) List.Add(lstTables->Item(i));
    if (List.Empty()) {
        dialogs_->ShowMessage("You must select at least one table to pump.");
        throw EAbort();
    }
}

void TfrmZQIBDataPump::showChoices() {
    for (const auto& [box, choice] : kOptionBoxes) (this->*box)->setChecked(choices_.*choice);
}

void TfrmZQIBDataPump::ApplySettings() {
    setDatabaseName(dbsSource, edtSource->text().toStdString());
    setDatabaseName(dbsTarget, edtTarget->text().toStdString());
    // The other options (dependency order, triggers off) keep their defaults.
    for (const auto& [box, choice] : kOptionBoxes) choices_.*choice = (this->*box)->isChecked();
    pmpTables.SetOptions(report::PumpOptions(choices_, pmpTables.Options()));
}

void TfrmZQIBDataPump::RunPump() {
    pmpTables.OnError = std::bind_front(&TfrmZQIBDataPump::pmpTablesError, this);
    pmpTables.OnLogSQL = std::bind_front(&TfrmZQIBDataPump::pmpTablesLogSQL, this);
    GetSelectedTables(pmpTables.TableNames());
    // A run that finishes an unfinished one takes its choices for once.
    const report::TRunChoices chosen = choices_;
    offerToFinish();
    report::TRunRecipe recipe;
    recipe.Choices = choices_;
    for (int i = 0; i < pmpTables.TableNames().Count(); ++i)
        recipe.Tables.push_back(pmpTables.TableNames()[i]);
    pmpTables.SetRunDescription(report::DescribeRun(recipe));
    ShowStatus();
    common::TryFinally(
        [this] {
            TRunScope run(*this);
            executePump();
            reportRunEnd();
        },
        [this, &chosen] {
            choices_ = chosen;
            pmpTables.CompleteTables().Clear();
            pmpTables.SetResumedRun(std::nullopt);
            ShowSelection();
        });
}

void TfrmZQIBDataPump::offerToFinish() {
    pmpTables.CompleteTables().Clear();
    pmpTables.SetResumedRun(std::nullopt);
    // Asked with the login of the last run on this target: a new name's
    // login comes with its run, in the order the run connects.
    if (TargetLoginPending) return;
    const std::optional<pump::TRunProgress> run = pmpTables.UnfinishedRun();
    // Choices another login could have written are not taken on trust.
    if (!run || (!run->WhyNotTrusted().empty() && !choices_.TrustRecord)) return;
    report::TRunRecipe recipe;
    try {
        recipe = report::ReadRun(run->Choices);
    } catch (const ib::Exception&) {
        return;  // another version's run, or choices no run takes: this one starts anew
    }
    // Conditions and other target names are zqpump's: zqpump --resume finishes such a run.
    if (!recipe.Filters.empty() || !recipe.Renames.empty() || recipe.Tables.empty()) return;
    std::string complete;
    for (const std::string& table : run->Complete)
        complete += (complete.empty() ? "" : ", ") + table;
    if (!dialogs_->Confirm(
            "The last run on this target did not finish: " + std::to_string(run->Complete.size()) +
            " of " + std::to_string(run->Tables.size()) + " tables are complete" +
            (complete.empty() ? "" : " (" + complete + ")") +
            ". Finish it: empty and copy again the other tables, with that run's tables and "
            "options? No runs the tables and options chosen here."))
        return;
    const report::TRunChoices chosen = choices_;
    choices_ = recipe.Choices;
    choices_.TrustRecord = chosen.TrustRecord;
    choices_.JournalFolder = chosen.JournalFolder;
    pmpTables.TableNames().Clear();
    for (const std::string& table : recipe.Tables) pmpTables.TableNames().Add(table);
    pmpTables.SetResumedRun(run);
    for (const auto& [sourceTable, targetTable] : run->Tables)
        if (std::find(run->Complete.begin(), run->Complete.end(), targetTable) !=
            run->Complete.end())
            pmpTables.CompleteTables().Add(sourceTable);
}

void TfrmZQIBDataPump::executePump() {
    // Every choice reaches the pump here, the same way zqpump's do; the DML
    // box decides whether rows' statements are wanted, which keeps every
    // table on the rows path.
    choices_.LogDDL = chkLogDDL->isChecked();
    choices_.LogDML = chkLogDML->isChecked();
    report::SetUpRun(choices_, pmpTables);
    reporter_.Start();
    try {
        // A run that fails to start can leave the source connected; left
        // open, it would serve the next run or Refresh whatever the names.
        common::TryFinally([this] { runInBackground(); },
                           [this] {
                               // The boxes that tell how the run ended carry the window's name.
                               showIdleCaption();
                               pmpTablesTablesRunning(pmpTables, {});  // a failed run says no end
                               closeConnections();
                           });
    } catch (const report::Interrupted& e) {
        // Stopped by a signal: the target is back as it was; the window goes,
        // also when the line cannot be written.
        closeAfterRun_ = true;
        reportStop(e);
        throw EAbort();
    } catch (const pump::EPumpStopped& e) {
        reportStop(e);
        throw EAbort();
    } catch (const EAbort&) {
        throw;  // a login cancelled: nothing ran
    } catch (const pump::ECheckError& e) {
        showError(report::RefusalText(e));  // refused before any change of its own
        throw EAbort();
    } catch (const std::exception& e) {
        // The run's lines behind "Show Details...", as at every run's end.
        const std::string text = report::WithRowPlace(e) + targetState();
        dialogs_->ShowReport(TDialogs::TReportKind::Error, text, runRecord());
        throw EAbort();
    }
}

void TfrmZQIBDataPump::runInBackground() {
    TEventsOnGuiThread events(pmpTables, dbsSource, dbsTarget);
    // One stop for the copy and the verification after it.
    RunInBackground([this, stop = runStop_.get_token()] {
        report::ExecuteStoppable(pmpTables, stop);
        if (!choices_.Verify) return;
        try {
            checks_ = pmpTables.Verify(stop);
        } catch (const pump::EPumpStopped&) {
            verifyStopped_ = true;  // the copy is whole and committed
        }
    });
}

void TfrmZQIBDataPump::closeConnections() {
    common::TryFinally([this] { dbsTarget.Close(); }, [this] { dbsSource.Close(); });
}

void TfrmZQIBDataPump::reportRunEnd() {
    reporter_.CheckBreaches(pmpTables.CheckBreaches());
    reporter_.SchemaLeft(pmpTables.SchemaLeft());
    const report::TRunTotals& totals = reporter_.Finish();
    // The Verify lines come before the summary, which names the tables that differ.
    reporter_.Verified(checks_);
    if (verifyStopped_) AddStatus(report::kVerificationStopped);
    const std::string summary = report::SummaryLine(totals);
    // A window about to close (a stop signal) has nobody to tell.
    if (totals.AllCopied() && totals.TablesDiffering.empty() && !verifyStopped_) {
        if (!closeAfterRun_)
            dialogs_->ShowReport(TDialogs::TReportKind::Information, "Pump complete.", runRecord());
        return;
    }
    AddStatus(summary);
    if (closeAfterRun_) return;
    // A stopped verification is told as a stop: the copy itself is whole.
    std::string text =
        (verifyStopped_ ? std::string(report::kVerificationStopped)
                        : std::string("Pump finished, but not everything was copied.")) +
        "\n" + summary;
    for (const auto& breach : pmpTables.CheckBreaches()) text += "\n" + breach.Text();
    for (const auto& left : pmpTables.SchemaLeft()) text += "\n" + left.Text();
    for (const auto& check : checks_)
        if (!check.Identical) text += "\n" + report::VerifyLine(check);
    dialogs_->ShowReport(TDialogs::TReportKind::Warning, text, runRecord());
}

std::string TfrmZQIBDataPump::targetState() {
    std::string text;
    for (const std::string& line : report::TargetStateLines(pmpTables.TableStates())) {
        AddStatus(line);
        text += "\n" + line;
    }
    return text;
}

void TfrmZQIBDataPump::reportStop(const ib::Exception& stop) {
    AddStatus(report::ErrorLine(report::StoppedText(stop)));
    const std::string stopped = report::StoppedText(stop) + targetState();
    // A window about to close has nobody to tell.
    if (!closeAfterRun_) dialogs_->ShowReport(TDialogs::TReportKind::Warning, stopped, runRecord());
}

std::string TfrmZQIBDataPump::runRecord() const {
    return mmoStatus->toPlainText().toStdString();
}

void TfrmZQIBDataPump::ShowStatus() {
    pnlBodyTop->hide();  // the list grows into the strip before it is hidden
    lstTables->hide();
    btnRefresh->hide();
    btnOptions->hide();
    mmoStatus->setGeometry(lstTables->geometry());
    mmoStatus->clear();
    mmoStatus->show();
    prgStatus->setValue(0);  // not the last run's full bar
    prgStatus->setFormat(QString());
    prgStatus->show();
}

void TfrmZQIBDataPump::ShowSelection() {
    pnlRunning->Show({});
    mmoStatus->hide();
    prgStatus->hide();
    pnlBodyTop->show();
    lstTables->show();
    btnRefresh->show();
    btnOptions->show();
}

void TfrmZQIBDataPump::AddStatus(const std::string& Line) {
    mmoStatus->appendPlainText(memoText(Line));
    AppendToLogFile(Line);
    QCoreApplication::processEvents();
}

void TfrmZQIBDataPump::AppendToLogFile(const std::string& Line) {
    if (!LogToFile) return;
    // The name is read at every line: an edit during the run moves the rest.
    report::AppendLine(QFile::encodeName(edtLog->text()).toStdString(), Line);
}

}  // namespace ui
