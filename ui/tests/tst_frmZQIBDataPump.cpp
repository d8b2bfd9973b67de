// Drives the real main window against real embedded databases (and, where
// the test set-up started one, the local server): typing, clicking, ticking,
// and reading what the window shows and writes. Boxes and logins are
// answered by a script.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

#include "ScriptedDialogs.h"
#include "WindowRig.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"

using namespace uitest;
namespace fs = std::filesystem;

// Drives the main window by typed text, clicks and keys, then checks what it shows, what it logs
// and what the target database holds afterwards. A typical run test types both names and presses
// Refresh to fill the list, ticks tables, queues a login answer and presses OK. Logins and boxes
// are answered from a script, so an answer has to be queued before the click that asks for it. The
// click on OK returns when the run is over; anything that must happen during a run hangs on a
// table event or on the script's message hook. Tests share no window, so they can run in any
// order.
class TestFrmZQIBDataPump : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: a slot ending in _data fills a table, and the slot without the
    // ending runs once for each row of it. Renaming one of a pair without the other breaks the
    // link, and the test then finds no data to fetch.
    void layoutAtStart_data();
    void layoutAtStart();
    void optionsAtStart();
    void alignedPanelsFollowTheWindowSize();
    void tabOrderInBothViews();
    void enterIsOkEscapeCloses();

    void refreshListsUserTablesAllTicked();
    void tableListFillsColumnsDownwards();
    void okRefusesWithoutTickedTable_data();
    void okRefusesWithoutTickedTable();

    void runShowsStatusAndAppendsToLog();
    void sqlLinesFollowTheLogBoxes_data();
    void sqlLinesFollowTheLogBoxes();
    void untickingDmlDuringRunStopsDmlLines();
    void logFileFollowsTheNameAtOkAndDuringTheRun();
    void failedRunShowsErrorAndSelection_data();
    void failedRunShowsErrorAndSelection();
    void optionsReachThePump_data();
    void optionsReachThePump();
    void duplicateKeysWithAndWithoutIgnore_data();
    void duplicateKeysWithAndWithoutIgnore();
    void noSecondRunInsideARun();
    void closeDuringRunAsksAndStopsOnYes_data();
    void closeDuringRunAsksAndStopsOnYes();
    void failedStartLeavesNoDatabaseConnected_data();
    void failedStartLeavesNoDatabaseConnected();
    void stopSignalClosesTheIdleWindow_data();
    void stopSignalClosesTheIdleWindow();
    void stopSignalStopsTheRunAndPutsTheTargetBack();
    void windowProgramEndsOnStopSignal_data();
    void windowProgramEndsOnStopSignal();

    void loginAskedOncePerEditedName();
    void cancelledLoginChangesNothing();
    void failedConnectKeepsLoginPending();
    void serverRunUsesOneLoginPerDatabase();

    void sampleDatabasesPumpCompletely();
};

// ---- Layout and keys ----

void TestFrmZQIBDataPump::layoutAtStart_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("bounds");  // inside the parent
    // The row's name is also the control's object name: layoutAtStart looks the control up by the
    // current data tag. A control renamed in the form therefore needs its row renamed as well.
    auto row = [](const char* name, const char* caption, QRect bounds) {
        QTest::newRow(name) << QString(caption) << bounds;
    };
    // The three panels stack to the window's height: 177 + 235 + 41 = 453. Inside pnlBody a border
    // of one pixel counts too: 1 + 24 + 209 + 1 = 235, which is why pnlBodyBorder starts at 25. A
    // change to one height has to be carried through to the rows below it.
    row("pnlTop", "", {0, 0, 418, 177});
    row("edtSource", "", {120, 12, 281, 21});
    row("edtTarget", "", {120, 36, 281, 21});
    row("edtLog", "", {120, 60, 281, 21});
    row("grpOptions", "Options:", {16, 84, 385, 85});
    row("pnlBody", "", {0, 177, 418, 235});
    row("pnlBodyTop", "", {1, 1, 416, 24});
    row("pnlBodyTopButtons", "", {231, 0, 185, 24});
    row("btnSelectAll", "Select &All", {16, 7, 75, 17});
    row("btnSelectNone", "Select &None", {96, 7, 75, 17});
    row("pnlBodyBorder", "", {1, 25, 416, 209});
    row("lstTables", "", {10, 10, 396, 189});
    row("pnlBottom", "", {0, 412, 418, 41});
    row("pnlButtons", "", {232, 1, 185, 39});
    row("btnOk", "&OK", {16, 8, 75, 25});
    row("btnCancel", "&Cancel", {96, 8, 75, 25});
    row("btnRefresh", "&Refresh", {16, 8, 75, 25});
    row("btnOptions", "O&ptions...", {96, 8, 75, 25});
    row("prgStatus", "", {16, 12, 150, 17});
}

void TestFrmZQIBDataPump::layoutAtStart() {
    QFETCH(QString, caption);
    QFETCH(QRect, bounds);
    // The window is not shown, so the geometry compared is the one the constructor leaves behind,
    // before a window system can resize anything.
    ui::TfrmZQIBDataPump form;
    auto* control = form.findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY(control);
    QCOMPARE(control->geometry(), bounds);
    // Captions are compared for push buttons and group boxes. For the panels, edit boxes, list and
    // progress bar the empty caption in the table is a filler and is not checked.
    if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), caption);
    if (auto* group = qobject_cast<QGroupBox*>(control)) QCOMPARE(group->title(), caption);
}

void TestFrmZQIBDataPump::optionsAtStart() {
    ui::TfrmZQIBDataPump form;
    QCOMPARE(form.objectName(), QString("frmZQIBDataPump"));
    QCOMPARE(form.windowTitle(), QString("ZQ IB Datapump"));
    QCOMPARE(form.size(), QSize(418, 453));

    // Labels end where the edit boxes' column begins.
    const std::pair<const char*, const char*> labels[] = {
        {"Label1", "Source Database:"}, {"Label2", "Target Database:"}, {"Label4", "Log File:"}};
    for (auto [name, text] : labels) {
        auto* label = form.findChild<QLabel*>(name);
        QVERIFY(label);
        QCOMPARE(label->text(), QString(text));
        // QRect::right() is the last pixel inside the rectangle, not the edge after it, hence the
        // + 1. Labels of different lengths must all end at 102, so this checks right alignment
        // without fixing their widths, which depend on the font.
        QCOMPARE(label->geometry().right() + 1, 102);
    }
    QCOMPARE(form.findChild<QLabel*>("Label3")->text(), QString("Select Tables to Pump:"));

    struct Box {
        const char* name;
        const char* caption;
        QRect bounds;
        bool ticked;
    };
    const Box boxes[] = {
        {"chkEmptyTarget", "Empty Target Tables", {16, 20, 137, 17}, true},
        {"chkIgnoreDuplicates", "Ignore Duplicate Keys", {16, 40, 137, 17}, false},
        {"chkResolveCircular", "Resolve Circular Dependencies", {16, 60, 177, 17}, true},
        {"chkLogDDL", "Log DDL Statements", {244, 20, 129, 17}, true},
        {"chkLogDML", "Log DML Statements", {244, 40, 129, 17}, false},
    };
    for (const Box& b : boxes) {
        // The search starts at the group box, so a check box moved out of it is not found. The
        // positions in the table are relative to that parent as well.
        auto* box = form.grpOptions->findChild<QCheckBox*>(b.name);
        QVERIFY2(box, b.name);
        QCOMPARE(box->text(), QString(b.caption));
        QCOMPARE(box->isChecked(), b.ticked);
        QCOMPARE(box->pos(), b.bounds.topLeft());
        QCOMPARE(box->height(), b.bounds.height());
        QVERIFY(box->width() >= b.bounds.width());  // wider only where the caption needs it
        QVERIFY2(box->width() >= box->sizeHint().width(), b.name);
    }

    QVERIFY(form.edtSource->text().isEmpty() && form.edtTarget->text().isEmpty() &&
            form.edtLog->text().isEmpty());
    QCOMPARE(form.lstTables->count(), 0);
    QVERIFY(form.btnOk->isDefault());
    QCOMPARE(form.prgStatus->minimum(), 0);
    QCOMPARE(form.prgStatus->maximum(), 100);
    QVERIFY(!form.SourceLoginPending && !form.TargetLoginPending && !form.LogToFile);
    // 23 is 1 + 2 + 4 + 16, the same bits optionsReachThePump_data lists for the start: dependency
    // order, triggers off, empty target and resolve circular. Ignore duplicates would add 8 and is
    // off, in step with the ticks checked above.
    QCOMPARE(form.pmpTables.Options().Bits(), std::uint8_t{23});
    QCOMPARE(form.pmpTables.CommitRecords(), 1000);
    QVERIFY(!form.dbsSource.Connected() && !form.dbsTarget.Connected());
    QVERIFY(form.dbsSource.Params.Empty() && form.dbsTarget.Params.Empty());

    // The checks above need no window on screen. Which view is showing is a matter of visibility,
    // so it is checked last, once the window is exposed.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(selectionViewShown(form));
}

void TestFrmZQIBDataPump::alignedPanelsFollowTheWindowSize() {
    ui::TfrmZQIBDataPump form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The window grows by 182 pixels in width and 47 in height. The body takes all of the height
    // (235 + 47 = 282), the top keeps its 177, and the bottom panel moves down to 412 + 47 = 459.
    // Right-aligned panels move by the width, as pnlBodyTopButtons from 231 to 413, while the list
    // grows both ways to 578 by 236.
    form.resize(600, 500);
    QCOMPARE(form.pnlTop->geometry(), QRect(0, 0, 600, 177));
    QCOMPARE(form.pnlBody->geometry(), QRect(0, 177, 600, 282));
    QCOMPARE(form.pnlBodyTopButtons->geometry(), QRect(413, 0, 185, 24));
    QCOMPARE(form.lstTables->geometry(), QRect(10, 10, 578, 236));
    QCOMPARE(form.pnlBottom->geometry(), QRect(0, 459, 600, 41));
    QCOMPARE(form.pnlButtons->geometry(), QRect(414, 1, 185, 39));
    QCOMPARE(form.btnRefresh->geometry(), QRect(16, 8, 75, 25));  // not aligned: stays put
    QCOMPARE(form.edtSource->geometry(), QRect(120, 12, 281, 21));
}

void TestFrmZQIBDataPump::tabOrderInBothViews() {
    ui::TfrmZQIBDataPump form;
    form.show();
    // An active window is needed here, not just an exposed one: QApplication::focusWidget() is
    // null while no window of the program has the keyboard focus, and walk uses its result
    // directly.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Starts at the source box and sends Tab to whatever control holds the focus at that moment,
    // noting where the focus lands. The names therefore follow the real chain, including controls
    // Qt skips because they are hidden or disabled.
    auto walk = [&](int steps) {
        QStringList names;
        form.edtSource->setFocus();
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            names << QApplication::focusWidget()->objectName();
        }
        return names;
    };
    const QStringList options = {"chkEmptyTarget", "chkIgnoreDuplicates", "chkResolveCircular",
                                 "chkLogDDL", "chkLogDML"};
    // The step count is chosen to close the circle: 2 edit boxes, 5 check boxes and 8 more stops
    // make 15, the last being edtSource, where the walk began. A control added to the chain needs
    // a further step and its name in the list.
    QCOMPARE(walk(15), QStringList({"edtTarget", "edtLog"}) + options +
                           QStringList({"lstTables", "btnSelectAll", "btnSelectNone", "btnOk",
                                        "btnCancel", "btnRefresh", "btnOptions", "edtSource"}));
    // The status view is switched on directly, without a run, so the controls are not in the state
    // a run would put them in. The list, its two buttons, Refresh and Options drop out of the
    // chain and the memo comes in: 2 + 5 + 4 = 11 steps.
    form.ShowStatus();
    QCOMPARE(walk(11), QStringList({"edtTarget", "edtLog"}) + options +
                           QStringList({"mmoStatus", "btnOk", "btnCancel", "edtSource"}));
}

void TestFrmZQIBDataPump::enterIsOkEscapeCloses() {
    auto scripted = std::make_unique<TScriptedDialogs>();
    // The reference is taken before the script is moved into the window, since the pointer is
    // empty afterwards. It stays usable as long as the window keeps the script, so it must not be
    // read after the window is gone.
    TScriptedDialogs& dialogs = *scripted;
    ui::TfrmZQIBDataPump form(std::move(scripted));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // No table is listed, so an Enter that reaches OK shows itself as a refusal box, without a
    // database or a run. Three controls of different kinds and the keypad's Enter, which is a key
    // code of its own in Qt, give the four messages expected below.
    for (QWidget* focused :
         std::initializer_list<QWidget*>{form.edtLog, form.chkLogDML, form.lstTables}) {
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Return);
    }
    QTest::keyClick(form.edtSource, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(dialogs.messages,
             std::vector<std::string>(4, "You must select at least one table to pump."));
    // On a focused button Enter presses that button.
    form.btnSelectNone->setFocus();
    QTest::keyClick(form.btnSelectNone, Qt::Key_Return);
    // Still four messages: had Enter gone to the default button as well, a fifth refusal would be
    // here.
    QCOMPARE(dialogs.messages.size(), std::size_t{4});

    QTest::keyClick(form.edtSource, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QVERIFY(dialogs.errors.empty());
}

// ---- Table list ----

void TestFrmZQIBDataPump::refreshListsUserTablesAllTicked() {
    // The extra table is created by the statement given in place of rows. Its quoted name with a
    // blank and small letters must come through unchanged and sort between CHILD and NOTHING.
    TRig rig(kSchema, {"CREATE TABLE \"Mixed Case\" (ID INTEGER)"});
    QVERIFY(rig.shown);
    QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
    auto& form = *rig.form;
    nameAndRefresh(rig);
    QVERIFY(rig.dialogs->errors.empty());
    const QStringList tables = {"CHILD", "Mixed Case", "NOTHING", "PARENT", "SKIPPED"};
    QCOMPARE(listItems(form.lstTables), tables);
    QCOMPARE(ticks(form.lstTables), QList<bool>(5, true));
    // Refresh reads the names and lets go of the database again; a run connects anew. The other
    // tests rely on this when they name a different source afterwards.
    QVERIFY(!form.dbsSource.Connected());

    toggleItem(form.lstTables, 1);
    QCOMPARE(ticks(form.lstTables), QList<bool>({true, false, true, true, true}));
    // Access keys press their button after its short press animation.
    QTest::keyClick(&form, Qt::Key_N, Qt::AltModifier);  // Select None
    QTRY_COMPARE(ticks(form.lstTables), QList<bool>(5, false));
    QTest::keyClick(&form, Qt::Key_A, Qt::AltModifier);  // Select All
    QTRY_COMPARE(ticks(form.lstTables), QList<bool>(5, true));

    // A new list starts all ticked; the unticking before it is forgotten.
    toggleItem(form.lstTables, 0);
    QTest::keyClick(&form, Qt::Key_R, Qt::AltModifier);
    QTRY_COMPARE(ticks(form.lstTables), QList<bool>(5, true));
    QCOMPARE(listItems(form.lstTables), tables);
    QCOMPARE(rig.dialogs->logins.size(), std::size_t{1});  // asked at the first Refresh only

    // A source name edited after a Refresh does not refresh the list.
    typeText(form.edtSource, rig.PathIn("elsewhere.fdb"));
    // The file just typed does not exist. Had the edit alone set off a refresh, the list could not
    // have stayed as it was.
    QCOMPARE(listItems(form.lstTables), tables);
}

void TestFrmZQIBDataPump::tableListFillsColumnsDownwards() {
    // Two-digit numbers keep the order by name equal to the order of creation. Thirty tables are
    // enough for three columns: the list is 189 pixels high, so at most 14 items of 13 pixels fit
    // under each other (182), and the third column starts at row 28 at the latest.
    std::vector<std::string> tables;
    for (int i = 10; i < 40; ++i)
        tables.push_back("CREATE TABLE T" + std::to_string(i) + " (ID INTEGER)");
    TRig rig(tables, {}, {});
    QVERIFY(rig.shown);
    nameAndRefresh(rig);
    const ui::TCheckListBox* list = rig.form->lstTables;
    QCOMPARE(list->count(), 30);
    auto cell = [&](int row) { return list->visualItemRect(list->item(row)); };
    // 13 pixels an item, as many under each other as fit, then the next of
    // three columns: the first item of each column starts at the top.
    int perColumn = 1;
    while (perColumn < list->count() && cell(perColumn).left() == cell(0).left()) ++perColumn;
    // The loop above counts the items that share the first one's left edge, so the number is
    // measured rather than fixed. The lower bound of 12 (156 of 189 pixels) leaves room for
    // frames, yet fails a list that breaks its columns too early or lays its items out in rows.
    QVERIFY2(perColumn >= 12, qPrintable(QString::number(perColumn)));
    QCOMPARE(cell(perColumn - 1).top() - cell(0).top(), (perColumn - 1) * 13);
    const int columnWidth = list->viewport()->width() / 3;
    for (int column : {1, 2}) {
        QCOMPARE(cell(column * perColumn).top(), cell(0).top());
        QCOMPARE(cell(column * perColumn).left() - cell(0).left(), column * columnWidth);
    }
}

void TestFrmZQIBDataPump::okRefusesWithoutTickedTable_data() {
    QTest::addColumn<bool>("refresh");
    QTest::addColumn<bool>("tablesInSource");
    QTest::addColumn<bool>("untickAll");
    QTest::newRow("never refreshed") << false << true << false;
    QTest::newRow("source without tables") << true << false << false;
    QTest::newRow("all unticked") << true << true << true;
}

void TestFrmZQIBDataPump::okRefusesWithoutTickedTable() {
    QFETCH(bool, refresh);
    QFETCH(bool, tablesInSource);
    QFETCH(bool, untickAll);
    // The row without tables gets an empty source, so Refresh succeeds and still leaves nothing to
    // tick. That is a different way to an empty choice than not having refreshed, where the list
    // is empty although the source has tables.
    TRig rig(tablesInSource ? kSchema : std::vector<std::string>{},
             tablesInSource ? kRows : std::vector<std::string>{}, {});
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    if (refresh) {
        nameAndRefresh(rig);
    } else {
        // Both names are typed but Refresh is not pressed: valid names alone must not be enough
        // for OK to start.
        typeText(form.edtSource, rig.source->name());
        typeText(form.edtTarget, rig.target->name());
    }
    if (untickAll) click(form.btnSelectNone);
    const QList<bool> ticksBefore = ticks(form.lstTables);
    // Refresh may already have asked for a login, so the count is taken just before OK and
    // compared for no change rather than for zero.
    const std::size_t loginsBefore = rig.dialogs->logins.size();

    click(form.btnOk);
    QCOMPARE(rig.dialogs->messages,
             std::vector<std::string>{"You must select at least one table to pump."});
    QVERIFY(rig.dialogs->errors.empty());
    QCOMPARE(rig.dialogs->logins.size(), loginsBefore);  // nothing was connected
    QVERIFY(selectionViewShown(form));
    QCOMPARE(ticks(form.lstTables), ticksBefore);
}

// ---- Runs, status lines, log file ----

void TestFrmZQIBDataPump::runShowsStatusAndAppendsToLog() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    const std::string log = rig.PathIn("pump.log");
    // Text from before the run proves appending: a log file opened for overwriting would lose this
    // line.
    writeFile(log, "earlier run\r\n");
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kSkipped);
    typeText(form.edtLog, log);
    answerSysdba(rig);  // the target, first connected by the run

    // The starting values are ones the checks below reject, so a hook that was not called fails
    // the test instead of passing on defaults.
    struct Seen {
        bool statusView = false, okDisabled = false;
        QRect memo;
        int progress = -1;
    } seen;
    // The end box is the last moment at which the status view is still up: once it is answered,
    // the window goes back to the selection and OK is enabled again. What the user sees at that
    // point has to be captured from inside the box.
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

    // The list is sorted by name, but the run goes by dependency: PARENT comes before CHILD, whose
    // rows refer to it. The trigger is switched off before the first table and on again after the
    // last, and each of those SQL entries brings an empty line with it. DML logging is off at the
    // start, so no statements for rows appear.
    const QStringList expected = {
        "   SQL dbsTarget: ALTER TRIGGER CHILD_BI INACTIVE",
        "",
        "Table NOTHING",
        "   0 records input.",
        "   0 records output.",
        "   Path: blocks",
        "Table PARENT",
        "   2 records input.",
        "   2 records output.",
        "   Path: blocks",
        "Table CHILD",
        "   3 records input.",
        "   3 records output.",
        "   Path: blocks",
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

    // A second run: the memo starts afresh, the log file grows.
    click(form.btnOk);
    // The same keys can be inserted again because Empty Target Tables is ticked at the start;
    // without it this run would meet duplicates. Equal memo lines show that the memo was cleared,
    // and the log below holds the run twice.
    QCOMPARE(memoLines(form), expected);
    QCOMPARE(readFile(log), "earlier run\r\n" + logged + logged);
    // One login for the source at Refresh and one for the target at the first OK.
    QCOMPARE(rig.dialogs->logins.size(), std::size_t{2});  // no new login for unchanged names
}

void TestFrmZQIBDataPump::sqlLinesFollowTheLogBoxes_data() {
    QTest::addColumn<bool>("logDDL");
    QTest::addColumn<bool>("logDML");
    QTest::newRow("DDL only") << true << false;
    QTest::newRow("DML only") << false << true;
    QTest::newRow("both") << true << true;
    QTest::newRow("neither") << false << false;
}

void TestFrmZQIBDataPump::sqlLinesFollowTheLogBoxes() {
    QFETCH(bool, logDDL);
    QFETCH(bool, logDML);
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    click(form.btnSelectNone);
    toggleItem(form.lstTables, kParent);
    // A click flips the box, so it is clicked only where its state differs from the wanted one.
    // DDL starts ticked and DML unticked: the row "DML only" clicks both, "DDL only" neither.
    if (form.chkLogDDL->isChecked() != logDDL) clickBox(form.chkLogDDL);
    if (form.chkLogDML->isChecked() != logDML) clickBox(form.chkLogDML);
    answerSysdba(rig);
    click(form.btnOk);
    QCOMPARE(rig.dialogs->messages, std::vector<std::string>{"Pump complete."});

    const QStringList lines = memoLines(form);
    // The trigger belongs to CHILD and is switched although only PARENT is ticked.
    const QStringList ddl = {"   SQL dbsTarget: ALTER TRIGGER CHILD_BI INACTIVE",
                             "   SQL dbsTarget: ALTER TRIGGER CHILD_BI ACTIVE"};
    // PARENT has two rows, so its INSERT is logged twice, with parameter names and not the values.
    const QStringList dml = {
        "   SQL dbsTarget: DELETE FROM PARENT", "   SQL dbsSource: SELECT * FROM PARENT",
        "   SQL dbsTarget: INSERT INTO PARENT (ID, NAME)  VALUES (:ID, :NAME)",
        "   SQL dbsTarget: INSERT INTO PARENT (ID, NAME)  VALUES (:ID, :NAME)"};
    // The trigger lines frame the DML lines, so the expected list is put together in that order:
    // six entries for both boxes, two or four for one, none for neither.
    QCOMPARE(linesStartingWith(lines, "   SQL "),
             (logDDL ? QStringList{ddl[0]} : QStringList{}) + (logDML ? dml : QStringList{}) +
                 (logDDL ? QStringList{ddl[1]} : QStringList{}));
    // Each SQL entry is followed by one empty line, and only SQL entries are.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QCOMPARE(lines[i + 1].isEmpty(), lines[i].startsWith("   SQL "));
}

void TestFrmZQIBDataPump::untickingDmlDuringRunStopsDmlLines() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    // Without NOTHING and SKIPPED the run is PARENT, then CHILD, so the first table end falls
    // exactly between the two.
    toggleItem(form.lstTables, kNothing);
    toggleItem(form.lstTables, kSkipped);
    clickBox(form.chkLogDML);
    // DDL logging is switched off so that any SQL line left in the memo is a DML line; otherwise
    // the trigger's closing entry would follow CHILD and upset the checks below.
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
    // CHILD still reports the path "rows", where runs begun without DML logging report "blocks":
    // unticking the box mid-run ends the lines but not the way this run copies. The comparison
    // reaches to the end of the memo, so it also shows that nothing follows.
    QCOMPARE(lines.mid(secondTable), QStringList({"Table CHILD", "   3 records input.",
                                                  "   3 records output.", "   Path: rows"}));
}

void TestFrmZQIBDataPump::logFileFollowsTheNameAtOkAndDuringTheRun() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kNothing);
    toggleItem(form.lstTables, kSkipped);
    // With neither kind of SQL logged, the files hold table lines alone and can be compared whole.
    clickBox(form.chkLogDDL);
    answerSysdba(rig);
    const std::string first = rig.PathIn("first.log"), second = rig.PathIn("second.log");

    // No name at OK: nothing is written, even when a name is typed during the run.
    onFirstTableBegin(form, [&] { typeText(form.edtLog, first); });
    click(form.btnOk);
    QCOMPARE(rig.dialogs->messages.size(), std::size_t{1});
    // Whether a run logs is settled when OK is pressed, from the name at that moment. The name
    // typed later stays in the box and counts from the next OK on.
    QVERIFY(!form.LogToFile);
    QVERIFY(!fs::exists(first));

    // A name at OK: a change during the run sends the following lines to the new file.
    onFirstTableEnd(form, [&] { typeText(form.edtLog, second); });
    // This run starts with first.log, left in the box by the run before, and changes to second.log
    // when PARENT ends.
    click(form.btnOk);
    QCOMPARE(rig.dialogs->messages.size(), std::size_t{2});
    // PARENT's lines, its path included, are written before the table-end event, so its block
    // stays whole in the first file. CHILD's block goes to the second from its first line.
    QCOMPARE(readFile(first), std::string("Table PARENT\r\n   2 records input.\r\n   2 records "
                                          "output.\r\n   Path: blocks\r\n"));
    QCOMPARE(readFile(second), std::string("Table CHILD\r\n   3 records input.\r\n   3 records "
                                           "output.\r\n   Path: blocks\r\n"));

    // Blanks only still count as a name.
    typeText(form.edtLog, "   ");
    click(form.btnSelectNone);
    // No table is ticked, so OK is refused and no file with a blank name is opened; the flag is
    // set all the same, since the settings are applied before the refusal.
    click(form.btnOk);
    QVERIFY(form.LogToFile);
}

void TestFrmZQIBDataPump::failedRunShowsErrorAndSelection_data() {
    QTest::addColumn<QString>("targetFile");
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<QString>("errorNames");
    QTest::addColumn<QString>("firstMemoLine");
    QTest::newRow("target missing") << "missing.fdb"
                                    << ""
                                    << "missing.fdb"
                                    << "";
    // The two rows fail at different depths. A missing target fails at connecting, before a line
    // is written. A log folder that does not exist fails when the first line goes to the file: the
    // memo already shows the trigger switched off, so the window has to put the trigger back as
    // well as report the error.
    QTest::newRow("log folder missing") << "target.fdb"
                                        << "no/such/folder/pump.log"
                                        << "pump.log"
                                        << "   SQL dbsTarget: ALTER TRIGGER CHILD_BI INACTIVE";
}

void TestFrmZQIBDataPump::failedRunShowsErrorAndSelection() {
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
    // RDB$TRIGGER_INACTIVE is 0 for an active trigger. In the log folder row this is the proof
    // that the switch made before the failure was undone.
    QCOMPARE(rig.target->scalar("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE "
                                "RDB$TRIGGER_NAME = 'CHILD_BI'"),
             std::string("0"));
}

void TestFrmZQIBDataPump::optionsReachThePump_data() {
    QTest::addColumn<bool>("flipEmptyTarget");
    QTest::addColumn<bool>("flipIgnoreDuplicates");
    QTest::addColumn<bool>("flipResolveCircular");
    QTest::addColumn<int>("options");
    // Dependency order (1) and triggers off (2) stay on whatever is ticked.
    QTest::newRow("as at start") << false << false << false << (1 | 2 | 4 | 16);
    QTest::newRow("empty target unticked") << true << false << false << (1 | 2 | 16);
    QTest::newRow("ignore duplicates ticked") << false << true << false << (1 | 2 | 4 | 8 | 16);
    QTest::newRow("resolve circular unticked") << false << false << true << (1 | 2 | 4);
    // Worked from the 23 at the start: empty target goes (minus 4), ignore duplicates comes (plus
    // 8) and resolve circular goes (minus 16), which leaves 11, or 1 + 2 + 8.
    QTest::newRow("all three flipped") << true << true << true << (1 | 2 | 8);
}

void TestFrmZQIBDataPump::optionsReachThePump() {
    QFETCH(bool, flipEmptyTarget);
    QFETCH(bool, flipIgnoreDuplicates);
    QFETCH(bool, flipResolveCircular);
    QFETCH(int, options);
    // No database is needed: OK hands the boxes to the pump before it looks for ticked tables, so
    // the refusal comes after the options are set.
    auto scripted = std::make_unique<TScriptedDialogs>();
    ui::TfrmZQIBDataPump form(std::move(scripted));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (flipEmptyTarget) clickBox(form.chkEmptyTarget);
    if (flipIgnoreDuplicates) clickBox(form.chkIgnoreDuplicates);
    if (flipResolveCircular) clickBox(form.chkResolveCircular);
    QCOMPARE(form.pmpTables.Options().Bits(), std::uint8_t{23});  // not before OK or Refresh
    click(form.btnOk);  // refused: no table, but settings applied
    QCOMPARE(int(form.pmpTables.Options().Bits()), options);
    click(form.btnOk);  // the same again: applying twice changes nothing
    QCOMPARE(int(form.pmpTables.Options().Bits()), options);
}

void TestFrmZQIBDataPump::duplicateKeysWithAndWithoutIgnore_data() {
    QTest::addColumn<bool>("ignoreDuplicates");
    QTest::newRow("reported") << false;
    QTest::newRow("ignored") << true;
}

void TestFrmZQIBDataPump::duplicateKeysWithAndWithoutIgnore() {
    QFETCH(bool, ignoreDuplicates);
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    // This row has the same key as the first of the source's two PARENT rows, and a different
    // name, so it can be told afterwards which of the two stayed.
    rig.target->exec("INSERT INTO PARENT VALUES (1, 'kept')");
    nameAndRefresh(rig);
    click(form.btnSelectNone);
    toggleItem(form.lstTables, kParent);
    // Unticks the box. Emptying the table first would remove the row just inserted, and there
    // would be no duplicate to meet.
    clickBox(form.chkEmptyTarget);
    if (ignoreDuplicates) clickBox(form.chkIgnoreDuplicates);
    const std::string log = rig.PathIn("pump.log");
    typeText(form.edtLog, log);
    answerSysdba(rig);
    click(form.btnOk);

    // The error did not end the run, but a row was left out: no "Pump complete.".
    const std::string summary =
        std::string("Summary: 1 tables copied, 0 skipped; 2 rows in, 1 out; ") +
        (ignoreDuplicates ? "0" : "1") + " errors ignored; ";
    QCOMPARE(rig.dialogs->messages.size(), std::size_t{1});
    const std::string& box = rig.dialogs->messages[0];
    QVERIFY2(box.starts_with("Pump finished, but not everything was copied.\n" + summary),
             box.c_str());
    QVERIFY(rig.dialogs->errors.empty());
    const QStringList lines = memoLines(form);
    QVERIFY2(lines.last().startsWith(QString::fromStdString(summary)), qPrintable(lines.last()));
    // The box is a heading, a line feed and the summary; the memo's last line must equal all that
    // follows the first line feed. The start of the summary is compared separately above because
    // its remainder is not fixed here.
    QCOMPARE(lines.last().toStdString(), box.substr(box.find('\n') + 1));
    // Every line of the log file ends with CR LF, the lines of the engine's message too.
    const std::string logged = readFile(log);
    QVERIFY(logged.ends_with(box.substr(box.find('\n') + 1) + "\r\n"));
    // Goes from line feed to line feed and looks at the character before each. A line feed inside
    // the engine's message that was passed on unchanged would be caught here.
    for (std::size_t at = logged.find('\n'); at != std::string::npos;
         at = logged.find('\n', at + 1))
        QVERIFY2(at > 0 && logged[at - 1] == '\r', logged.c_str());

    const QStringList errors = linesStartingWith(lines, "   ERROR: ");
    if (ignoreDuplicates) {
        QVERIFY(errors.isEmpty());
    } else {
        // The engine's message spans lines; the pump adds the record's place at its end.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith("   ERROR: violation of PRIMARY or UNIQUE KEY"),
                 qPrintable(errors[0]));
        // The memo splits the engine's message into several lines, of which only the first carries
        // the ERROR prefix. The end of the message is therefore looked for in the whole text,
        // along with the line that must follow it.
        QVERIFY(form.mmoStatus->toPlainText().contains(
            "(Record 1 of 2, IBErrorCode 335544665)\n   2 records input."));
    }
    QVERIFY(lines.contains("   2 records input."));
    QVERIFY(lines.contains("   1 records output."));
    // Two rows in, one out: row 1 keeps the target's own name and row 2 is copied after the error.
    // This holds in both cases; ignoring duplicates changes the report, not the data.
    QCOMPARE(rig.target->rows("SELECT ID, NAME FROM PARENT ORDER BY ID"),
             (std::vector<std::string>{"1|kept", "2|two"}));
}

void TestFrmZQIBDataPump::noSecondRunInsideARun() {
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
        // Four ways into a second command while the run is under way: a click on the disabled
        // button, Enter from an edit box that stays usable, and two direct calls. The direct calls
        // pass by the disabled buttons, so the handlers themselves must refuse.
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
    // NOTHING, PARENT and CHILD, once each. A nested run would show up as further table lines, or
    // as a second end message above.
    QCOMPARE(linesStartingWith(memoLines(form), "Table ").size(), 3);
    QCOMPARE(rig.target->count("CHILD"), 3LL);
}

void TestFrmZQIBDataPump::closeDuringRunAsksAndStopsOnYes_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("yes: stop and close") << true;
    QTest::newRow("no: the run goes on") << false;
}

void TestFrmZQIBDataPump::closeDuringRunAsksAndStopsOnYes() {
    QFETCH(bool, stop);
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    nameAndRefresh(rig);
    toggleItem(form.lstTables, kSkipped);
    answerSysdba(rig);
    rig.dialogs->confirmAnswer = stop;
    bool visibleAfterClose = false;
    onFirstTableBegin(form, [&] {
        // Closing is asked for from inside a table event, with the run still on the call stack.
        // The window may not go away there, whatever the answer; on Yes it closes when the run has
        // unwound.
        form.close();
        visibleAfterClose = form.isVisible();
    });
    click(form.btnOk);
    QVERIFY(visibleAfterClose);  // the window waits for the run
    QCOMPARE(rig.dialogs->questions,
             std::vector<std::string>{"Stop the run? The target's schema is put back and the "
                                      "work since the last commit is undone."});
    QVERIFY(rig.dialogs->errors.empty());
    // After Yes the window is already hidden when the click on OK returns; after No it is still
    // open and the run has finished as usual.
    QCOMPARE(form.isVisible(), !stop);
    if (!stop) {
        QCOMPARE(rig.dialogs->messages, std::vector<std::string>{"Pump complete."});
        QCOMPARE(rig.target->count("CHILD"), 3LL);
        return;
    }
    QVERIFY(rig.dialogs->messages.empty());  // nobody is left to read a box
    QCOMPARE(memoLines(form).last(),
             QString("   ERROR: The run was stopped; work since the last commit was undone"));
    // Both tables are empty: the rows copied since the last commit were undone, and CHILD was not
    // reached. The trigger check that follows shows the target's schema put back too.
    QCOMPARE(rig.target->count("PARENT") + rig.target->count("CHILD"), 0LL);
    QCOMPARE(rig.target->scalar("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE "
                                "RDB$TRIGGER_NAME = 'CHILD_BI'"),
             std::string("0"));
}

void TestFrmZQIBDataPump::failedStartLeavesNoDatabaseConnected_data() {
    QTest::addColumn<bool>("cancelTargetLogin");  // else the target cannot be opened
    QTest::addColumn<bool>("refreshAfter");       // else OK again
    QTest::newRow("target login cancelled, then OK") << true << false;
    QTest::newRow("target missing, then OK") << false << false;
    QTest::newRow("target missing, then Refresh") << false << true;
}

// The source is connected first; a run that fails after that must not leave
// it open for the next command, which would then read the old database.
void TestFrmZQIBDataPump::failedStartLeavesNoDatabaseConnected() {
    QFETCH(bool, cancelTargetLogin);
    QFETCH(bool, refreshAfter);
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    // The second source can be told from the first by its data: a PARENT row with key 7 and a
    // table of its own. Should the next command still read the old database, the rows or the list
    // would give it away.
    zqtest::TestDatabase other(rig.dir, "other.fdb", kSchema);
    other.exec(std::vector<std::string>{"INSERT INTO PARENT VALUES (7, 'other')",
                                        "CREATE TABLE ONLY_OTHER (ID INTEGER)"});
    nameAndRefresh(rig);
    click(form.btnSelectNone);
    toggleItem(form.lstTables, kParent);
    if (cancelTargetLogin) {
        rig.dialogs->answers.push_back({false, "", ""});
    } else {
        typeText(form.edtTarget, rig.PathIn("missing.fdb"));
        answerSysdba(rig);
    }
    click(form.btnOk);
    QVERIFY(rig.dialogs->messages.empty());
    // Cancelling a login is the user's choice and shows no error box; a target that cannot be
    // opened shows one.
    QCOMPARE(rig.dialogs->errors.size(), std::size_t(cancelTargetLogin ? 0 : 1));
    QVERIFY(!form.dbsSource.Connected() && !form.dbsTarget.Connected());

    typeText(form.edtSource, other.name());
    typeText(form.edtTarget, rig.target->name());
    // Typing the names again makes both logins due, so two answers are queued. Refresh opens only
    // the source and leaves the second unused.
    answerSysdba(rig, 2);
    const std::size_t loginsBefore = rig.dialogs->logins.size();
    if (refreshAfter) {
        click(form.btnRefresh);
        QCOMPARE(listItems(form.lstTables),
                 QStringList({"CHILD", "NOTHING", "ONLY_OTHER", "PARENT", "SKIPPED"}));
    } else {
        // The list still comes from the first source, with PARENT ticked. The run goes by the
        // names in the boxes, so it has to copy PARENT from the other database.
        click(form.btnOk);
        QCOMPARE(rig.dialogs->messages, std::vector<std::string>{"Pump complete."});
        QCOMPARE(rig.target->rows("SELECT ID, NAME FROM PARENT"),
                 std::vector<std::string>{"7|other"});
    }
    QVERIFY(rig.dialogs->logins.size() > loginsBefore);
    // The first login after the failure must be for the new source. A connection kept open from
    // the failed run would have needed none.
    QCOMPARE(rig.dialogs->logins[loginsBefore].databaseName, other.name());
    QVERIFY(!form.dbsSource.Connected() && !form.dbsTarget.Connected());
}

void TestFrmZQIBDataPump::stopSignalClosesTheIdleWindow_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// Once a database has been opened, the engine's own handlers are in the way.
void TestFrmZQIBDataPump::stopSignalClosesTheIdleWindow() {
    QFETCH(int, signal);
    TRig rig;
    QVERIFY(rig.shown);
    nameAndRefresh(rig);
    // Four listed tables prove that the database really was opened, so the engine has had its
    // chance to install its handlers before the signal is raised.
    QCOMPARE(rig.form->lstTables->count(), 4);
    QCOMPARE(::raise(signal), 0);
    // Raising the signal does not close the window on the spot: that happens once the event loop
    // runs again, so the check is repeated until it holds or time runs out.
    QTRY_VERIFY(!rig.form->isVisible());
    QVERIFY(rig.dialogs->errors.empty());
}

void TestFrmZQIBDataPump::stopSignalStopsTheRunAndPutsTheTargetBack() {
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
    // The order matters: the trigger is switched on again first and the error is reported last, so
    // by the time the message is read the target is back in shape.
    QCOMPARE(lines.mid(lines.size() - 3),
             QStringList({"   SQL dbsTarget: ALTER TRIGGER CHILD_BI ACTIVE", "",
                          "   ERROR: interrupted by Terminated; work since the last commit was "
                          "undone"}));
    QVERIFY(readFile(log).ends_with(lines.last().toStdString() + "\r\n"));
    QCOMPARE(rig.target->count("PARENT"), 0LL);
    QCOMPARE(rig.target->scalar("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE "
                                "RDB$TRIGGER_NAME = 'CHILD_BI'"),
             std::string("0"));
    QVERIFY(!form.dbsSource.Connected() && !form.dbsTarget.Connected());
    // The run has ended and both databases are closed when the click returns; the window itself
    // may close a little later from the event loop, so this waits.
    QTRY_VERIFY(!form.isVisible());
}

void TestFrmZQIBDataPump::windowProgramEndsOnStopSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("duringRun");
    QTest::newRow("SIGTERM idle") << SIGTERM << false;
    QTest::newRow("SIGINT idle") << SIGINT << false;
    QTest::newRow("SIGHUP idle") << SIGHUP << false;
    QTest::newRow("SIGTERM during a run") << SIGTERM << true;
}

// The window in its own process, where the engine's handlers meet ours in
// the order a real start gives them: the window first, then the engine.
void TestFrmZQIBDataPump::windowProgramEndsOnStopSignal() {
    QFETCH(int, signal);
    QFETCH(bool, duringRun);
    zqtest::DatabasePair pair;
    pair.Make(kSchema, kRows, kTargetTrigger);

    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program run without a display, whatever platform the test
    // itself uses.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    window.setProcessEnvironment(environment);
    window.start(ZQ_WINDOW_PROCESS,
                 {QString::fromStdString(pair.source->name()),
                  QString::fromStdString(pair.target->name()), duringRun ? "run" : "refresh"});
    QVERIFY(window.waitForStarted());
    // The program says on its standard output when it has reached the wanted state. The signal
    // must wait for that word: sent earlier, it could arrive before the handlers are in place, or
    // before the run has begun.
    const QByteArray awaited = duringRun ? "running\n" : "ready\n";
    QByteArray said;
    while (!(said += window.readAllStandardOutput()).contains(awaited))
        QVERIFY2(window.waitForReadyRead(30000), window.readAllStandardError().constData());
    ::kill(static_cast<pid_t>(window.processId()), signal);
    // A program that ignores the signal is ended by force before the check fails, so that it is
    // not left running behind the test.
    const bool ended = window.waitForFinished(30000);
    if (!ended) window.kill();
    QVERIFY2(ended, "the window stayed open");
    // A process that dies from the signal counts as a crash in QProcess. A normal exit with code 0
    // means that the program took the signal and shut itself down.
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 0);
    if (duringRun) {
        QCOMPARE(pair.target->count("PARENT") + pair.target->count("CHILD"), 0LL);
        QCOMPARE(pair.target->scalar("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE "
                                     "RDB$TRIGGER_NAME = 'CHILD_BI'"),
                 std::string("0"));
    }
}

// ---- Login ----

void TestFrmZQIBDataPump::loginAskedOncePerEditedName() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    auto& logins = rig.dialogs->logins;
    typeText(form.edtSource, rig.source->name());
    // Editing a name makes a login due for that database alone.
    QVERIFY(form.SourceLoginPending && !form.TargetLoginPending);

    rig.dialogs->answers.push_back({true, kSysdba, "first"});
    click(form.btnRefresh);
    QCOMPARE(logins.size(), std::size_t{1});
    QCOMPARE(logins[0].databaseName, rig.source->name());
    // An embedded database does not check the password, so any text will do, and a different one
    // for each login shows whose answer was stored.
    QCOMPARE(form.dbsSource.Params, ib::TStringList({"user_name=SYSDBA", "password=first"}));
    QVERIFY(!form.SourceLoginPending);
    click(form.btnRefresh);
    QCOMPARE(logins.size(), std::size_t{1});

    // Typing and deleting a character is an edit.
    QTest::keyClick(form.edtSource, Qt::Key_X);
    QTest::keyClick(form.edtSource, Qt::Key_Backspace);
    QVERIFY(form.SourceLoginPending);
    rig.dialogs->answers.push_back({true, "", ""});
    click(form.btnRefresh);
    QCOMPARE(logins.size(), std::size_t{2});
    // Empty answers are stored as empty entries. They replace the earlier ones, so the password
    // "first" is not used again.
    QCOMPARE(form.dbsSource.Params, ib::TStringList({"user_name=", "password="}));

    // Editing only the target asks nothing at Refresh, and once at OK.
    typeText(form.edtTarget, rig.target->name());
    click(form.btnRefresh);
    QCOMPARE(logins.size(), std::size_t{2});
    answerSysdba(rig);
    click(form.btnSelectNone);
    toggleItem(form.lstTables, kParent);
    click(form.btnOk);
    QCOMPARE(rig.dialogs->messages, std::vector<std::string>{"Pump complete."});
    QCOMPARE(logins.size(), std::size_t{3});
    QCOMPARE(logins[2].databaseName, rig.target->name());
    click(form.btnOk);
    QCOMPARE(logins.size(), std::size_t{3});

    // Both edited: the source is asked first, each once.
    typeText(form.edtSource, rig.source->name());
    typeText(form.edtTarget, rig.target->name());
    answerSysdba(rig, 2);
    click(form.btnOk);
    // Three logins so far, plus one for each edited name. The names are the same as before, but
    // typing them again counts as an edit.
    QCOMPARE(logins.size(), std::size_t{5});
    QCOMPARE(logins[3].databaseName, rig.source->name());
    QCOMPARE(logins[4].databaseName, rig.target->name());
    // The login box opens without a user name, even for a database that already had a login
    // accepted.
    for (const auto& login : logins) QCOMPARE(login.userNameShown, std::string());
    QVERIFY(rig.dialogs->errors.empty());
}

void TestFrmZQIBDataPump::cancelledLoginChangesNothing() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    rig.dialogs->answers.push_back({true, kSysdba, "kept"});
    typeText(form.edtSource, rig.source->name());
    click(form.btnRefresh);
    toggleItem(form.lstTables, kSkipped);
    const QList<bool> ticksBefore = ticks(form.lstTables);

    // At Refresh: the list and the parameters stay, the login stays pending.
    QTest::keyClick(form.edtSource, Qt::Key_End);
    QTest::keyClick(form.edtSource, Qt::Key_Space);
    QTest::keyClick(form.edtSource, Qt::Key_Backspace);
    rig.dialogs->answers.push_back({false, "", ""});
    click(form.btnRefresh);
    QCOMPARE(rig.dialogs->logins.size(), std::size_t{2});
    QCOMPARE(form.lstTables->count(), 4);
    QCOMPARE(ticks(form.lstTables), ticksBefore);
    QCOMPARE(form.dbsSource.Params, ib::TStringList({"user_name=SYSDBA", "password=kept"}));
    QVERIFY(form.SourceLoginPending);

    // At the start of a run: back to the selection, nothing copied.
    typeText(form.edtTarget, rig.target->name());
    // The login cancelled at Refresh is still due, so OK asks for the source before the target.
    // The answers have to be queued in that order.
    rig.dialogs->answers.push_back({true, kSysdba, ""});  // the source, asked again
    rig.dialogs->answers.push_back({false, "", ""});      // the target
    click(form.btnOk);
    QCOMPARE(rig.dialogs->logins.size(), std::size_t{4});
    QVERIFY(rig.dialogs->errors.empty());
    QVERIFY(rig.dialogs->messages.empty());
    QVERIFY(selectionViewShown(form));
    // The source's login was accepted and is settled; the cancelled one for the target stays due,
    // and its parameters stay empty.
    QVERIFY(form.TargetLoginPending && !form.SourceLoginPending);
    QVERIFY(form.dbsTarget.Params.Empty());
    QCOMPARE(rig.target->count("PARENT"), 0LL);
}

void TestFrmZQIBDataPump::failedConnectKeepsLoginPending() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    typeText(form.edtSource, rig.PathIn("absent.fdb"));
    rig.dialogs->answers.push_back({true, kSysdba, "rejected"});
    click(form.btnRefresh);
    QCOMPARE(rig.dialogs->errors.size(), std::size_t{1});
    QVERIFY2(QString::fromStdString(rig.dialogs->errors[0]).contains("absent.fdb"),
             rig.dialogs->errors[0].c_str());
    // The answer is stored before connecting, but the login counts as settled only when the
    // connection succeeds. The next attempt therefore asks again instead of repeating a rejected
    // password.
    QVERIFY(form.SourceLoginPending);
    QCOMPARE(form.dbsSource.Params, ib::TStringList({"user_name=SYSDBA", "password=rejected"}));
    QCOMPARE(form.lstTables->count(), 0);

    rig.dialogs->answers.push_back({true, kSysdba, ""});
    click(form.btnRefresh);  // the same name, asked again
    QCOMPARE(rig.dialogs->logins.size(), std::size_t{2});
    QCOMPARE(rig.dialogs->errors.size(), std::size_t{2});

    // A box never edited has no name: no dialog, the access layer refuses.
    auto scripted = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs& fresh = *scripted;
    ui::TfrmZQIBDataPump untouched(std::move(scripted));
    untouched.show();
    click(untouched.btnRefresh);
    // The login is tied to an edit, and this box was not edited, so the missing name is reported
    // without a login box in between.
    QVERIFY(fresh.logins.empty());
    QCOMPARE(fresh.errors, std::vector<std::string>{"Database name is missing"});
}

void TestFrmZQIBDataPump::serverRunUsesOneLoginPerDatabase() {
    if (!zqtest::ServerConfigured()) QSKIP("needs the local server (ZQ_TEST_SERVER=1)");
    // A two-table cycle and a trigger in the target: the run drops and
    // re-creates the keys and switches the trigger on private connections.
    const std::vector<std::string> schema = {
        "CREATE TABLE PARENT (ID INTEGER NOT NULL PRIMARY KEY, FAVOURITE INTEGER)",
        "CREATE TABLE CHILD (ID INTEGER NOT NULL PRIMARY KEY, PARENT_ID INTEGER NOT NULL)",
        "ALTER TABLE CHILD ADD CONSTRAINT FK_CHILD_PARENT FOREIGN KEY (PARENT_ID) REFERENCES "
        "PARENT (ID)",
        "ALTER TABLE PARENT ADD CONSTRAINT FK_PARENT_FAVOURITE FOREIGN KEY (FAVOURITE) REFERENCES "
        "CHILD (ID)",
    };
    // With keys in both directions neither table can be filled completely first: PARENT goes in
    // with an empty FAVOURITE, which is set once the CHILD row exists.
    const std::vector<std::string> rows = {
        "INSERT INTO PARENT VALUES (1, NULL)",
        "INSERT INTO CHILD VALUES (10, 1)",
        "UPDATE PARENT SET FAVOURITE = 10",
    };
    // The trigger turns the key's sign round, so a row inserted with the trigger active would
    // arrive as -10. The check for "10|1" below shows that it was off during the copy.
    TRig rig(schema, rows,
             {"CREATE TRIGGER CHILD_BI FOR CHILD BEFORE INSERT AS BEGIN NEW.ID = -NEW.ID; END"},
             zqtest::Access::Server);
    QVERIFY(rig.shown);
    // The source is read with a user of its own and the target written as SYSDBA, so the two
    // databases need different logins and the private connections have to use the right one.
    zqtest::ServerUser reader(*rig.source, {"PARENT", "CHILD"});
    const std::string sysdbaPassword = zqtest::SysdbaPassword();
    const std::string wrongPassword = "wrong" + reader.password();
    auto& form = *rig.form;
    auto& dialogs = *rig.dialogs;
    const std::string log = rig.PathIn("server.log");

    typeText(form.edtSource, rig.source->name());
    typeText(form.edtTarget, rig.target->name());
    typeText(form.edtLog, log);
    dialogs.answers.push_back({true, reader.name(), reader.password()});
    click(form.btnRefresh);
    QCOMPARE(listItems(form.lstTables), QStringList({"CHILD", "PARENT"}));

    // A wrong target password: the server's error, and the login stays pending.
    dialogs.answers.push_back({true, kSysdba, wrongPassword});
    click(form.btnOk);
    QCOMPARE(dialogs.errors.size(), std::size_t{1});
    QVERIFY2(QString::fromStdString(dialogs.errors[0]).contains("user name and password"),
             dialogs.errors[0].c_str());
    QVERIFY(form.TargetLoginPending && !form.SourceLoginPending);

    dialogs.answers.push_back({true, kSysdba, sysdbaPassword});
    click(form.btnOk);
    // Still the one error from the wrong password: the second attempt added none.
    QCOMPARE(dialogs.errors.size(), std::size_t{1});
    QCOMPARE(dialogs.messages, std::vector<std::string>{"Pump complete."});
    QCOMPARE(dialogs.logins.size(),
             std::size_t{3});  // source once, target twice; the schema connections never
    QCOMPARE(dialogs.logins[0].databaseName, rig.source->name());
    QCOMPARE(dialogs.logins[1].databaseName, rig.target->name());
    QCOMPARE(dialogs.logins[2].databaseName, rig.target->name());
    QCOMPARE(rig.target->rows("SELECT ID, FAVOURITE FROM PARENT"),
             std::vector<std::string>{"1|10"});
    QCOMPARE(rig.target->rows("SELECT ID, PARENT_ID FROM CHILD"), std::vector<std::string>{"10|1"});
    // Both foreign keys exist again after the run, the one that was dropped to break the cycle
    // included.
    QCOMPARE(rig.target->scalar(
                 "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE = "
                 "'FOREIGN KEY'"),
             std::string("2"));

    const QString memo = form.mmoStatus->toPlainText();
    QVERIFY(memo.contains("   SQL dbsTarget: ALTER TRIGGER CHILD_BI INACTIVE"));
    QVERIFY(memo.contains("DROP CONSTRAINT FK_PARENT_FAVOURITE"));
    QVERIFY(memo.contains("ADD CONSTRAINT FK_PARENT_FAVOURITE"));
    // The passwords went nowhere but into the connections.
    const std::string logged = readFile(log);
    // An empty log would pass the search for passwords without proving anything.
    QVERIFY(!logged.empty());
    for (const std::string& password : {reader.password(), wrongPassword, sysdbaPassword}) {
        QVERIFY(!memo.contains(QString::fromStdString(password)));
        QVERIFY(logged.find(password) == std::string::npos);
        for (const auto& error : dialogs.errors) QVERIFY(error.find(password) == std::string::npos);
    }
}

// ---- The sample databases of the README ----

namespace {
// Counts through a connection and transaction of its own, so it sees what the run has committed.
// The table's name goes into the SQL unquoted, which suits the plain upper-case names of the
// sample; a name with blanks or small letters would need quotes.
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
}  // namespace

void TestFrmZQIBDataPump::sampleDatabasesPumpCompletely() {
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
    // The first answer serves the source at Refresh, the second the target at OK.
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
    // Exactly one key of DEPARTMENT is dropped: enough to break the cycle it is part of, and no
    // more.
    QVERIFY(linesStartingWith(lines, "   SQL dbsTarget: ALTER TABLE DEPARTMENT DROP CONSTRAINT")
                .size() == 1);
    for (const QString& table : tables) {
        const long long rows = countRows(source, table.toStdString());
        // Equal counts would also hold for two empty tables, so the source must have rows first.
        QVERIFY(rows > 0);
        QCOMPARE(countRows(target, table.toStdString()), rows);  // the audit trigger added nothing
    }
}

// Supplies main with a QApplication and runs the slots. The .moc file is included below because
// the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestFrmZQIBDataPump)
#include "tst_frmZQIBDataPump.moc"
