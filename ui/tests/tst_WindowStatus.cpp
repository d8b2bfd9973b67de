// What a run shows and writes: the status view, its lines (tables, SQL as
// the log boxes say, errors the run went past) and the log file they are
// appended to.

#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <string>
#include <vector>

#include "WindowRig.h"

using namespace uitest;
namespace fs = std::filesystem;

class TestWindowStatus : public QObject {
    Q_OBJECT

private slots:
    void runShowsStatusAndAppendsToLog();
    void sqlLinesFollowTheLogBoxes_data();
    void sqlLinesFollowTheLogBoxes();
    void untickingDmlDuringRunStopsDmlLines();
    void logFileFollowsTheNameAtOkAndDuringTheRun();
    void duplicateKeysWithAndWithoutIgnore_data();
    void duplicateKeysWithAndWithoutIgnore();
};

void TestWindowStatus::runShowsStatusAndAppendsToLog() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    const std::string log = rig.PathIn("pump.log");
    writeFile(log, "earlier run\r\n");
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kSkipped);
    typeText(form.edtLog, log);
    answerSysdba(rig);  // the target, first connected by the run

    struct Seen {
        bool statusView = false, okDisabled = false;
        QRect memo;
        int progress = -1;
    } seen;
    rig.dialogs->whileMessageShown = [&](const std::string&) {
        seen = {statusViewShown(form), !form.btnOk->isEnabled(), form.mmoStatus->geometry(),
                form.prgStatus->value()};
    };
    click(form.btnOk);

    QVERIFY(rig.dialogs->errors.empty());
    QCOMPARE(rig.dialogs->messages, std::vector<std::string>{"Pump complete."});
    QVERIFY(seen.statusView);
    QVERIFY(seen.okDisabled);
    QCOMPARE(seen.memo,
             QRect(10, 10, 396, 213));  // the list's place together with its header strip
    QCOMPARE(seen.progress, 100);       // full at the end of every table
    QVERIFY(selectionViewShown(form));
    QVERIFY(form.btnOk->isEnabled());
    QCOMPARE(ticks(form.lstTables), QList<bool>({true, true, true, false}));

    const QStringList expected = {
        "   SQL dbsTarget: ALTER TRIGGER CHILD_BI INACTIVE",
        "",
        "Table NOTHING",
        "   0 records input.",
        "   0 records output.",
        "   Path: server",
        "Table PARENT",
        "   2 records input.",
        "   2 records output.",
        "   Path: server",
        "Table CHILD",
        "   3 records input.",
        "   3 records output.",
        "   Path: server",
        "   SQL dbsTarget: ALTER TRIGGER CHILD_BI ACTIVE",
        "",
    };
    QCOMPARE(memoLines(form), expected);
    // The end box keeps the run's record once the status view has gone.
    QCOMPARE(rig.dialogs->reports.size(), std::size_t{1});
    QCOMPARE(rig.dialogs->reports[0].kind, ui::TDialogs::TReportKind::Information);
    QCOMPARE(QString::fromStdString(rig.dialogs->reports[0].details), expected.join('\n'));
    // Exactly the status lines, CR LF after each; nothing between runs.
    std::string logged;
    for (const QString& line : expected) logged += line.toStdString() + "\r\n";
    QCOMPARE(readFile(log), "earlier run\r\n" + logged);

    QCOMPARE(rig.target->rows("SELECT ID, PARENT_ID FROM CHILD ORDER BY ID"),
             (std::vector<std::string>{"10|1", "11|2", "12|1"}));
    QCOMPARE(rig.target->count("SKIPPED"), 0LL);

    // A second run: the memo starts afresh, the log file grows; the tables
    // it empties hold rows now.
    click(form.btnOk);
    QStringList again = expected;
    again.insert(2, QString::fromUtf8("Emptying PARENT (2 rows)\u2026"));
    again.insert(2, QString::fromUtf8("Emptying CHILD (3 rows)\u2026"));
    QCOMPARE(memoLines(form), again);
    std::string loggedAgain;
    for (const QString& line : again) loggedAgain += line.toStdString() + "\r\n";
    QCOMPARE(readFile(log), "earlier run\r\n" + logged + loggedAgain);
    QCOMPARE(rig.dialogs->logins.size(), std::size_t{2});  // no new login for unchanged names
}

void TestWindowStatus::sqlLinesFollowTheLogBoxes_data() {
    QTest::addColumn<bool>("logDDL");
    QTest::addColumn<bool>("logDML");
    QTest::newRow("DDL only") << true << false;
    QTest::newRow("DML only") << false << true;
    QTest::newRow("both") << true << true;
    QTest::newRow("neither") << false << false;
}

void TestWindowStatus::sqlLinesFollowTheLogBoxes() {
    QFETCH(bool, logDDL);
    QFETCH(bool, logDML);
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    click(form.btnSelectNone);
    toggleItem(form.lstTables, kParent);
    if (form.chkLogDDL->isChecked() != logDDL) clickBox(form.chkLogDDL);
    if (form.chkLogDML->isChecked() != logDML) clickBox(form.chkLogDML);
    answerSysdba(rig);
    click(form.btnOk);
    QCOMPARE(rig.dialogs->messages, std::vector<std::string>{"Pump complete."});

    const QStringList lines = memoLines(form);
    const QStringList ddl = {"   SQL dbsTarget: ALTER TRIGGER CHILD_BI INACTIVE",
                             "   SQL dbsTarget: ALTER TRIGGER CHILD_BI ACTIVE"};
    const QStringList dml = {
        "   SQL dbsTarget: DELETE FROM PARENT ROWS ?", "   SQL dbsSource: SELECT * FROM PARENT",
        "   SQL dbsTarget: INSERT INTO PARENT (ID, NAME)  VALUES (:ID, :NAME)",
        "   SQL dbsTarget: INSERT INTO PARENT (ID, NAME)  VALUES (:ID, :NAME)"};
    QCOMPARE(linesStartingWith(lines, "   SQL "),
             (logDDL ? QStringList{ddl[0]} : QStringList{}) + (logDML ? dml : QStringList{}) +
                 (logDDL ? QStringList{ddl[1]} : QStringList{}));
    // Each SQL entry is followed by one empty line, and only SQL entries are.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QCOMPARE(lines[i + 1].isEmpty(), lines[i].startsWith("   SQL "));
}

void TestWindowStatus::untickingDmlDuringRunStopsDmlLines() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kNothing);
    toggleItem(form.lstTables, kSkipped);
    clickBox(form.chkLogDML);
    clickBox(form.chkLogDDL);
    onFirstTableEnd(form, [&] { clickBox(form.chkLogDML); });
    answerSysdba(rig);
    click(form.btnOk);

    const QStringList lines = memoLines(form);
    const qsizetype secondTable = lines.indexOf("Table CHILD");
    QVERIFY(secondTable > 0);
    QCOMPARE(
        linesStartingWith(lines.mid(0, secondTable), "   SQL dbsTarget: INSERT INTO PARENT").size(),
        2);
    QCOMPARE(linesStartingWith(lines.mid(secondTable), "   SQL ").size(), 0);
    QCOMPARE(lines.mid(secondTable),
             QStringList({"Table CHILD", "   3 records input.", "   3 records output.",
                          "   Path: rows (each row's statement is logged)"}));
}

void TestWindowStatus::logFileFollowsTheNameAtOkAndDuringTheRun() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kNothing);
    toggleItem(form.lstTables, kSkipped);
    clickBox(form.chkLogDDL);
    answerSysdba(rig);
    const std::string first = rig.PathIn("first.log"), second = rig.PathIn("second.log");

    // No name at OK: nothing is written, even when a name is typed during the run.
    onFirstTableBegin(form, [&] { typeText(form.edtLog, first); });
    click(form.btnOk);
    QCOMPARE(rig.dialogs->messages.size(), std::size_t{1});
    QVERIFY(!form.LogToFile);
    QVERIFY(!fs::exists(first));

    // A name at OK: a change during the run sends the following lines to the new file.
    onFirstTableEnd(form, [&] { typeText(form.edtLog, second); });
    click(form.btnOk);
    QCOMPARE(rig.dialogs->messages.size(), std::size_t{2});
    QCOMPARE(readFile(first), std::string("Emptying CHILD (3 rows)\u2026\r\n"
                                          "Emptying PARENT (2 rows)\u2026\r\n"
                                          "Table PARENT\r\n   2 records input.\r\n   2 records "
                                          "output.\r\n   Path: server\r\n"));
    QCOMPARE(readFile(second), std::string("Table CHILD\r\n   3 records input.\r\n   3 records "
                                           "output.\r\n   Path: server\r\n"));

    // Blanks only still count as a name.
    typeText(form.edtLog, "   ");
    click(form.btnSelectNone);
    click(form.btnOk);
    QVERIFY(form.LogToFile);
}

void TestWindowStatus::duplicateKeysWithAndWithoutIgnore_data() {
    QTest::addColumn<bool>("ignoreDuplicates");
    QTest::newRow("reported") << false;
    QTest::newRow("ignored") << true;
}

void TestWindowStatus::duplicateKeysWithAndWithoutIgnore() {
    QFETCH(bool, ignoreDuplicates);
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    rig.target->exec("INSERT INTO PARENT VALUES (1, 'kept')");
    nameAndRefresh(rig);
    click(form.btnSelectNone);
    toggleItem(form.lstTables, kParent);
    clickBox(form.chkEmptyTarget);
    if (ignoreDuplicates) clickBox(form.chkIgnoreDuplicates);
    const std::string log = rig.PathIn("pump.log");
    typeText(form.edtLog, log);
    answerSysdba(rig);
    click(form.btnOk);

    // The error did not end the run, but a row was left out: no "Pump complete.".
    const std::string summary =
        std::string(
            "Summary: 0 tables copied, 1 copied with 1 row left out, 0 skipped; 2 rows in, "
            "1 out; ") +
        (ignoreDuplicates ? "0 errors" : "1 error") + " ignored; ";
    QCOMPARE(rig.dialogs->messages.size(), std::size_t{1});
    const std::string& box = rig.dialogs->messages[0];
    QVERIFY2(box.starts_with("Pump finished, but not everything was copied.\n" + summary),
             box.c_str());
    QVERIFY(rig.dialogs->errors.empty());
    const QStringList lines = memoLines(form);
    QVERIFY2(lines.last().startsWith(QString::fromStdString(summary)), qPrintable(lines.last()));
    QCOMPARE(lines.last().toStdString(), box.substr(box.find('\n') + 1));
    // Every line of the log file ends with CR LF, the lines of the engine's message too.
    const std::string logged = readFile(log);
    QVERIFY(logged.ends_with(box.substr(box.find('\n') + 1) + "\r\n"));
    for (std::size_t at = logged.find('\n'); at != std::string::npos;
         at = logged.find('\n', at + 1))
        QVERIFY2(at > 0 && logged[at - 1] == '\r', logged.c_str());

    const QStringList errors = linesStartingWith(lines, "   ERROR: ");
    if (ignoreDuplicates) {
        QVERIFY(errors.isEmpty());
    } else {
        // The engine's message spans lines; the pump adds the record's place at
        // its end, and the next line names the row by its key.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith("   ERROR: violation of PRIMARY or UNIQUE KEY"),
                 qPrintable(errors[0]));
        QVERIFY(form.mmoStatus->toPlainText().contains(
            "(Record 1 of 2, IBErrorCode 335544665)\n   In table PARENT, row ID = 1\n"
            "   2 records input."));
    }
    QVERIFY(lines.contains("   2 records input."));
    QVERIFY(lines.contains("   1 records output."));
    QCOMPARE(rig.target->rows("SELECT ID, NAME FROM PARENT ORDER BY ID"),
             (std::vector<std::string>{"1|kept", "2|two"}));
}

QTEST_MAIN(TestWindowStatus)
#include "tst_WindowStatus.moc"
