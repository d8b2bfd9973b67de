// Ending the window, idle or during a run: closing it mid-run, and the stop
// signals a session logout or kill sends, in the test's process and in a
// window program of its own. Stop itself is among the runs (tst_WindowRun).

#include <QCheckBox>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <string>
#include <vector>

#include "WindowRig.h"
#include "report/RunStop.h"

using namespace uitest;

class TestWindowStop : public QObject {
    Q_OBJECT

private slots:
    void closeDuringRunAsksAndStopsOnYes_data();
    void closeDuringRunAsksAndStopsOnYes();
    void theFormIsQuietDuringARunAndEscapeAsks();
    void stopSignalClosesTheIdleWindow_data();
    void stopSignalClosesTheIdleWindow();
    void stopSignalStopsTheRunAndPutsTheTargetBack();
    void stopSignalDuringTheVerificationClosesWithoutABox();
    void windowProgramEndsOnStopSignal_data();
    void windowProgramEndsOnStopSignal();
};

void TestWindowStop::closeDuringRunAsksAndStopsOnYes_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("yes: stop and close") << true;
    QTest::newRow("no: the run goes on") << false;
}

void TestWindowStop::closeDuringRunAsksAndStopsOnYes() {
    QFETCH(bool, stop);
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kSkipped);
    answerSysdba(rig);
    rig.dialogs->confirmAnswer = stop;
    bool visibleAfterClose = false;
    QString stopText;
    bool stopEnabled = true;
    onFirstTableBegin(form, [&] {
        form.close();
        visibleAfterClose = form.isVisible();
        stopText = form.btnCancel->text();
        stopEnabled = form.btnCancel->isEnabled();
    });
    click(form.btnOk);
    QVERIFY(visibleAfterClose);  // the window waits for the run
    // A stop under way says so at once and cannot be asked twice.
    QCOMPARE(stopText, stop ? QString::fromUtf8("Stopping\u2026") : QString("&Stop"));
    QCOMPARE(stopEnabled, !stop);
    QCOMPARE(rig.dialogs->questions,
             std::vector<std::string>{
                 "Stop the run? The target's schema is put back and the work since the last "
                 "commit is undone. Tables already emptied stay empty until the run is finished "
                 "or repeated; Options..., \"All or nothing\" leaves every table as it was when a "
                 "run stops."});
    QVERIFY(rig.dialogs->errors.empty());
    QCOMPARE(form.isVisible(), !stop);
    if (!stop) {
        QCOMPARE(rig.dialogs->messages, std::vector<std::string>{"Pump complete."});
        QCOMPARE(rig.target->count("CHILD"), 3LL);
        return;
    }
    QVERIFY(rig.dialogs->messages.empty());  // nobody is left to read a box
    // The stop, then what each table holds now.
    const QStringList lines = memoLines(form);
    const auto stopped =
        lines.indexOf("   ERROR: The run was stopped; work since the last commit was undone");
    QVERIFY(stopped >= 0);
    QCOMPARE(lines.mid(stopped + 1, 1), QStringList{"The target's tables now hold:"});
    QCOMPARE(rig.target->count("PARENT") + rig.target->count("CHILD"), 0LL);
    QCOMPARE(childTriggerInactive(*rig.target), std::string("0"));
}

void TestWindowStop::theFormIsQuietDuringARunAndEscapeAsks() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kSkipped);
    answerSysdba(rig);
    rig.dialogs->confirmAnswer = false;  // No: the run goes on
    const QString source = form.edtSource->text();
    std::vector<bool> enabled;
    QWidget* focused = nullptr;
    onFirstTableBegin(form, [&] {
        QTest::keyClicks(form.edtSource, "x");
        QTest::keyClick(&form, Qt::Key_Escape);
        for (QWidget* control : std::initializer_list<QWidget*>{
                 form.btnOk, form.edtSource, form.edtTarget, form.chkEmptyTarget,
                 form.chkIgnoreDuplicates, form.chkResolveCircular, form.btnRefresh,
                 form.btnOptions, form.edtLog, form.chkLogDDL, form.chkLogDML})
            enabled.push_back(control->isEnabled());
        focused = form.focusWidget();
    });
    QString caption;
    rig.dialogs->whileMessageShown = [&](const std::string&) { caption = form.windowTitle(); };
    click(form.btnOk);
    // The log's name and boxes act on the run's next line, so they stay.
    QCOMPARE(enabled, (std::vector<bool>{false, false, false, false, false, false, false, false,
                                         true, true, true}));
    QCOMPARE(focused, static_cast<QWidget*>(form.mmoStatus));
    QCOMPARE(form.edtSource->text(), source);
    QCOMPARE(rig.dialogs->questions.size(), std::size_t{1});  // the close button's question
    QCOMPARE(rig.dialogs->messages, std::vector<std::string>{"Pump complete."});
    QCOMPARE(caption, QString("ZQ IB Datapump"));  // the end box's title
    QVERIFY(form.edtSource->isEnabled() && form.chkEmptyTarget->isEnabled());
    QCOMPARE(rig.target->count("CHILD"), 3LL);
}

void TestWindowStop::stopSignalClosesTheIdleWindow_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// Once a database has been opened, the engine's own handlers are in the way.
void TestWindowStop::stopSignalClosesTheIdleWindow() {
    QFETCH(int, signal);
    TRig rig;
    QVERIFY(rig.shown);
    nameAndRefresh(rig);
    QCOMPARE(rig.form->lstTables->count(), 4);
    QCOMPARE(::raise(signal), 0);
    QTRY_VERIFY(!rig.form->isVisible());
    QVERIFY(rig.dialogs->errors.empty());
}

void TestWindowStop::stopSignalStopsTheRunAndPutsTheTargetBack() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    const std::string log = rig.PathIn("pump.log");
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kNothing);
    toggleItem(form.lstTables, kSkipped);
    typeText(form.edtLog, log);
    answerSysdba(rig);
    // PARENT is begun; the stop comes before its first row is committed.
    onFirstTableBegin(form, [] { ::raise(SIGTERM); });
    click(form.btnOk);

    QVERIFY(rig.dialogs->messages.empty());
    QVERIFY(rig.dialogs->errors.empty());
    const QStringList lines = memoLines(form);
    QVERIFY(!lines.contains("Table CHILD"));
    const auto stopped =
        lines.indexOf("   ERROR: interrupted by Terminated; work since the last commit was undone");
    QVERIFY(stopped >= 2);
    QCOMPARE(lines.mid(stopped - 2, 2),
             QStringList({"   SQL dbsTarget: ALTER TRIGGER CHILD_BI ACTIVE", ""}));
    // PARENT's emptying committed before its copy began.
    QCOMPARE(lines.mid(stopped + 1, 1), QStringList{"The target's tables now hold:"});
    QVERIFY(lines.mid(stopped + 1).contains("   PARENT: emptied"));
    QVERIFY(readFile(log).ends_with(lines.last().toStdString() + "\r\n"));
    QCOMPARE(rig.target->count("PARENT"), 0LL);
    QCOMPARE(childTriggerInactive(*rig.target), std::string("0"));
    QVERIFY(!form.dbsSource.Connected() && !form.dbsTarget.Connected());
    QTRY_VERIFY(!form.isVisible());
}

// A stop signal as the verification after the copy reads its first table:
// the verification ends there, as a stop; the status view says the copy
// itself is whole, and the window closes without a box that would keep it.
void TestWindowStop::stopSignalDuringTheVerificationClosesWithoutABox() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kNothing);
    toggleItem(form.lstTables, kSkipped);
    form.Choices().Verify = true;
    answerSysdba(rig);
    int tablesEnded = 0;
    auto windowEnd = form.pmpTables.OnTableEnd;
    form.pmpTables.OnTableEnd = [&, windowEnd](pump::TKOVIBDataPump& pump) {
        windowEnd(pump);
        ++tablesEnded;
    };
    bool heard = false;
    // The verification asks each table's filter before it reads the table.
    form.pmpTables.OnGetFilter = [&](pump::TKOVIBDataPump&, const std::string&, std::string&) {
        if (tablesEnded != 2 || heard) return;
        ::raise(SIGTERM);
        heard = QTest::qWaitFor(
            [&] { return form.btnCancel->text() == QString::fromUtf8("Stopping\u2026"); }, 10000);
    };
    click(form.btnOk);

    QVERIFY(heard);
    QCOMPARE(tablesEnded, 2);
    const QStringList lines = memoLines(form);
    QVERIFY(linesStartingWith(lines, "Verify ").isEmpty());
    QVERIFY(lines.contains(report::kVerificationStopped));
    QVERIFY(rig.dialogs->reports.empty());
    QVERIFY(rig.dialogs->errors.empty());
    QCOMPARE(rig.target->count("CHILD"), 3LL);
    QTRY_VERIFY(!form.isVisible());
}

void TestWindowStop::windowProgramEndsOnStopSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("duringRun");
    QTest::newRow("SIGTERM idle") << SIGTERM << false;
    QTest::newRow("SIGINT idle") << SIGINT << false;
    QTest::newRow("SIGHUP idle") << SIGHUP << false;
    QTest::newRow("SIGTERM during a run") << SIGTERM << true;
}

// The window in its own process, where the engine's handlers meet ours in
// the order a real start gives them: the window first, then the engine.
void TestWindowStop::windowProgramEndsOnStopSignal() {
    QFETCH(int, signal);
    QFETCH(bool, duringRun);
    zqtest::DatabasePair pair;
    pair.Make(kSchema, kRows, kTargetTrigger);

    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    window.setProcessEnvironment(environment);
    window.start(ZQ_WINDOW_PROCESS,
                 {QString::fromStdString(pair.source->name()),
                  QString::fromStdString(pair.target->name()), duringRun ? "run" : "refresh"});
    QVERIFY(window.waitForStarted());
    const QByteArray awaited = duringRun ? "running\n" : "ready\n";
    QByteArray said;
    while (!(said += window.readAllStandardOutput()).contains(awaited))
        QVERIFY2(window.waitForReadyRead(30000), window.readAllStandardError().constData());
    ::kill(static_cast<pid_t>(window.processId()), signal);
    const bool ended = window.waitForFinished(30000);
    if (!ended) window.kill();
    QVERIFY2(ended, "the window stayed open");
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 0);
    if (duringRun) {
        QCOMPARE(pair.target->count("PARENT") + pair.target->count("CHILD"), 0LL);
        QCOMPARE(childTriggerInactive(*pair.target), std::string("0"));
    }
}

QTEST_MAIN(TestWindowStop)
#include "tst_WindowStop.moc"
