// The "Options..." dialog: what the user sets reaches the pump through the
// one set-up of a run, and nothing else of the choices changes.

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>
#include <functional>

#include "ib/Database.h"
#include "ib/Transaction.h"
#include "pump/KOVIBDataPump.h"
#include "report/RunChoices.h"
#include "ui/OptionsDialog.h"

using report::TRunChoices;

namespace {

using UserStep = std::function<void(ui::TOptionsDialog&)>;
using ChoiceChange = std::function<void(TRunChoices&)>;
// The pump's settings a control is meant to reach, as texts.
using PumpSetting = std::function<QStringList(const pump::TKOVIBDataPump&)>;

// The fields of `a` that differ from `b`, named, so that a failure says which.
QStringList differences(const TRunChoices& a, const TRunChoices& b) {
    QStringList names;
    // A generic lambda, so one comparison serves flags, numbers, strings and the transfer mode. A
    // field without a line below is not compared by any test that relies on this function.
    auto field = [&](const char* name, const auto& x, const auto& y) {
        if (x != y) names << name;
    };
    field("SortDependencies", a.SortDependencies, b.SortDependencies);
    field("DisableTriggers", a.DisableTriggers, b.DisableTriggers);
    field("EmptyTargetTables", a.EmptyTargetTables, b.EmptyTargetTables);
    field("IgnoreDuplicates", a.IgnoreDuplicates, b.IgnoreDuplicates);
    field("ResolveCircularDependencies", a.ResolveCircularDependencies,
          b.ResolveCircularDependencies);
    field("SingleTransaction", a.SingleTransaction, b.SingleTransaction);
    field("DeferChecks", a.DeferChecks, b.DeferChecks);
    field("SyncGenerators", a.SyncGenerators, b.SyncGenerators);
    field("DeferIndexes", a.DeferIndexes, b.DeferIndexes);
    field("ForcedWritesOff", a.ForcedWritesOff, b.ForcedWritesOff);
    field("CommitRecords", a.CommitRecords, b.CommitRecords);
    field("LockTimeout", a.LockTimeout, b.LockTimeout);
    field("Parallel", a.Parallel, b.Parallel);
    field("JournalFolder", a.JournalFolder, b.JournalFolder);
    field("Transfer", a.Transfer, b.Transfer);
    field("SourceCharSet", a.SourceCharSet, b.SourceCharSet);
    field("ConnectionCharSet", a.ConnectionCharSet, b.ConnectionCharSet);
    field("ReplacementCharacter", a.ReplacementCharacter, b.ReplacementCharacter);
    field("LogDDL", a.LogDDL, b.LogDDL);
    field("LogDML", a.LogDML, b.LogDML);
    field("StopOnError", a.StopOnError, b.StopOnError);
    field("Verify", a.Verify, b.Verify);
    return names;
}

// A pump whose target has a default transaction of the caller's, as the
// window sets it up; nothing is connected.
struct TPumpWithTarget {
    // The order of the members matters: the transaction is built with the address of `target`, and
    // destruction runs backwards, so the pump goes first and the database last.
    ib::TIBDatabase target;
    ib::TIBTransaction transaction{&target};
    pump::TKOVIBDataPump pump;

    TPumpWithTarget() {
        // lockTimeout() below reads the transaction's parameters through the target's default
        // transaction, so it has to be set before a setting is read.
        target.SetDefaultTransaction(&transaction);
        pump.SetTargetDatabase(&target);
    }
};

// Builds a new pump on each call, so nothing from one set of choices is left over when the next is
// read. The result is plain text, which outlives the pump.
QStringList settingAfterSetUp(const TRunChoices& choices, const PumpSetting& setting) {
    TPumpWithTarget run;
    report::SetUpRun(choices, run.pump);
    return setting(run.pump);
}

// --- what a user does ---------------------------------------------------------

void replaceText(QWidget* box, const QString& text) {
    // Selecting everything first makes the typed keys replace the old content. An empty `text`
    // would type nothing and leave the old content in place.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
}

// Takes a pointer to member rather than a widget, because the rows are built before any dialog
// exists; the widget is looked up when the step runs.
UserStep typeInto(QLineEdit* ui::TOptionsDialog::*edit, QString text) {
    return [edit, text](ui::TOptionsDialog& dialog) { replaceText(dialog.*edit, text); };
}

// The same for number boxes. The number is typed as text, so the box's own limits apply to it as
// they do to a user.
UserStep typeInto(QSpinBox* ui::TOptionsDialog::*spin, QString text) {
    return [spin, text](ui::TOptionsDialog& dialog) { replaceText(dialog.*spin, text); };
}

// Picks the item showing `text` from the box's list, as a click in it does.
UserStep pick(QComboBox* ui::TOptionsDialog::*box, QString text) {
    return [box, text](ui::TOptionsDialog& dialog) {
        // findText matches the whole text, case included, and gives -1 when there is no such item.
        const int index = (dialog.*box)->findText(text);
        // A failed check returns from this lambda only, not from the test, which therefore asks
        // currentTestFailed() after the step.
        QVERIFY2(index >= 0, qPrintable("no item " + text));
        (dialog.*box)->setCurrentIndex(index);
    };
}

// Clicks the box's indicator: the middle of a wide box may be past its text,
// where a click does nothing.
UserStep click(QCheckBox* ui::TOptionsDialog::*box) {
    return [box](ui::TOptionsDialog& dialog) {
        QCheckBox* checkBox = dialog.*box;
        QStyleOptionButton option;
        option.initFrom(checkBox);
        // The style works out where the indicator lies from the option, which initFrom has filled
        // with the box's size and state.
        const QRect indicator =
            checkBox->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, checkBox);
        QTest::mouseClick(checkBox, Qt::LeftButton, {}, indicator.center());
    };
}

// --- what the pump is given ---------------------------------------------------

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Reads one pump option as "on" or "off", so a flag can be compared before and after in the same
// way as the other settings.
PumpSetting has(pump::TKOVIBDataPumpOption option) {
    return [option](const pump::TKOVIBDataPump& pump) {
        return QStringList{pump.Options().Contains(option) ? "on" : "off"};
    };
}

// Gives two texts: the pump's own number and the parameters of the target's default transaction.
// The test wants every text to change, so a time-out that reached only one of the two places
// fails.
PumpSetting lockTimeout() {
    return [](const pump::TKOVIBDataPump& pump) {
        return QStringList{QString::number(pump.LockTimeout()),
                           text(pump.TargetDatabase()->DefaultTransaction()->Params.CommaText())};
    };
}

// Default choices with one change applied, for rows that must not start from the defaults.
TRunChoices with(const ChoiceChange& change) {
    TRunChoices choices;
    change(choices);
    return choices;
}

}  // namespace

// QFETCH and addColumn need these types registered with Qt's meta-type system. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(TRunChoices)
Q_DECLARE_METATYPE(UserStep)
Q_DECLARE_METATYPE(ChoiceChange)
Q_DECLARE_METATYPE(PumpSetting)

class TestOptionsDialog : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first and then runs the slot of the same name once
    // for each row.
    void eachControlReachesItsSetting_data();
    void eachControlReachesItsSetting();
    void showsTheChoicesItIsOpenedWith_data();
    void showsTheChoicesItIsOpenedWith();
    void listsTheCharacterSetsEachBoxTakes();
    void replacementTakesOneCharacterAtMost();
    void buttonsCloseIt_data();
    void buttonsCloseIt();
};

// Each row pairs what a user does (`step`) with the same change made directly on the choices
// (`change`), and names the pump setting (`setting`) that must move because of it. A new control
// needs a row here, and its start value must differ from what the step sets.
void TestOptionsDialog::eachControlReachesItsSetting_data() {
    using D = ui::TOptionsDialog;
    using P = const pump::TKOVIBDataPump&;
    // The values streamed into a row must follow the order and types of these columns, and QFETCH
    // finds them by these names.
    QTest::addColumn<TRunChoices>("start");
    QTest::addColumn<UserStep>("step");
    QTest::addColumn<ChoiceChange>("change");
    QTest::addColumn<PumpSetting>("setting");  // empty: the choice is not the pump's

    const TRunChoices defaults;
    const PumpSetting sourceCharSet = [](P p) { return QStringList{text(p.SourceCharSet())}; };
    const PumpSetting connectionCharSet = [](P p) {
        return QStringList{text(p.ConnectionCharSet())};
    };
    const PumpSetting transfer = [](P p) { return QStringList{QString::number(p.TransferMode())}; };

    QTest::newRow("source set picked")
        << defaults << pick(&D::cmbSourceCharSet, "WIN1252")
        << ChoiceChange([](TRunChoices& c) { c.SourceCharSet = "WIN1252"; }) << sourceCharSet;
    // Starts from WIN1252 because the default already shows the "(none: bytes unchanged)" entry;
    // picking that from the defaults would change nothing.
    QTest::newRow("source set, none picked")
        << with([](TRunChoices& c) { c.SourceCharSet = "WIN1252"; })
        << pick(&D::cmbSourceCharSet, "(none: bytes unchanged)")
        << ChoiceChange([](TRunChoices& c) { c.SourceCharSet.clear(); }) << sourceCharSet;
    // NONE is a set of its own here, stored by name, and not the same as leaving the box at "(as
    // configured)".
    QTest::newRow("connection set, NONE picked")
        << defaults << pick(&D::cmbConnectionCharSet, "NONE")
        << ChoiceChange([](TRunChoices& c) { c.ConnectionCharSet = "NONE"; }) << connectionCharSet;
    QTest::newRow("connection set picked")
        << defaults << pick(&D::cmbConnectionCharSet, "UTF8")
        << ChoiceChange([](TRunChoices& c) { c.ConnectionCharSet = "UTF8"; }) << connectionCharSet;
    QTest::newRow("replacement character")
        << defaults << typeInto(&D::edtReplacement, "?")
        << ChoiceChange([](TRunChoices& c) { c.ReplacementCharacter = "?"; })
        << PumpSetting([](P p) { return QStringList{text(p.ReplacementCharacter())}; });
    const struct {
        const char* shown;
        pump::TKOVIBDataPumpTransferMode mode;
    } paths[] = {{"automatic", pump::tmAuto},
                 {"server", pump::tmServer},
                 {"blocks", pump::tmBlocks},
                 {"rows", pump::tmRows}};
    // Automatic, server and blocks start from rows, and rows starts from automatic.
    for (const auto& path : paths) {
        // Each path from another one, so that every pick is a change.
        const auto other = path.mode == pump::tmRows ? pump::tmAuto : pump::tmRows;
        // The lambdas copy the mode, since they run after this function has returned and `paths`
        // is gone. The row names come out as "transfer server" and so on.
        QTest::addRow("transfer %s", path.shown)
            << with([other](TRunChoices& c) { c.Transfer = other; })
            << pick(&D::cmbTransfer, path.shown)
            << ChoiceChange([mode = path.mode](TRunChoices& c) { c.Transfer = mode; }) << transfer;
    }
    QTest::newRow("commit every") << defaults << typeInto(&D::spnCommitRecords, "250")
                                  << ChoiceChange([](TRunChoices& c) { c.CommitRecords = 250; })
                                  << PumpSetting([](P p) {
                                         return QStringList{QString::number(p.CommitRecords())};
                                     });
    // Zero has to count as a value that was set: both the pump's number and the transaction's
    // parameters must differ from those the default gives.
    QTest::newRow("lock time-out 0: do not wait")
        << defaults << typeInto(&D::spnLockTimeout, "0")
        << ChoiceChange([](TRunChoices& c) { c.LockTimeout = 0; }) << lockTimeout();
    // zqpump takes any count; the dialog must not clip one.
    QTest::newRow("lock time-out of more than a day")
        << defaults << typeInto(&D::spnLockTimeout, "100000")
        << ChoiceChange([](TRunChoices& c) { c.LockTimeout = 100000; }) << lockTimeout();
    QTest::newRow("tables at once")
        << defaults << typeInto(&D::spnParallel, "4")
        << ChoiceChange([](TRunChoices& c) { c.Parallel = 4; })
        << PumpSetting([](P p) { return QStringList{QString::number(p.Parallel())}; });
    // The check box rows flip the choice instead of setting it, so they hold whichever way the
    // default stands.
    QTest::newRow("all or nothing")
        << defaults << click(&D::chkSingleTransaction)
        << ChoiceChange([](TRunChoices& c) { c.SingleTransaction = !c.SingleTransaction; })
        << has(pump::dpSingleTransaction);
    // The empty PumpSetting ends the test after the comparison of choices; no pump is set up for
    // this row.
    QTest::newRow("stop at the first error")
        << defaults << click(&D::chkStopOnError)
        << ChoiceChange([](TRunChoices& c) { c.StopOnError = !c.StopOnError; }) << PumpSetting();
    QTest::newRow("generators") << defaults << click(&D::chkSyncGenerators)
                                << ChoiceChange(
                                       [](TRunChoices& c) { c.SyncGenerators = !c.SyncGenerators; })
                                << has(pump::dpSyncGenerators);
    QTest::newRow("defer checks") << defaults << click(&D::chkDeferChecks)
                                  << ChoiceChange(
                                         [](TRunChoices& c) { c.DeferChecks = !c.DeferChecks; })
                                  << has(pump::dpDeferChecks);
    // The label in a row's name and the option's constant are independent: has() asks the pump for
    // the option itself.
    QTest::newRow("indexes set aside")
        << defaults << click(&D::chkDeferIndexes)
        << ChoiceChange([](TRunChoices& c) { c.DeferIndexes = !c.DeferIndexes; })
        << has(pump::dpDeferIndexes);
    QTest::newRow("forced writes off")
        << defaults << click(&D::chkForcedWritesOff)
        << ChoiceChange([](TRunChoices& c) { c.ForcedWritesOff = !c.ForcedWritesOff; })
        << has(pump::dpForcedWritesOff);
    // Verify, like stopping at the first error, is checked in the choices alone.
    QTest::newRow("verify") << defaults << click(&D::chkVerify)
                            << ChoiceChange([](TRunChoices& c) { c.Verify = !c.Verify; })
                            << PumpSetting();
}

// Checks a control in two stages. First the dialog's choices must equal the start choices with the
// row's one change; then those choices go through report::SetUpRun, and the pump's setting must
// differ from what the start choices give.
void TestOptionsDialog::eachControlReachesItsSetting() {
    QFETCH(TRunChoices, start);
    QFETCH(UserStep, step);
    QFETCH(ChoiceChange, change);
    QFETCH(PumpSetting, setting);

    ui::TOptionsDialog dialog(start);
    // The steps send real mouse and key events, so the dialog has to be on screen and laid out
    // before they run.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    step(dialog);
    // Stops here when the step itself failed, such as on a missing list item, so that failure is
    // not followed by misleading ones.
    if (QTest::currentTestFailed()) return;
    const TRunChoices chosen = dialog.Choices();

    TRunChoices expected = start;
    change(expected);
    // All listed fields are compared, not just the one under test, so a control that also altered
    // the lock time-out would be reported as "not as expected: LockTimeout".
    const QStringList differ = differences(chosen, expected);
    QVERIFY2(differ.isEmpty(), qPrintable("not as expected: " + differ.join(", ")));
    // An empty std::function tests as false.
    if (!setting) return;
    const QStringList before = settingAfterSetUp(start, setting);
    const QStringList after = settingAfterSetUp(chosen, setting);
    // The loop below indexes both lists with one counter, so their lengths must agree first.
    QCOMPARE(after.size(), before.size());
    // Every text must have moved. For "commit every" that is one text, 250 against the default;
    // for the lock time-outs it is two.
    for (qsizetype i = 0; i < after.size(); ++i)
        QVERIFY2(after[i] != before[i], qPrintable("unchanged: " + after[i]));
}

// Two opening states: untouched defaults, and choices set away from them. The three text columns
// say what the lists must show for each.
void TestOptionsDialog::showsTheChoicesItIsOpenedWith_data() {
    QTest::addColumn<TRunChoices>("choices");
    QTest::addColumn<QString>("sourceShown");
    QTest::addColumn<QString>("connectionShown");
    QTest::addColumn<QString>("transferShown");

    QTest::newRow("defaults") << TRunChoices() << "(none: bytes unchanged)"
                              << "(as configured)"
                              << "automatic";
    TRunChoices changed;
    // Flips the flags through the table's member pointers, so each one differs from its default
    // whatever that default is.
    for (const auto& entry : report::kOptionChoices)
        changed.*entry.Choice = !(changed.*entry.Choice);
    changed.CommitRecords = 0;
    changed.LockTimeout = 7;
    changed.JournalFolder = "/var/tmp/journals";
    // The remaining fields get values that differ from the defaults; the first row shows
    // "automatic" for the transfer, so server is a change.
    changed.Transfer = pump::tmServer;
    changed.SourceCharSet = "WIN_1252";  // an alias, which the list does not hold
    changed.ConnectionCharSet = "UTF8";
    changed.ReplacementCharacter = "?";
    changed.LogDDL = !changed.LogDDL;
    changed.LogDML = !changed.LogDML;
    changed.StopOnError = !changed.StopOnError;
    changed.Verify = !changed.Verify;
    QCOMPARE(differences(changed, TRunChoices()).size(), 21);  // every field of TRunChoices
    QTest::newRow("every field changed") << changed << "WIN_1252"
                                         << "UTF8"
                                         << "server";
}

void TestOptionsDialog::showsTheChoicesItIsOpenedWith() {
    QFETCH(TRunChoices, choices);
    QFETCH(QString, sourceShown);
    QFETCH(QString, connectionShown);
    QFETCH(QString, transferShown);

    // The dialog is never shown: its lists and Choices() must be right as soon as it is
    // constructed.
    const ui::TOptionsDialog dialog(choices);
    QCOMPARE(dialog.cmbSourceCharSet->currentText(), sourceShown);
    QCOMPARE(dialog.cmbConnectionCharSet->currentText(), connectionShown);
    QCOMPARE(dialog.cmbTransfer->currentText(), transferShown);
    // Opening and reading back without touching anything must lose nothing. This includes fields
    // that have no row in the control test above, such as JournalFolder and LogDDL.
    const QStringList differ = differences(dialog.Choices(), choices);
    QVERIFY2(differ.isEmpty(), qPrintable("not as opened with: " + differ.join(", ")));
}

void TestOptionsDialog::listsTheCharacterSetsEachBoxTakes() {
    const ui::TOptionsDialog dialog{TRunChoices()};
    // NONE text is read in a named set; the run refuses OCTETS.
    QCOMPARE(dialog.cmbSourceCharSet->findText("NONE"), -1);
    QCOMPARE(dialog.cmbSourceCharSet->findText("OCTETS"), -1);
    // An index above 0 says that the set is listed and is not the first entry; a missing one would
    // give -1.
    QVERIFY(dialog.cmbConnectionCharSet->findText("NONE") > 0);
    QCOMPARE(dialog.cmbConnectionCharSet->findText("OCTETS"), -1);
    for (const QComboBox* box : {dialog.cmbSourceCharSet, dialog.cmbConnectionCharSet}) {
        QVERIFY(!box->isEditable());  // no name the run would refuse once logged in
        QVERIFY(box->findText("UTF8") > 0);
        QVERIFY(box->findText("WIN1252") > 0);
    }
}

void TestOptionsDialog::replacementTakesOneCharacterAtMost() {
    // From "ab" only "a" is kept, as the second insertion is refused. The euro sign takes three
    // bytes in UTF-8 and still counts as one character, so the limit is not one of bytes. In the
    // last pair the space is itself the character and must not be trimmed away.
    for (const auto& [typed, taken] :
         {std::pair{"ab", "a"}, {"\u20ac\u00e9", "\u20ac"}, {" ?", " "}}) {
        ui::TOptionsDialog dialog{TRunChoices()};
        // One character at a time, as typing or pasting each does.
        for (const QChar c : QString::fromUtf8(typed)) dialog.edtReplacement->insert(QString(c));
        // Choices() gives the character back as UTF-8 bytes, which are compared with the literal.
        QCOMPARE(dialog.Choices().ReplacementCharacter, std::string(taken));
    }
}

void TestOptionsDialog::buttonsCloseIt_data() {
    // The enum values travel as int, which needs no registration, and are cast back where they are
    // used.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("OK accepts") << int(QDialogButtonBox::Ok) << int(QDialog::Accepted);
    QTest::newRow("Cancel rejects") << int(QDialogButtonBox::Cancel) << int(QDialog::Rejected);
}

void TestOptionsDialog::buttonsCloseIt() {
    QFETCH(int, button);
    QFETCH(int, result);
    ui::TOptionsDialog dialog{TRunChoices()};
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Finds the button by its standard role, so the test does not depend on its caption or
    // position.
    QTest::mouseClick(dialog.buttons->button(QDialogButtonBox::StandardButton(button)),
                      Qt::LeftButton);
    QCOMPARE(dialog.result(), result);
    // Needed beside result(): a QDialog starts out with the result Rejected, so for Cancel only
    // the closing proves that the button worked.
    QVERIFY(!dialog.isVisible());
}

// Supplies main() with a QApplication, which widgets need. The .moc include has to follow because
// the class with Q_OBJECT is defined in a source file, not a header.
QTEST_MAIN(TestOptionsDialog)
#include "tst_OptionsDialog.moc"
