// A run from the window as the engine makes it: the same paths as zqpump,
// the choices of "Options...", the lock time-out, Stop at every step, a
// migration with verification, what an earlier run left pending, a run that
// fails, no second run inside one, and the sample databases of the README.

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SchemaFingerprint.h"
#include "WindowRig.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/safety/TargetRecord.h"
#include "report/RunStop.h"

using namespace uitest;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

const char* const kStopped = "The run was stopped; work since the last commit was undone";

// The "   Path: " lines of some status lines, in order.
QStringList pathLines(const QStringList& lines) {
    return linesStartingWith(lines, "   Path: ");
}

// A transaction of another program on `db`, holding what `statement`
// writes until it ends (rolled back).
class TOtherTransaction {
public:
    TOtherTransaction(const zqtest::TestDatabase& db, const std::string& statement)
        : transaction_(&database_), sql_(&database_) {
        db.configure(database_);
        database_.Open();
        sql_.SetTransaction(&transaction_);
        transaction_.StartTransaction();
        sql_.SQL.SetText(statement);
        sql_.ExecQuery();
    }
    ~TOtherTransaction() {
        transaction_.Rollback();
        database_.Close();
    }
    TOtherTransaction(const TOtherTransaction&) = delete;
    TOtherTransaction& operator=(const TOtherTransaction&) = delete;

private:
    ib::TIBDatabase database_;
    ib::TIBTransaction transaction_;
    ib::TIBSQL sql_;
};

// zqpump's status lines for the run of `tables` from the pair, as a user
// would start it with the window's default choices.
QStringList zqpumpStatusLines(TRig& rig, const QStringList& tables) {
    QStringList args = {QString::fromStdString(rig.source->name()),
                        QString::fromStdString(rig.target->name()), "-u", "SYSDBA"};
    if (rig.source->access() == zqtest::Access::Server) {
        const std::string passwordFile = rig.PathIn("password");
        writeFile(passwordFile, zqtest::SysdbaPassword() + "\n");
        args << "--password-file" << QString::fromStdString(passwordFile);
    }
    QProcess zqpump;
    zqpump.start(ZQ_ZQPUMP, args + tables);
    if (!zqpump.waitForFinished(60000) || zqpump.exitCode() != 0) {
        qWarning("zqpump failed: %s", zqpump.readAllStandardError().constData());
        return {};
    }
    return QString::fromUtf8(zqpump.readAllStandardOutput()).split('\n');
}

void answerLogins(TRig& rig, int times) {
    const std::string password =
        rig.source->access() == zqtest::Access::Server ? zqtest::SysdbaPassword() : "";
    for (int i = 0; i < times; ++i) rig.dialogs->answers.push_back({true, kSysdba, password});
}

// Runs `action` once, at the first progress step the pump reports, after
// the window has shown it.
void onFirstProgress(ui::TfrmZQIBDataPump& form, std::function<void()> action) {
    auto windowHandler = form.pmpTables.OnProgress;
    form.pmpTables.OnProgress = [windowHandler, action, done = false](
                                    pump::TKOVIBDataPump& pump, std::int32_t percent) mutable {
        windowHandler(pump, percent);
        if (!std::exchange(done, true)) action();
    };
}

// Rows of `table` in a database made outside the rig (the sample ones).
// Names both databases, reads their tables and chooses PARENT and CHILD alone.
void chooseParentAndChild(TRig& rig) {
    nameAndRefresh(rig);
    click(rig.form->btnSelectNone);
    toggleItem(rig.form->lstTables, kChild);
    toggleItem(rig.form->lstTables, kParent);
}

long long countRows(const std::string& database, const std::string& table) {
    ib::TIBDatabase db;
    db.DatabaseName = database;
    db.Params.Add("user_name=SYSDBA");
    db.Open();
    ib::TIBTransaction transaction(&db);
    ib::TIBSQL sql(&db);
    sql.SetTransaction(&transaction);
    transaction.StartTransaction();
    sql.SQL.SetText("SELECT COUNT(*) FROM " + table);
    sql.ExecQuery();
    long long count = std::stoll(sql.Fields(0).AsString());
    sql.Close();
    transaction.Commit();
    return count;
}

// What a run killed after switching CHILD_BI off leaves in the target.
void leaveTriggerOffPending(const zqtest::TestDatabase& target) {
    ib::TIBDatabase db;
    target.configure(db);
    pump::TPendingChange change;
    change.Object = "CHILD_BI";
    pump::TTargetRecord record(db);
    record.Change(change, "ALTER TRIGGER CHILD_BI INACTIVE", [](const std::string&) {});
}

}  // namespace

class TestWindowRun : public QObject {
    Q_OBJECT

private slots:
    void takesTheSamePathsAsZqpump_data();
    void takesTheSamePathsAsZqpump();
    void optionsDialogChoicesReachThePump();
    void lockTimeOutEndsARunThatWaits();
    void stopEndsTheRunWithinTwoSeconds_data();
    void stopEndsTheRunWithinTwoSeconds();
    void progressBarTellsRowsRateAndTablesFromZero();
    void tablesAtOnceShowABarEach();
    void migratesNoneTextIntoUtf8AndVerifies();
    void verifyDifferenceMakesTheWarningBox();
    void deferredCheckBreachMakesTheWarningBox();
    void stopDuringTheVerificationEndsIt();
    void pendingChangesAreReportedBeforeTheRun();
    void refusalAfterPuttingBackSaysWhatWasPutBack();
    void failedRunShowsErrorAndSelection_data();
    void failedRunShowsErrorAndSelection();
    void noSecondRunInsideARun();
    void failedRunIsNamedAndOkOffersToFinishIt();
    void sampleDatabasesPumpCompletely();
};

void TestWindowRun::takesTheSamePathsAsZqpump_data() {
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("logDML");
    QTest::newRow("embedded") << false << false;
    QTest::newRow("embedded, DML logged") << false << true;
    QTest::newRow("server") << true << false;
    QTest::newRow("server, DML logged") << true << true;
}

// The same choices make the same run: with "Log DML Statements" unticked each
// table takes the path zqpump takes on the same pair; ticked, every table
// goes row by row so that each row's INSERT is listed.
void TestWindowRun::takesTheSamePathsAsZqpump() {
    QFETCH(bool, server);
    QFETCH(bool, logDML);
    if (server && !zqtest::ServerConfigured()) QSKIP("needs the local server (ZQ_TEST_SERVER=1)");
    TRig rig(kSchema, kRows, kTargetTrigger,
             server ? zqtest::Access::Server : zqtest::Access::Embedded);
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    const QStringList expected = pathLines(zqpumpStatusLines(rig, {"NOTHING", "PARENT", "CHILD"}));
    QCOMPARE(expected.size(), 3);
    // Both through one server, or both plain paths: the engine's own copy.
    QCOMPARE(expected.first(), QString("   Path: server"));

    typeText(form.edtSource, rig.source->name());
    typeText(form.edtTarget, rig.target->name());
    answerLogins(rig, 2);
    click(form.btnRefresh);
    toggleItem(form.lstTables, kSkipped);
    if (logDML) clickBox(form.chkLogDML);
    click(form.btnOk);
    QVERIFY2(rig.dialogs->errors.empty(),
             rig.dialogs->errors.empty() ? "" : rig.dialogs->errors[0].c_str());
    QCOMPARE(rig.dialogs->messages, std::vector<std::string>{"Pump complete."});
    QCOMPARE(pathLines(memoLines(form)),
             logDML ? QStringList(3, "   Path: rows (each row's statement is logged)") : expected);
    QCOMPARE(rig.target->rows("SELECT ID, PARENT_ID FROM CHILD ORDER BY ID"),
             (Lines{"10|1", "11|2", "12|1"}));
}

// What "Options..." sets is what the pump runs with.
void TestWindowRun::optionsDialogChoicesReachThePump() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kSkipped);
    rig.dialogs->editOptions = [](report::TRunChoices& choices) {
        choices.Transfer = pump::tmRows;
        choices.CommitRecords = 2;
        choices.LockTimeout = 7;
        choices.SingleTransaction = true;
        choices.SyncGenerators = true;
        choices.DeferChecks = true;
        choices.StopOnError = true;
        choices.Verify = true;
        choices.SourceCharSet = "WIN1252";
        choices.ConnectionCharSet = "UTF8";
        choices.ReplacementCharacter = "?";
    };
    click(form.btnOptions);
    answerSysdba(rig, 2);  // the run and its verification
    click(form.btnOk);
    QVERIFY2(rig.dialogs->errors.empty(),
             rig.dialogs->errors.empty() ? "" : rig.dialogs->errors[0].c_str());
    QCOMPARE(rig.dialogs->messages, std::vector<std::string>{"Pump complete."});

    const auto& pmp = form.pmpTables;
    QCOMPARE(pmp.TransferMode(), pump::tmRows);
    QCOMPARE(pmp.CommitRecords(), 2);
    QCOMPARE(pmp.LockTimeout(), 7);
    QCOMPARE(form.trxTarget.Params.CommaText(), std::string("wait,lock_timeout=7"));
    for (auto option : {pump::dpSingleTransaction, pump::dpSyncGenerators, pump::dpDeferChecks})
        QVERIFY(pmp.Options().Contains(option));
    QCOMPARE(pmp.SourceCharSet(), std::string("WIN1252"));
    QCOMPARE(pmp.ConnectionCharSet(), std::string("UTF8"));
    QCOMPARE(pmp.ReplacementCharacter(), std::string("?"));
    const QStringList lines = memoLines(form);
    QCOMPARE(pathLines(lines), QStringList(3, "   Path: rows"));
    QCOMPARE(linesStartingWith(lines, "Verify ").size(), 3);
    for (const QString& line : linesStartingWith(lines, "Verify "))
        QVERIFY2(line.contains(": identical"), qPrintable(line));
    // The choices stay for the next run while the window is open.
    QCOMPARE(form.Choices().CommitRecords, 2);
}

// The window's own target transaction waits no longer than the run allows,
// and the message says how long that was.
void TestWindowRun::lockTimeOutEndsARunThatWaits() {
    TRig rig(kSchema, kRows, {kTargetTrigger[0], "INSERT INTO PARENT VALUES (1, 'held')"});
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    const Lines before = zqtest::Snapshot(*rig.target);
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kSkipped);
    form.Choices().LockTimeout = 1;
    answerSysdba(rig);
    TOtherTransaction holder(*rig.target, "UPDATE PARENT SET NAME = 'other' WHERE ID = 1");
    QElapsedTimer clock;
    clock.start();
    click(form.btnOk);  // a run that never ends meets the test's time limit
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(rig.dialogs->errors.size() == 1, qPrintable(form.mmoStatus->toPlainText()));
    QVERIFY2(rig.dialogs->errors[0].starts_with("Table PARENT cannot be emptied: another "
                                                "transaction holds some of its rows (the run "
                                                "waits 1 s at most)"),
             rig.dialogs->errors[0].c_str());
    QVERIFY(selectionViewShown(form));
    QCOMPARE(zqtest::Snapshot(*rig.target), before);
}

void TestWindowRun::stopEndsTheRunWithinTwoSeconds_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("server");
    QTest::newRow("emptying, waiting on a row lock") << "emptying" << false;
    QTest::newRow("copying on the blocks path, waiting on a key lock") << "blocks-lock" << false;
    QTest::newRow("copying on the rows path, waiting on a key lock") << "rows-lock" << false;
    QTest::newRow("copying on the blocks path") << "blocks" << false;
    QTest::newRow("copying on the server path") << "server" << true;
    QTest::newRow("copying on the server path, waiting on a key lock") << "server-lock" << true;
    QTest::newRow("the embedded engine's own copy") << "server" << false;
    QTest::newRow("the embedded engine's own copy, waiting on a key lock")
        << "server-lock" << false;
}

// Stop cancels what the pump is doing, whatever that is, and the target
// comes back: its schema exactly, its rows as of the last commit.
void TestWindowRun::stopEndsTheRunWithinTwoSeconds() {
    QFETCH(QString, step);
    QFETCH(bool, server);
    if (server && !zqtest::ServerConfigured()) QSKIP("needs the local server (ZQ_TEST_SERVER=1)");
    const bool locked = step.endsWith("-lock") || step == "emptying";
    // BIG takes long enough to be stopped in the middle of its copy.
    Lines schema = kSchema;
    schema.push_back("CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY, TXT VARCHAR(100))");
    Lines rows = kRows;
    if (!locked)
        rows.push_back(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 300000) DO BEGIN "
            "INSERT INTO BIG VALUES (:I, LPAD('', 100, 'x')); I = I + 1; END END");
    Lines targetOnly = kTargetTrigger;
    if (step == "emptying") targetOnly.push_back("INSERT INTO PARENT VALUES (1, 'held')");
    TRig rig(schema, rows, targetOnly, server ? zqtest::Access::Server : zqtest::Access::Embedded);
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    const Lines schemaBefore = zqtest::SchemaFingerprint(*rig.target);
    const Lines rowsBefore = zqtest::Snapshot(*rig.target);
    typeText(form.edtSource, rig.source->name());
    typeText(form.edtTarget, rig.target->name());
    answerLogins(rig, 2);
    click(form.btnRefresh);
    click(form.btnSelectNone);
    for (int i = 0; i < form.lstTables->count(); ++i)
        if (form.lstTables->Item(i) == (locked ? "PARENT" : "BIG"))
            form.lstTables->SetChecked(i, true);
    if (step == "rows-lock") clickBox(form.chkLogDML);
    if (step.startsWith("blocks")) {
        // Embedded, two plain paths would take the engine's own copy.
        rig.dialogs->editOptions = [](report::TRunChoices& c) { c.Transfer = pump::tmBlocks; };
        click(form.btnOptions);
    }

    std::unique_ptr<TOtherTransaction> holder;
    if (step == "emptying")
        holder = std::make_unique<TOtherTransaction>(*rig.target,
                                                     "UPDATE PARENT SET NAME = 'x' WHERE ID = 1");
    if (step.endsWith("-lock"))
        holder = std::make_unique<TOtherTransaction>(*rig.target,
                                                     "INSERT INTO PARENT VALUES (2, 'other')");
    QElapsedTimer sinceStop;
    auto pressStop = [&] {
        QVERIFY(form.Running());
        QCOMPARE(form.btnCancel->text(), QString("&Stop"));
        sinceStop.start();
        click(form.btnCancel);
    };
    // Long enough for the run to be in its wait.
    auto stopSoon = [&] { QTimer::singleShot(1000, &form, pressStop); };
    if (step == "emptying")
        stopSoon();
    else if (locked)
        onFirstTableBegin(form, stopSoon);
    else if (step == "server")
        onFirstTableBegin(form, [&] { QTimer::singleShot(300, &form, pressStop); });
    else
        onFirstProgress(form, pressStop);
    click(form.btnOk);

    QVERIFY(sinceStop.isValid());
    QVERIFY2(sinceStop.elapsed() < 2000, qPrintable(QString::number(sinceStop.elapsed())));
    QVERIFY(rig.dialogs->errors.empty());
    QCOMPARE(rig.dialogs->reports.size(), std::size_t{1});
    QCOMPARE(rig.dialogs->reports[0].kind, ui::TDialogs::TReportKind::Warning);
    // The stop, then what each table holds now.
    QVERIFY2(rig.dialogs->reports[0].text.starts_with(std::string(kStopped) +
                                                      "\nThe target's tables now hold:\n"),
             rig.dialogs->reports[0].text.c_str());
    const QStringList lines = memoLines(form);
    QVERIFY(lines.contains(QString("   ERROR: ") + kStopped));
    QVERIFY(QString::fromStdString(rig.dialogs->reports[0].details).endsWith(lines.last()));
    QVERIFY(selectionViewShown(form));
    QCOMPARE(form.btnCancel->text(), QString("&Cancel"));
    QVERIFY(!form.dbsSource.Connected() && !form.dbsTarget.Connected());
    if (step == "emptying") QVERIFY(linesStartingWith(lines, "Table ").isEmpty());
    holder.reset();

    QCOMPARE(zqtest::SchemaFingerprint(*rig.target), schemaBefore);
    if (step == "emptying") {
        QCOMPARE(zqtest::Snapshot(*rig.target), rowsBefore);  // the emptying was undone
    } else {
        // Emptied and committed; then only whole commits of 1000 rows.
        const long long copied = rig.target->count(locked ? "PARENT" : "BIG");
        QCOMPARE(copied % 1000, 0LL);
        QVERIFY(copied < 300000);
    }
    // The next run is not stopped by this one's Stop.
    if (locked) {
        click(form.btnOk);
        QCOMPARE(rig.dialogs->messages.back(), std::string("Pump complete."));
        QCOMPARE(rig.target->count("PARENT"), 2LL);
    }
}

void TestWindowRun::progressBarTellsRowsRateAndTablesFromZero() {
    TRig rig(kSchema, {"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 20000) DO BEGIN "
                       "INSERT INTO PARENT VALUES (:I, 'p'); I = I + 1; END END"});
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kSkipped);
    answerSysdba(rig);
    form.prgStatus->setValue(100);  // as the last run left it
    int valueAtStart = -1;
    QString barText, toolTip, caption;
    auto windowBegin = form.pmpTables.OnTableBegin;
    form.pmpTables.OnTableBegin = [&](pump::TKOVIBDataPump& pump) {
        if (valueAtStart < 0) valueAtStart = form.prgStatus->value();
        windowBegin(pump);
    };
    auto windowProgress = form.pmpTables.OnProgress;
    form.pmpTables.OnProgress = [&](pump::TKOVIBDataPump& pump, std::int32_t percent) {
        windowProgress(pump, percent);
        if (barText.isEmpty() && percent >= 50) {
            barText = form.prgStatus->text();
            toolTip = form.prgStatus->toolTip();
            caption = form.windowTitle();
        }
    };
    click(form.btnOk);
    QCOMPARE(valueAtStart, 0);
    // NOTHING, then PARENT: "PARENT: 10000 of 20000 rows, 41000 rows/s, 0:00 left"
    const QRegularExpression whole(
        "^PARENT: \\d+ of 20000 rows, \\d+ rows/s(, \\d+:\\d\\d left)?$");
    QVERIFY2(whole.match(toolTip).hasMatch(), qPrintable(toolTip));
    // The bar shows as much of it as fits, the rows at least.
    QVERIFY2(QRegularExpression("^\\d+ of 20000 rows").match(barText).hasMatch(),
             qPrintable(barText));
    QVERIFY2(toolTip.startsWith("PARENT: " + barText), qPrintable(barText));
    QCOMPARE(caption, "ZQ IB Datapump - table 2 of 3 - " + toolTip);
    QCOMPARE(form.windowTitle(), QString("ZQ IB Datapump"));
}

// With tables at once, each table being copied has a bar of its own under
// the status view, naming it; they go when the run ends.
void TestWindowRun::tablesAtOnceShowABarEach() {
    const auto rows = [](const char* table) {
        return std::string(
                   "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 20000) DO "
                   "BEGIN INSERT INTO ") +
               table + " VALUES (:I); I = I + 1; END END";
    };
    TRig rig({"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY)",
              "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY)"},
             {rows("A"), rows("B")}, {});
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    rig.dialogs->editOptions = [](report::TRunChoices& choices) {
        choices.Parallel = 2;
        choices.Transfer = pump::tmRows;
    };
    click(form.btnOptions);
    answerSysdba(rig);
    QStringList bothShown;
    bool memoAboveBars = false;
    QRect memoWhole;
    auto windowRunning = form.pmpTables.OnTablesRunning;
    form.pmpTables.OnTablesRunning = [&](pump::TKOVIBDataPump& pump, const auto& tables) {
        if (memoWhole.isNull()) memoWhole = form.mmoStatus->geometry();
        windowRunning(pump, tables);
        if (!bothShown.isEmpty() || tables.size() != 2) return;
        for (auto* bar : form.pnlRunning->findChildren<QProgressBar*>())
            if (bar->isVisible())
                bothShown << bar->text().section(':', 0, 0) + ": " + bar->toolTip();
        memoAboveBars = form.mmoStatus->geometry().bottom() < form.pnlRunning->geometry().top() &&
                        form.pnlRunning->isVisible();
    };
    click(form.btnOk);
    QCOMPARE(rig.dialogs->messages.back(), std::string("Pump complete."));
    bothShown.sort();
    QCOMPARE(bothShown.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString table = i == 0 ? "A" : "B";
        QVERIFY2(QRegularExpression("^" + table + ": " + table + ": \\d+ of (0|20000) rows")
                     .match(bothShown[i])
                     .hasMatch(),
                 qPrintable(bothShown.join(" | ")));
    }
    QVERIFY(memoAboveBars);
    QVERIFY(!form.pnlRunning->isVisible());
    QCOMPARE(form.mmoStatus->geometry(), memoWhole);

    // A bar's text is the longest that fits it, the shortest when none does.
    const std::vector<std::string> texts = {"1200 of 5000 rows, 2400 rows/s, 0:02 left",
                                            "1200 of 5000 rows"};
    QProgressBar bar;
    bar.resize(600, 17);
    QCOMPARE(ui::FittingText(bar, texts), QString::fromStdString(texts[0]));
    bar.resize(40, 17);
    QCOMPARE(ui::FittingText(bar, texts), QString::fromStdString(texts[1]));
}

// An old database whose text is in no character set, written by a WIN1252
// program, into a new UTF8 one: a run says where to name the source's set,
// and with the set named in "Options..." the text arrives.
void TestWindowRun::migratesNoneTextIntoUtf8AndVerifies() {
    TRig rig({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(20), B BLOB SUB_TYPE "
              "TEXT)"},
             {"INSERT INTO T VALUES (1, x'4EE4EF76652080', CAST(x'C4D6DCDF80' AS BLOB SUB_TYPE "
              "TEXT))",
              "INSERT INTO T VALUES (2, x'E9E8', NULL)"},
             {"DROP TABLE T",
              "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(20) "
              "CHARACTER SET UTF8, B BLOB SUB_TYPE TEXT CHARACTER SET UTF8)"});
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    answerSysdba(rig);
    click(form.btnOk);
    QVERIFY(memoLines(form).contains(
        "   NONE text in V, B read as UTF8: name the source's character set for NONE text "
        "(Options... > Source character set for NONE text)"));

    rig.dialogs->editOptions = [](report::TRunChoices& choices) {
        choices.SourceCharSet = "WIN1252";
        choices.Verify = true;
    };
    click(form.btnOptions);
    answerSysdba(rig);
    click(form.btnOk);
    QVERIFY2(rig.dialogs->errors.empty(),
             rig.dialogs->errors.empty() ? "" : rig.dialogs->errors[0].c_str());
    QCOMPARE(rig.dialogs->messages.back(), std::string("Pump complete."));
    QCOMPARE(rig.target->rows("SELECT ID, V, B FROM T ORDER BY ID"),
             (Lines{"1|Näïve €|ÄÖÜß€", "2|éè|<null>"}));
    QCOMPARE(linesStartingWith(memoLines(form), "Verify "),
             QStringList({"Verify T: identical (2 rows)"}));
}

// A table that differs after the copy (a target trigger kept on changes the
// rows) is named in the warning box.
void TestWindowRun::verifyDifferenceMakesTheWarningBox() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    chooseParentAndChild(rig);
    form.Choices().Verify = true;
    form.Choices().DisableTriggers = false;  // CHILD_BI empties every PARENT_ID
    answerSysdba(rig);
    click(form.btnOk);
    QCOMPARE(rig.dialogs->reports.size(), std::size_t{1});
    const auto& report = rig.dialogs->reports[0];
    QCOMPARE(report.kind, ui::TDialogs::TReportKind::Warning);
    QVERIFY2(report.text.starts_with("Pump finished, but not everything was copied.\n"),
             report.text.c_str());
    QVERIFY2(report.text.find("Verify CHILD: differs") != std::string::npos, report.text.c_str());
    QVERIFY(report.text.find("Verify PARENT") == std::string::npos);
    // The summary, after the Verify lines, names the table that differs.
    QVERIFY2(report.text.find("; differs: CHILD; ") != std::string::npos, report.text.c_str());
    const QStringList lines = memoLines(form);
    QVERIFY(lines.contains("Verify PARENT: identical (2 rows)"));
    QVERIFY2(lines.last().startsWith("Summary: "), qPrintable(lines.last()));
}

// Rows that break a CHECK deferred for the copy stay in the target, but the
// run is no success: the warning box counts and names them.
void TestWindowRun::deferredCheckBreachMakesTheWarningBox() {
    TRig rig(kSchema, kRows, {"ALTER TABLE CHILD ADD CONSTRAINT NOT_TWO CHECK (PARENT_ID <> 2)"});
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    chooseParentAndChild(rig);
    form.Choices().DeferChecks = true;
    answerSysdba(rig);
    click(form.btnOk);
    QVERIFY2(rig.dialogs->errors.empty(),
             rig.dialogs->errors.empty() ? "" : rig.dialogs->errors[0].c_str());
    QCOMPARE(rig.dialogs->reports.size(), std::size_t{1});
    const auto& report = rig.dialogs->reports[0];
    QCOMPARE(report.kind, ui::TDialogs::TReportKind::Warning);
    QVERIFY2(report.text.starts_with("Pump finished, but not everything was copied.\n"
                                     "Summary: 2 tables copied, 0 skipped; 5 rows in, 5 out; 0 "
                                     "errors ignored; 1 row breaks CHECKs; "),
             report.text.c_str());
    QVERIFY2(report.text.ends_with("\nCHECK NOT_TWO on CHILD: 1 row(s) break it; first: ID=11"),
             report.text.c_str());
    QCOMPARE(rig.target->count("CHILD"), 3LL);
}

// Stop after the copy, as the verification reads its first table: the
// verification ends there, and the box says the copy itself is whole.
void TestWindowRun::stopDuringTheVerificationEndsIt() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    chooseParentAndChild(rig);
    form.Choices().Verify = true;
    int tablesEnded = 0;
    auto windowEnd = form.pmpTables.OnTableEnd;
    form.pmpTables.OnTableEnd = [&, windowEnd](pump::TKOVIBDataPump& pump) {
        windowEnd(pump);
        ++tablesEnded;
    };
    // The verification asks each table's filter before it reads the table.
    form.pmpTables.OnGetFilter = [&](pump::TKOVIBDataPump&, const std::string&, std::string&) {
        if (tablesEnded == 2) click(form.btnCancel);
    };
    answerSysdba(rig);
    click(form.btnOk);
    QCOMPARE(tablesEnded, 2);
    QVERIFY(linesStartingWith(memoLines(form), "Verify ").isEmpty());
    QVERIFY(memoLines(form).contains(report::kVerificationStopped));
    QCOMPARE(rig.dialogs->reports.size(), std::size_t{1});
    QCOMPARE(rig.dialogs->reports[0].kind, ui::TDialogs::TReportKind::Warning);
    // Told as a stop: the copy itself is whole.
    QVERIFY(rig.dialogs->reports[0].text.starts_with(std::string(report::kVerificationStopped) +
                                                     "\nSummary: 2 tables copied"));
    QCOMPARE(rig.target->count("CHILD"), 3LL);
    QVERIFY(selectionViewShown(form));
}

// Changes an earlier run left on the target are named before the run does
// anything else, and put back.
void TestWindowRun::pendingChangesAreReportedBeforeTheRun() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    const Lines before = zqtest::SchemaFingerprint(*rig.target);
    leaveTriggerOffPending(*rig.target);
    nameAndRefresh(rig);
    click(form.btnSelectNone);
    toggleItem(form.lstTables, kParent);
    answerSysdba(rig);
    click(form.btnOk);
    const QStringList lines = memoLines(form);
    QCOMPARE(lines.first(),
             QString("NOTE: 1 schema change(s) left on the target by an earlier run that did "
                     "not end; putting them back: switch trigger CHILD_BI back on."));
    QCOMPARE(lines[1], QString("   SQL dbsTarget: ALTER TRIGGER CHILD_BI ACTIVE"));
    QCOMPARE(rig.dialogs->messages, std::vector<std::string>{"Pump complete."});
    QCOMPARE(zqtest::SchemaFingerprint(*rig.target), before);
}

// Refused by its checks after it put back what an earlier run left: the box
// names that change, and does not say that nothing was changed.
void TestWindowRun::refusalAfterPuttingBackSaysWhatWasPutBack() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    leaveTriggerOffPending(*rig.target);
    // A row of CHILD, not chosen, refers to PARENT, which the run would empty.
    rig.target->exec("INSERT INTO PARENT VALUES (1, 'one')");
    rig.target->exec("INSERT INTO CHILD VALUES (10, 1)");
    nameAndRefresh(rig);
    click(form.btnSelectNone);
    toggleItem(form.lstTables, kParent);
    answerSysdba(rig);
    click(form.btnOk);
    QCOMPARE(rig.dialogs->errors.size(), std::size_t{1});
    const std::string& box = rig.dialogs->errors.front();
    QVERIFY2(box.ends_with("or do not empty the target tables. The schema changes an earlier run "
                           "left pending were put back (1: switch trigger CHILD_BI back on); "
                           "nothing else was changed."),
             box.c_str());
    QVERIFY2(box.find("Nothing was changed") == std::string::npos, box.c_str());
    QCOMPARE(childTriggerInactive(*rig.target), std::string("0"));
}

void TestWindowRun::failedRunShowsErrorAndSelection_data() {
    QTest::addColumn<QString>("targetFile");
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<QString>("errorNames");
    QTest::addColumn<QString>("firstMemoLine");
    QTest::newRow("target missing") << "missing.fdb"
                                    << ""
                                    << "missing.fdb"
                                    << "";
    QTest::newRow("log folder missing") << "target.fdb"
                                        << "no/such/folder/pump.log"
                                        << "pump.log"
                                        << "   SQL dbsTarget: ALTER TRIGGER CHILD_BI INACTIVE";
}

void TestWindowRun::failedRunShowsErrorAndSelection() {
    QFETCH(QString, targetFile);
    QFETCH(QString, logFile);
    QFETCH(QString, errorNames);
    QFETCH(QString, firstMemoLine);
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kSkipped);
    typeText(form.edtTarget, rig.PathIn(targetFile.toStdString()));
    if (!logFile.isEmpty()) typeText(form.edtLog, rig.PathIn(logFile.toStdString()));
    answerSysdba(rig);
    click(form.btnOk);

    QVERIFY(rig.dialogs->messages.empty());  // no "Pump complete."
    QCOMPARE(rig.dialogs->errors.size(), std::size_t{1});
    QVERIFY2(QString::fromStdString(rig.dialogs->errors[0]).contains(errorNames),
             rig.dialogs->errors[0].c_str());
    QVERIFY(selectionViewShown(form));
    QVERIFY(form.btnOk->isEnabled());
    QCOMPARE(ticks(form.lstTables), QList<bool>({true, true, true, false}));
    QCOMPARE(memoLines(form).first(), firstMemoLine);
    QCOMPARE(rig.target->count("PARENT"), 0LL);
    QCOMPARE(childTriggerInactive(*rig.target), std::string("0"));
}

// The box names what each table holds; the next OK offers to finish the
// run with its own tables and options, and copies only what is not complete.
void TestWindowRun::failedRunIsNamedAndOkOffersToFinishIt() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    rig.target->exec("ALTER TABLE CHILD ADD CONSTRAINT NOT_11 CHECK (ID <> 11)");
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kSkipped);
    rig.dialogs->editOptions = [](report::TRunChoices& choices) {
        choices.StopOnError = true;
        choices.Transfer = pump::tmRows;
    };
    click(form.btnOptions);
    answerSysdba(rig);
    click(form.btnOk);
    QCOMPARE(rig.dialogs->errors.size(), std::size_t{1});
    // The run's lines are behind "Show Details...", as at every run's end.
    QCOMPARE(rig.dialogs->reports.back().kind, ui::TDialogs::TReportKind::Error);
    QVERIFY2(QString::fromStdString(rig.dialogs->reports.back().details)
                 .contains("Table CHILD\n   ERROR: "),
             rig.dialogs->reports.back().details.c_str());
    // The row is named by its table and key, before what the target holds.
    QVERIFY2(QString::fromStdString(rig.dialogs->errors[0])
                 .contains("(Record 2 of 3, IBErrorCode 335544558)\nIn table CHILD, row ID = 11\n"),
             rig.dialogs->errors[0].c_str());
    QVERIFY2(QString::fromStdString(rig.dialogs->errors[0])
                 .contains("The target's tables now hold:\n   NOTHING: copied (0 rows)\n"
                           "   PARENT: copied (2 rows)\n   CHILD: emptied"),
             rig.dialogs->errors[0].c_str());

    rig.target->exec("ALTER TABLE CHILD DROP CONSTRAINT NOT_11");
    rig.target->exec("ALTER TRIGGER CHILD_BI INACTIVE");     // its rows are compared below
    rig.source->exec("UPDATE PARENT SET NAME = 'changed'");  // complete: not copied again
    rig.dialogs->editOptions = [](report::TRunChoices& choices) { choices = {}; };
    click(form.btnOptions);  // the window's own choices now differ
    toggleItem(form.lstTables, kNothing);
    click(form.btnOk);
    QCOMPARE(rig.dialogs->questions.size(), std::size_t{1});
    QVERIFY2(QString::fromStdString(rig.dialogs->questions[0])
                 .startsWith("The last run on this target did not finish: 2 of 3 tables are "
                             "complete (NOTHING, PARENT). Finish it"),
             rig.dialogs->questions[0].c_str());
    QCOMPARE(rig.dialogs->messages.back(), std::string("Pump complete."));
    QCOMPARE(rig.target->rows("SELECT ID, PARENT_ID FROM CHILD ORDER BY ID"),
             (std::vector<std::string>{"10|1", "11|2", "12|1"}));
    QCOMPARE(rig.target->rows("SELECT NAME FROM PARENT ORDER BY ID"),
             (std::vector<std::string>{"one", "two"}));
    QCOMPARE(pathLines(memoLines(form)), QStringList(1, "   Path: rows"));
    QVERIFY(!form.Choices().StopOnError);  // the window's choices are back
}

void TestWindowRun::noSecondRunInsideARun() {
    TRig rig;
    QVERIFY(rig.shown);
    QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
    auto& form = *rig.form;
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kSkipped);
    answerSysdba(rig);
    bool okDisabled = false;
    QWidget* focusDuringRun = nullptr;
    onFirstTableBegin(form, [&] {
        okDisabled = !form.btnOk->isEnabled();
        focusDuringRun = QApplication::focusWidget();
        click(form.btnOk);
        QTest::keyClick(form.edtLog, Qt::Key_Return);
        form.btnOkClick();       // a press that got through anyway
        form.btnRefreshClick();  // would close the source under the run
    });
    click(form.btnOk);
    QVERIFY(okDisabled);
    // The focus waited in the memo, not on Cancel, and is back on OK.
    QCOMPARE(focusDuringRun, form.mmoStatus);
    QCOMPARE(QApplication::focusWidget(), form.btnOk);
    QVERIFY(rig.dialogs->errors.empty());
    QCOMPARE(rig.dialogs->messages, std::vector<std::string>{"Pump complete."});
    QCOMPARE(linesStartingWith(memoLines(form), "Table ").size(), 3);
    QCOMPARE(rig.target->count("CHILD"), 3LL);
}

// ---- The sample databases of the README ----

void TestWindowRun::sampleDatabasesPumpCompletely() {
    zqtest::TempDir dir;
    QProcess make;
    make.start(ZQ_SOURCE_DIR "/scripts/make-sample-dbs.sh",
               {QString::fromStdString(dir.path().string())});
    QVERIFY(make.waitForFinished(60000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    const std::string source = (dir.path() / "source.fdb").string();
    const std::string target = (dir.path() / "target.fdb").string();

    auto scripted = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs& dialogs = *scripted;
    dialogs.answers = {{true, kSysdba, ""}, {true, kSysdba, ""}};
    ui::TfrmZQIBDataPump form(std::move(scripted));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    typeText(form.edtSource, source);
    typeText(form.edtTarget, target);
    click(form.btnRefresh);
    const QStringList tables = listItems(form.lstTables);
    QCOMPARE(tables, QStringList({"AUDIT_LOG", "CUSTOMER", "DEPARTMENT", "EMPLOYEE", "ORDERS",
                                  "ORDER_LINE", "PRODUCT"}));
    click(form.btnOk);
    QVERIFY2(dialogs.errors.empty(), dialogs.errors.empty() ? "" : dialogs.errors[0].c_str());
    QCOMPARE(dialogs.messages, std::vector<std::string>{"Pump complete."});
    const QStringList lines = memoLines(form);
    QVERIFY(linesStartingWith(lines, "   ERROR: ").isEmpty());
    QVERIFY(lines.contains("   SQL dbsTarget: ALTER TRIGGER ORDERS_AUDIT INACTIVE"));
    QVERIFY(linesStartingWith(lines, "   SQL dbsTarget: ALTER TABLE DEPARTMENT DROP CONSTRAINT")
                .size() == 1);
    for (const QString& table : tables) {
        const long long rows = countRows(source, table.toStdString());
        QVERIFY(rows > 0);
        QCOMPARE(countRows(target, table.toStdString()), rows);  // the audit trigger added nothing
    }
}

QTEST_MAIN(TestWindowRun)
#include "tst_WindowRun.moc"
