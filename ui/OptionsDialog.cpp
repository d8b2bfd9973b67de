/*
 * Shows a run's choices as form controls and turns the controls back into a choices record. The
 * constructor takes the given choices, creates the controls, lays them out and calls showChoices,
 * which writes the choices into them; Choices later builds a new record from what the controls
 * hold. The two methods mirror each other, so a choice added to one needs its line in the other.
 * The helpers above them translate between stored values and displayed ones, for character sets
 * and transfer paths.
 */
#include "OptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace ui {

namespace {

// Firebird 3's character sets, as RDB$CHARACTER_SETS names them in a new
// database (SELECT RDB$CHARACTER_SET_NAME FROM RDB$CHARACTER_SETS), sorted.
constexpr std::string_view kCharSetNames[] = {
    "ASCII",     "BIG_5",     "CP943C",    "CYRL",       "DOS437",    "DOS737",    "DOS775",
    "DOS850",    "DOS852",    "DOS857",    "DOS858",     "DOS860",    "DOS861",    "DOS862",
    "DOS863",    "DOS864",    "DOS865",    "DOS866",     "DOS869",    "EUCJ_0208", "GB18030",
    "GBK",       "GB_2312",   "ISO8859_1", "ISO8859_13", "ISO8859_2", "ISO8859_3", "ISO8859_4",
    "ISO8859_5", "ISO8859_6", "ISO8859_7", "ISO8859_8",  "ISO8859_9", "KOI8R",     "KOI8U",
    "KSC_5601",  "NEXT",      "NONE",      "OCTETS",     "SJIS_0208", "TIS620",    "UNICODE_FSS",
    "UTF8",      "WIN1250",   "WIN1251",   "WIN1252",    "WIN1253",   "WIN1254",   "WIN1255",
    "WIN1256",   "WIN1257",   "WIN1258"};

// The transfer paths in the order the box lists them.
struct TTransferItem {
    const char* Text;
    pump::TKOVIBDataPumpTransferMode Mode;
};
// Each mode is stored as the item's data, so the order here need not follow the enum. A mode with
// no entry would be found by neither transferText nor findData, and the box would show no
// selection.
constexpr TTransferItem kTransferItems[] = {{"automatic", pump::tmAuto},
                                            {"server", pump::tmServer},
                                            {"blocks", pump::tmBlocks},
                                            {"rows", pump::tmRows}};

QString transferText(pump::TKOVIBDataPumpTransferMode mode) {
    for (const auto& item : kTransferItems)
        if (item.Mode == mode) return item.Text;
    return {};
}

// Both counts are whole numbers from 0 up to what the choice holds, as zqpump
// takes them.
constexpr int kMaxCount = std::numeric_limits<std::int32_t>::max();

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A list of character set names whose first item, `noneText`, stands for
// the empty name. `excluded` are left out of the list. Not editable: a name
// typed into it was refused only once the run had logged in.
QComboBox* makeCharSetBox(QWidget& parent, const char* name, const QString& noneText,
                          std::initializer_list<std::string_view> excluded) {
    auto* box = new QComboBox(&parent);
    box->setObjectName(name);
    // Always index 0: showCharSet and charSetOf rely on that place to mean the empty name,
    // whatever noneText says.
    box->addItem(noneText);
    for (std::string_view set : kCharSetNames)
        if (std::find(excluded.begin(), excluded.end(), set) == excluded.end())
            box->addItem(QString::fromLatin1(set.data(), static_cast<qsizetype>(set.size())));
    return box;
}

// Selects the entry for a stored name, adding one if needed. The search is exact and
// case-sensitive, so utf8 does not match UTF8 and is added as an item of its own.
void showCharSet(QComboBox& box, const std::string& name) {
    if (name.empty()) {
        box.setCurrentIndex(0);
        return;
    }
    // findText gives -1 for an unknown name and 0 for one that equals noneText; index 0 would be
    // read back as empty, so both cases add an item.
    int listed = box.findText(qs(name));
    if (listed <= 0) {
        // An alias, or a set the list does not know, kept from an earlier
        // choice: shown as it was chosen, and kept unless another is picked.
        box.addItem(qs(name));
        // The added item is the last: the source box starts with 51 items, the 52 names less 2
        // plus noneText, so a new one makes 52 and gets index 51.
        listed = box.count() - 1;
    }
    box.setCurrentIndex(listed);
}

// The reverse of showCharSet: index 0, or -1 for no selection, gives the empty name, and an added
// item gives back its own text.
std::string charSetOf(const QComboBox& box) {
    return box.currentIndex() <= 0 ? std::string() : box.currentText().toStdString();
}

QSpinBox* makeCountBox(QWidget& parent, const char* name) {
    auto* box = new QSpinBox(&parent);
    box->setObjectName(name);
    // QSpinBox starts with a range of 0 to 99, and setValue pulls a value into the range, so a
    // larger stored count would be cut without this.
    box->setRange(0, kMaxCount);
    return box;
}

QCheckBox* makeCheckBox(QWidget& parent, const char* name, const QString& caption,
                        const QString& toolTip) {
    auto* box = new QCheckBox(caption, &parent);
    box->setObjectName(name);
    box->setToolTip(toolTip);
    return box;
}

// A row of the form whose label's access key moves to `field`.
void addRow(QFormLayout& form, const QString& caption, QWidget* field, const QString& toolTip) {
    field->setToolTip(toolTip);
    // The caption's & sets the access key, which works only through the buddy; the tool tip
    // belongs to the field, not to the label.
    auto* label = new QLabel(caption, field->parentWidget());
    label->setBuddy(field);
    form.addRow(label, field);
}

}  // namespace

// Nothing here writes to the given choices: edits stay in the controls until Choices() is called.
TOptionsDialog::TOptionsDialog(const report::TRunChoices& choices, QWidget* parent)
    : QDialog(parent), choices_(choices) {
    setObjectName("OptionsDialog");
    setWindowTitle("Options");
    // Used only for the defaults named in the tool tips; the controls themselves show choices_.
    const report::TRunChoices defaults;

    // NONE text is always read in a named set, and the run refuses OCTETS.
    cmbSourceCharSet =
        makeCharSetBox(*this, "cmbSourceCharSet", "(none: bytes unchanged)", {"NONE", "OCTETS"});
    // NONE stays in this list, unlike in the source box, so it can be picked by name as well as
    // left to the configuration.
    cmbConnectionCharSet =
        makeCharSetBox(*this, "cmbConnectionCharSet", "(as configured)", {"OCTETS"});
    edtReplacement = new QLineEdit(this);
    edtReplacement->setObjectName("edtReplacement");
    // One character or none: the run refuses more (a blank may be the one wanted).
    edtReplacement->setValidator(
        new QRegularExpressionValidator(QRegularExpression("^.?$"), edtReplacement));
    cmbTransfer = new QComboBox(this);
    cmbTransfer->setObjectName("cmbTransfer");
    // The data is read back by Choices and searched by showChoices, so both must use the int form
    // of the mode.
    for (const auto& item : kTransferItems)
        cmbTransfer->addItem(item.Text, static_cast<int>(item.Mode));
    spnCommitRecords = makeCountBox(*this, "spnCommitRecords");
    spnLockTimeout = makeCountBox(*this, "spnLockTimeout");
    spnParallel = makeCountBox(*this, "spnParallel");
    // Raising the minimum also lifts the value: a stored 0 would be shown, and given back, as 1.
    spnParallel->setMinimum(1);

    // The controls are independent of each other: ticking one neither disables nor changes
    // another, and Choices returns combinations as they were set.
    chkSingleTransaction =
        makeCheckBox(*this, "chkSingleTransaction", "&All or nothing (one transaction)",
                     "Empty and copy every table in one transaction, committed at the end: a "
                     "run that fails or is stopped leaves the target's rows as they were.");
    chkStopOnError = makeCheckBox(*this, "chkStopOnError", "Sto&p at the first error",
                                  "End the run at the first error in a table's rows, instead "
                                  "of reporting it, leaving out the value, row or table, and "
                                  "going on.");
    chkSyncGenerators =
        makeCheckBox(*this, "chkSyncGenerators", "&Bring generators in line with the source",
                     "After the copy, set the target's generators and identity columns to where "
                     "the source's stand, instead of naming those left behind.");
    chkDeferChecks =
        makeCheckBox(*this, "chkDeferChecks", "&Defer CHECK constraints until after the copy",
                     "Drop the copied tables' CHECK constraints for the run, then name the rows "
                     "that break them.");
    // The threshold in the tool tip comes from the pump's own constant, so the text follows it
    // when it changes.
    chkDeferIndexes = makeCheckBox(
        *this, "chkDeferIndexes", "Rebuild the &indexes of large tables after the copy",
        QString("For each emptied table of at least %1 rows, switch its plain indexes off and "
                "drop its foreign keys to emptied tables for the copy, then rebuild each once. "
                "Off: every index and key stays active during the copy.")
            .arg(pump::TKOVIBDataPump::kDeferIndexesFromRows));
    chkForcedWritesOff = makeCheckBox(
        *this, "chkForcedWritesOff",
        "&Write without forced writes (a target that can be made again)",
        "Switch the target's forced writes off for the run and back on at its end: faster, but a "
        "machine crash during the run can cost the whole target. Refused while other programs "
        "are connected to it.");
    chkVerify = makeCheckBox(*this, "chkVerify", "&Verify every table after the copy",
                             "After the copy, compare each table's rows and values between "
                             "source and target.");

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    // Both buttons just close the dialog with their result code; neither writes to choices_.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Rows are added in the order in which the controls were made, which is also the default Tab
    // order; keep the two alike.
    auto* form = new QFormLayout;
    addRow(*form, QString("&") + kSourceCharSetLabel + ":", cmbSourceCharSet,
           "Read the source's text of character set NONE as text of this set (such as "
           "WIN1252); the engine converts it into each target column's set.");
    addRow(*form, "&Connection character set:", cmbConnectionCharSet,
           "The connection character set of both databases. \"(as configured)\" sets none: "
           "each connection then speaks the client's default, NONE unless the client is set "
           "otherwise, and text travels as its bytes.");
    addRow(*form, "&Replacement character:", edtReplacement,
           "Put this character (one, a blank too) in place of one that cannot be converted, and "
           "count them; empty: report it as an error.");
    addRow(*form, "&Transfer path:", cmbTransfer,
           QString("How rows travel: automatic, server (the target's engine reads the source), "
                   "blocks (many rows per statement) or rows (one per statement); default %1.")
               .arg(transferText(defaults.Transfer)));
    // The access key is m because C already belongs to the connection row; a key used twice would
    // only move the focus between its holders.
    addRow(*form, "Co&mmit every (rows, 0: once a table):", spnCommitRecords,
           QString("Commit every N rows (default %1).").arg(defaults.CommitRecords));
    addRow(*form, "&Lock time-out (s, 0: do not wait):", spnLockTimeout,
           QString("Wait at most this long for a row that another transaction holds "
                   "(default %1).")
               .arg(defaults.LockTimeout));
    addRow(*form, "Tables at &once:", spnParallel,
           QString("Copy up to this many tables at the same time, each on connections of its "
                   "own, a table once the tables it refers to are copied (default %1).")
               .arg(defaults.Parallel));
    // Added without a label, each box spans both columns and carries its own caption.
    for (QCheckBox* box : {chkSingleTransaction, chkStopOnError, chkSyncGenerators, chkDeferChecks,
                           chkDeferIndexes, chkForcedWritesOff, chkVerify})
        form->addRow(box);

    auto* outer = new QVBoxLayout(this);  // owned by the dialog, as is the form
    outer->addLayout(form);
    outer->addWidget(buttons);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Last, because it needs the controls to exist, their ranges set and the transfer items
    // listed.
    showChoices();
}

void TOptionsDialog::showChoices() {
    showCharSet(*cmbSourceCharSet, choices_.SourceCharSet);
    showCharSet(*cmbConnectionCharSet, choices_.ConnectionCharSet);
    // One character may be several bytes: é is two in UTF-8, yet counts as one in the edit.
    edtReplacement->setText(qs(choices_.ReplacementCharacter));
    cmbTransfer->setCurrentIndex(cmbTransfer->findData(static_cast<int>(choices_.Transfer)));
    spnCommitRecords->setValue(choices_.CommitRecords);
    spnLockTimeout->setValue(choices_.LockTimeout);
    spnParallel->setValue(choices_.Parallel);
    chkSingleTransaction->setChecked(choices_.SingleTransaction);
    chkStopOnError->setChecked(choices_.StopOnError);
    chkSyncGenerators->setChecked(choices_.SyncGenerators);
    chkDeferChecks->setChecked(choices_.DeferChecks);
    chkDeferIndexes->setChecked(choices_.DeferIndexes);
    chkForcedWritesOff->setChecked(choices_.ForcedWritesOff);
    chkVerify->setChecked(choices_.Verify);
}

report::TRunChoices TOptionsDialog::Choices() const {
    // Starting from choices_ keeps the value of any field that has no control here.
    report::TRunChoices choices = choices_;
    choices.SourceCharSet = charSetOf(*cmbSourceCharSet);
    choices.ConnectionCharSet = charSetOf(*cmbConnectionCharSet);
    // Kept as typed: a blank may be the character wanted.
    choices.ReplacementCharacter = edtReplacement->text().toStdString();
    // currentData is the int stored by the constructor, so the cast restores the same mode that
    // was listed.
    choices.Transfer =
        static_cast<pump::TKOVIBDataPumpTransferMode>(cmbTransfer->currentData().toInt());
    choices.CommitRecords = spnCommitRecords->value();
    choices.LockTimeout = spnLockTimeout->value();
    choices.Parallel = spnParallel->value();
    choices.SingleTransaction = chkSingleTransaction->isChecked();
    choices.StopOnError = chkStopOnError->isChecked();
    choices.SyncGenerators = chkSyncGenerators->isChecked();
    choices.DeferChecks = chkDeferChecks->isChecked();
    choices.DeferIndexes = chkDeferIndexes->isChecked();
    choices.ForcedWritesOff = chkForcedWritesOff->isChecked();
    choices.Verify = chkVerify->isChecked();
    return choices;
}

}  // namespace ui
