// The window before any run: its controls, sizes and texts, its keys, the
// table list that Refresh fills, and what OK refuses or applies without a
// table to pump.

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ScriptedDialogs.h"
#include "WindowRig.h"

using namespace uitest;

// Each test function builds its own form, directly or through TRig, so no test sees the ticks,
// texts or options another one left. Tests that press buttons which may open a dialog hand the
// form a TScriptedDialogs, which records messages, logins and file requests and supplies scripted
// answers. Input goes through simulated clicks and keys, and the results are read back from the
// widgets, the pump's option bits and the recorded dialogs. Key and focus tests first wait for the
// shown window, since focus exists only in an active window.
class TestWindowSelection : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs the slot ending in _data once to fill a table, then the slot of the same name
    // without the suffix once for each row. The pairing rests on the names alone, so both must be
    // renamed together.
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
    void optionsReachThePump_data();
    void optionsReachThePump();
    void choicesAreKeptBetweenStarts();
    void eachPathCanBePickedInAFileDialog();
};

// ---- Layout and keys ----

void TestWindowSelection::layoutAtStart_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("bounds");  // inside the parent
    // The row name doubles as the object name of the control to look up, so a misspelt name fails
    // the lookup and not just the label in the test log. An empty caption means nothing is
    // expected for panels and edit boxes, whose captions are not compared.
    auto row = [](const char* name, const char* caption, QRect bounds) {
        QTest::newRow(name) << QString(caption) << bounds;
    };
    // The three stacked panels fill the window exactly: 177 + 235 + 41 = 453, the form height.
    // Changing one height means changing the top of every panel below it.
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

void TestWindowSelection::layoutAtStart() {
    QFETCH(QString, caption);
    QFETCH(QRect, bounds);
    // The form is never shown here, so these are the bounds set up by construction, before any
    // show or resize event.
    ui::TfrmZQIBDataPump form;
    // findChild searches the whole tree below the form, so a row needs no parent name. The
    // geometry it yields is still relative to the direct parent, which is why controls in
    // different panels may have equal bounds.
    auto* control = form.findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY(control);
    QCOMPARE(control->geometry(), bounds);
    if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), caption);
    if (auto* group = qobject_cast<QGroupBox*>(control)) QCOMPARE(group->title(), caption);
}

void TestWindowSelection::optionsAtStart() {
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
        // QRect::right() is left + width - 1, so adding 1 gives the first pixel after the label.
        // All three labels must end there, whatever their text width.
        QCOMPARE(label->geometry().right() + 1, 102);
    }
    QCOMPARE(form.findChild<QLabel*>("Label3")->text(), QString("Select Tables to Pump:"));

    // Expected state of one option box. Position and height must match exactly, but the width is
    // only a lower limit because the caption's width depends on the font.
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
        // The search starts at grpOptions, so a box moved out of the group fails here even if it
        // still exists on the form.
        auto* box = form.grpOptions->findChild<QCheckBox*>(b.name);
        QVERIFY2(box, b.name);
        QCOMPARE(box->text(), QString(b.caption));
        QCOMPARE(box->isChecked(), b.ticked);
        QCOMPARE(box->pos(), b.bounds.topLeft());
        QCOMPARE(box->height(), b.bounds.height());
        QVERIFY(box->width() >= b.bounds.width());  // wider only where the caption needs it
        // The box must also be wide enough for its own caption, so a larger font cannot cut the
        // text off.
        QVERIFY2(box->width() >= box->sizeHint().width(), b.name);
    }

    QVERIFY(form.edtSource->text().isEmpty() && form.edtTarget->text().isEmpty() &&
            form.edtLog->text().isEmpty());
    QCOMPARE(form.lstTables->count(), 0);
    QVERIFY(form.btnOk->isDefault());
    QCOMPARE(form.prgStatus->minimum(), 0);
    QCOMPARE(form.prgStatus->maximum(), 100);
    QVERIFY(!form.SourceLoginPending && !form.TargetLoginPending && !form.LogToFile);
    // 23 is 1 + 2 + 4 + 16. The 256 that OK adds later is not set yet, as optionsReachThePump
    // shows.
    QCOMPARE(form.pmpTables.Options().Bits(), pump::TKOVIBDataPumpOptions::TBits{23});
    QCOMPARE(form.pmpTables.CommitRecords(), 1000);
    QVERIFY(!form.dbsSource.Connected() && !form.dbsTarget.Connected());
    QVERIFY(form.dbsSource.Params.Empty() && form.dbsTarget.Params.Empty());

    // Everything above holds for a form that was never shown; only the check of which view is
    // visible needs it on screen.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(selectionViewShown(form));
}

// Grows the window by 182 by 47 pixels and checks who takes up the difference. Top and bottom
// panels keep their heights, the body absorbs the rest, and the right-hand button panels move with
// the edge.
void TestWindowSelection::alignedPanelsFollowTheWindowSize() {
    ui::TfrmZQIBDataPump form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(600, 500);
    QCOMPARE(form.pnlTop->geometry(), QRect(0, 0, 600, 177));
    // The body gets what the other two leave: 500 - 177 - 41 = 282.
    QCOMPARE(form.pnlBody->geometry(), QRect(0, 177, 600, 282));
    // Keeps its width of 185 and its distance to the right edge: 600 - 2 - 185 = 413, as 418 - 2 -
    // 185 = 231 at the start.
    QCOMPARE(form.pnlBodyTopButtons->geometry(), QRect(413, 0, 185, 24));
    // The list keeps its margins: 22 pixels less than the window's width (418 - 396) and 46 less
    // than the body's height (235 - 189), so 578 by 236.
    QCOMPARE(form.lstTables->geometry(), QRect(10, 10, 578, 236));
    QCOMPARE(form.pnlBottom->geometry(), QRect(0, 459, 600, 41));
    QCOMPARE(form.pnlButtons->geometry(), QRect(414, 1, 185, 39));
    QCOMPARE(form.btnRefresh->geometry(), QRect(16, 8, 75, 25));  // not aligned: stays put
    QCOMPARE(form.edtSource->geometry(), QRect(120, 12, 281, 21));
}

void TestWindowSelection::tabOrderInBothViews() {
    ui::TfrmZQIBDataPump form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Returns the names of the controls reached by pressing Tab, starting after edtSource. Each
    // key goes to whatever has the focus at that moment, so the walk follows the real focus chain.
    // It needs an active window, because focusWidget() is null without one.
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
    // 2 + 5 + 8 = 15 steps, one full round. Ending on edtSource proves that the chain closes and
    // that no further control takes part in it.
    QCOMPARE(walk(15), QStringList({"edtTarget", "edtLog"}) + options +
                           QStringList({"lstTables", "btnSelectAll", "btnSelectNone", "btnOk",
                                        "btnCancel", "btnRefresh", "btnOptions", "edtSource"}));
    // In the status view the list, its two buttons, Refresh and Options drop out and mmoStatus
    // takes the list's place, so a round is 2 + 5 + 4 = 11 steps.
    form.ShowStatus();
    QCOMPARE(walk(11), QStringList({"edtTarget", "edtLog"}) + options +
                           QStringList({"mmoStatus", "btnOk", "btnCancel", "edtSource"}));
}

void TestWindowSelection::enterIsOkEscapeCloses() {
    auto scripted = std::make_unique<TScriptedDialogs>();
    // Taken before the move, because scripted is null afterwards. The form then owns the dialogs,
    // so this reference must not be used after the form is gone.
    TScriptedDialogs& dialogs = *scripted;
    ui::TfrmZQIBDataPump form(std::move(scripted));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // One control of each kind that could swallow Return for itself: an edit box, a check box and
    // the list. Each has to pass the key on to the default button.
    for (QWidget* focused :
         std::initializer_list<QWidget*>{form.edtLog, form.chkLogDML, form.lstTables}) {
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Return);
    }
    // The keypad's Enter is a different key code from Return and is checked separately. With the
    // three above it makes the four messages expected next.
    QTest::keyClick(form.edtSource, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(dialogs.messages,
             std::vector<std::string>(4, "You must select at least one table to pump."));
    // On a focused button Enter presses that button.
    form.btnSelectNone->setFocus();
    QTest::keyClick(form.btnSelectNone, Qt::Key_Return);
    // Still four: the key pressed Select None and did not reach OK as well.
    QCOMPARE(dialogs.messages.size(), std::size_t{4});

    QTest::keyClick(form.edtSource, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QVERIFY(dialogs.errors.empty());
}

// ---- Table list, and OK without a table ----

void TestWindowSelection::refreshListsUserTablesAllTicked() {
    // The quoted name with a space and lower-case letters checks that such a table is listed as it
    // was created, next to the ordinary upper-case ones.
    TRig rig(kSchema, {"CREATE TABLE \"Mixed Case\" (ID INTEGER)"});
    QVERIFY(rig.shown);
    QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
    auto& form = *rig.form;
    nameAndRefresh(rig);
    QVERIFY(rig.dialogs->errors.empty());
    const QStringList tables = {"CHILD", "Mixed Case", "NOTHING", "PARENT", "SKIPPED"};
    QCOMPARE(listItems(form.lstTables), tables);
    QCOMPARE(ticks(form.lstTables), QList<bool>(5, true));
    // Refresh leaves no connection open once the list is read.
    QVERIFY(!form.dbsSource.Connected());

    // Row 1 is "Mixed Case". Unticking a single row first shows that Select None and Select All
    // act on a mixed list too.
    toggleItem(form.lstTables, 1);
    QCOMPARE(ticks(form.lstTables), QList<bool>({true, false, true, true, true}));
    // Access keys press their button after its short press animation.
    QTest::keyClick(&form, Qt::Key_N, Qt::AltModifier);  // Select None
    // The retrying compare keeps the event loop running until the delayed press takes effect; a
    // plain compare would read the old ticks.
    QTRY_COMPARE(ticks(form.lstTables), QList<bool>(5, false));
    QTest::keyClick(&form, Qt::Key_A, Qt::AltModifier);  // Select All
    QTRY_COMPARE(ticks(form.lstTables), QList<bool>(5, true));

    // A new list starts all ticked; the unticking before it is forgotten.
    toggleItem(form.lstTables, 0);
    // Row 0 has just been unticked, so the list can be all ticked again only after this Refresh
    // has really run.
    QTest::keyClick(&form, Qt::Key_R, Qt::AltModifier);
    QTRY_COMPARE(ticks(form.lstTables), QList<bool>(5, true));
    QCOMPARE(listItems(form.lstTables), tables);
    QCOMPARE(rig.dialogs->logins.size(), std::size_t{1});  // asked at the first Refresh only

    // A source name edited after a Refresh does not refresh the list.
    typeText(form.edtSource, rig.PathIn("elsewhere.fdb"));
    QCOMPARE(listItems(form.lstTables), tables);
}

void TestWindowSelection::tableListFillsColumnsDownwards() {
    std::vector<std::string> tables;
    // Two-digit numbers give 30 names of equal length, enough to reach the third column.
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
    // The list is 189 pixels high at the start, so at most 14 items of 13 pixels fit. With 14, the
    // next columns start at rows 14 and 28, both below the 30 items present.
    QVERIFY2(perColumn >= 12, qPrintable(QString::number(perColumn)));
    QCOMPARE(cell(perColumn - 1).top() - cell(0).top(), (perColumn - 1) * 13);
    // Integer division drops the remainder: a viewport of 392 gives columns of 130, and the third
    // one starts at 260.
    const int columnWidth = list->viewport()->width() / 3;
    for (int column : {1, 2}) {
        QCOMPARE(cell(column * perColumn).top(), cell(0).top());
        QCOMPARE(cell(column * perColumn).left() - cell(0).left(), column * columnWidth);
    }
}

void TestWindowSelection::okRefusesWithoutTickedTable_data() {
    QTest::addColumn<bool>("refresh");
    QTest::addColumn<bool>("tablesInSource");
    QTest::addColumn<bool>("untickAll");
    // The source does have tables in this row, so it shows that OK does not fetch the list by
    // itself.
    QTest::newRow("never refreshed") << false << true << false;
    QTest::newRow("source without tables") << true << false << false;
    QTest::newRow("all unticked") << true << true << true;
}

void TestWindowSelection::okRefusesWithoutTickedTable() {
    QFETCH(bool, refresh);
    QFETCH(bool, tablesInSource);
    QFETCH(bool, untickAll);
    TRig rig(tablesInSource ? kSchema : std::vector<std::string>{},
             tablesInSource ? kRows : std::vector<std::string>{}, {});
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    if (refresh) {
        nameAndRefresh(rig);
    } else {
        typeText(form.edtSource, rig.source->name());
        typeText(form.edtTarget, rig.target->name());
    }
    if (untickAll) click(form.btnSelectNone);
    const QList<bool> ticksBefore = ticks(form.lstTables);
    // A Refresh may already have asked for a login, so the count after OK is compared with this
    // one and not with zero.
    const std::size_t loginsBefore = rig.dialogs->logins.size();

    click(form.btnOk);
    QCOMPARE(rig.dialogs->messages,
             std::vector<std::string>{"You must select at least one table to pump."});
    QVERIFY(rig.dialogs->errors.empty());
    QCOMPARE(rig.dialogs->logins.size(), loginsBefore);  // nothing was connected
    // A refused OK must leave the user where they were, with the selection view showing and the
    // ticks untouched, so the choice can be corrected at once.
    QVERIFY(selectionViewShown(form));
    QCOMPARE(ticks(form.lstTables), ticksBefore);
}

void TestWindowSelection::optionsReachThePump_data() {
    // The three flags say whether a box is clicked, not whether it ends up ticked: Empty Target
    // starts ticked, so flipping it removes its bit, while flipping Ignore Duplicates adds one.
    QTest::addColumn<bool>("flipEmptyTarget");
    QTest::addColumn<bool>("flipIgnoreDuplicates");
    QTest::addColumn<bool>("flipResolveCircular");
    QTest::addColumn<int>("options");
    // Dependency order (1), triggers off (2) and indexes set aside for the
    // copy (256, from the options dialog) stay on whatever is ticked.
    QTest::newRow("as at start") << false << false << false << (1 | 2 | 4 | 16 | 256);
    QTest::newRow("empty target unticked") << true << false << false << (1 | 2 | 16 | 256);
    QTest::newRow("ignore duplicates ticked")
        << false << true << false << (1 | 2 | 4 | 8 | 16 | 256);
    QTest::newRow("resolve circular unticked") << false << false << true << (1 | 2 | 4 | 256);
    // Of the box bits, 4 and 16 go and 8 comes: 279 - 4 - 16 + 8 = 267, which is 1 + 2 + 8 + 256.
    QTest::newRow("all three flipped") << true << true << true << (1 | 2 | 8 | 256);
}

void TestWindowSelection::optionsReachThePump() {
    QFETCH(bool, flipEmptyTarget);
    QFETCH(bool, flipIgnoreDuplicates);
    QFETCH(bool, flipResolveCircular);
    QFETCH(int, options);
    auto scripted = std::make_unique<TScriptedDialogs>();
    ui::TfrmZQIBDataPump form(std::move(scripted));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (flipEmptyTarget) clickBox(form.chkEmptyTarget);
    if (flipIgnoreDuplicates) clickBox(form.chkIgnoreDuplicates);
    if (flipResolveCircular) clickBox(form.chkResolveCircular);
    // The boxes are already flipped, yet the pump still holds its starting bits: a click on a box
    // alone does not reach it.
    QCOMPARE(form.pmpTables.Options().Bits(),
             pump::TKOVIBDataPumpOptions::TBits{23});  // not before OK or Refresh
    click(form.btnOk);                                 // refused: no table, but settings applied
    QCOMPARE(int(form.pmpTables.Options().Bits()), options);
    click(form.btnOk);  // the same again: applying twice changes nothing
    QCOMPARE(int(form.pmpTables.Options().Bits()), options);
}

// Plays two program starts on one settings file. The first form changes paths, boxes and run
// options; the second must show them again, and no password may have been stored.
void TestWindowSelection::choicesAreKeptBetweenStarts() {
    QTemporaryDir dir;
    const QString file = dir.filePath("zqdatapump.conf");
    {
        // Declared before the form, so it is destroyed after it and the pointer passed to
        // UseSettings stays valid for the form's whole life. Closing the block also writes the
        // file out before it is opened again below.
        QSettings settings(file, QSettings::IniFormat);
        auto scripted = std::make_unique<TScriptedDialogs>();
        // Stands in for the user in the options dialog: the hook gets the current choices and
        // changes two of them in place.
        scripted->editOptions = [](report::TRunChoices& choices) {
            choices.Parallel = 3;
            choices.DeferIndexes = false;
        };
        ui::TfrmZQIBDataPump form(std::move(scripted));
        form.UseSettings(&settings);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Nothing kept yet: the form's first look.
        QCOMPARE(form.edtSource->text(), QString());
        QVERIFY(form.chkEmptyTarget->isChecked() && !form.chkLogDML->isChecked());
        form.edtSource->setText("/data/old.fdb");
        form.edtTarget->setText("localhost:/data/new.fdb");
        form.edtLog->setText("/data/run.log");
        clickBox(form.chkEmptyTarget);
        clickBox(form.chkLogDML);
        click(form.btnOptions);
        click(form.btnOk);  // refused: no table is ticked; the choices are kept all the same
    }
    QSettings settings(file, QSettings::IniFormat);
    // Checks the key names in the file, in any letter case, so a password entry added later under
    // such a name fails the test.
    for (const QString& key : settings.allKeys())
        QVERIFY2(!key.contains("password", Qt::CaseInsensitive), qPrintable(key));
    QVERIFY(settings.contains("window/geometry"));
    auto scripted = std::make_unique<TScriptedDialogs>();
    report::TRunChoices shown;
    // This hook only copies what the dialog is offered and changes nothing. It captures shown by
    // reference, so shown is declared before the form and outlives it.
    scripted->editOptions = [&](report::TRunChoices& choices) { shown = choices; };
    ui::TfrmZQIBDataPump form(std::move(scripted));
    form.UseSettings(&settings);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.edtSource->text(), QString("/data/old.fdb"));
    QCOMPARE(form.edtTarget->text(), QString("localhost:/data/new.fdb"));
    QCOMPARE(form.edtLog->text(), QString("/data/run.log"));
    QVERIFY(!form.chkEmptyTarget->isChecked() && form.chkLogDML->isChecked());
    click(form.btnOptions);
    QCOMPARE(shown.Parallel, 3);
    // EmptyTargetTables was never set in the options dialog. It is false because the box was
    // unticked, so the dialog is offered the form's boxes along with the kept choices.
    QVERIFY(!shown.DeferIndexes && !shown.EmptyTargetTables);
}

void TestWindowSelection::eachPathCanBePickedInAFileDialog() {
    using Kind = ui::TDialogs::TFileKind;
    auto scripted = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs& dialogs = *scripted;
    ui::TfrmZQIBDataPump form(std::move(scripted));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect sourceBox = form.edtSource->geometry();
    // The first entry is written as std::pair because it fixes the element type; the braced
    // entries after it take the same type.
    for (const auto& [edit, kind] : {std::pair{form.edtSource, Kind::Database},
                                     {form.edtTarget, Kind::Database},
                                     {form.edtLog, Kind::Log}}) {
        edit->setText("typed");
        // A shortcut of the box reaches it only while it has the focus.
        form.activateWindow();
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        dialogs.chosenFile = "/data/picked";
        QTest::keyClick(edit, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(edit->text(), QString("/data/picked"));
        // An empty chosenFile stands for a cancelled dialog.
        dialogs.chosenFile.clear();  // cancelled: the box keeps its text
        QTest::keyClick(edit, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(edit->text(), QString("/data/picked"));
        // The last request carries the path picked just before, so the dialog is offered the text
        // now in the box, together with the kind of file that suits it.
        QCOMPARE(dialogs.filesAsked.back(), std::make_pair(kind, std::string("/data/picked")));
        // The same choice is in the box's context menu.
        QVERIFY(!edit->actions().isEmpty());
        QCOMPARE(edit->actions().front()->text(), QString("Choose &File..."));
    }
    // Three boxes, each asked twice: the cancelled dialogs count as well.
    QCOMPARE(dialogs.filesAsked.size(), std::size_t{6});
    QCOMPARE(form.edtSource->geometry(), sourceBox);  // nothing moved on the form
}

// Supplies main() with a QApplication, which the widgets need, and runs the private slots in the
// order they are declared.
QTEST_MAIN(TestWindowSelection)
#include "tst_WindowSelection.moc"
