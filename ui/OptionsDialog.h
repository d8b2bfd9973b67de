#pragma once

#include <QDialog>

#include "report/RunChoices.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QSpinBox;

namespace ui {

// The choice of the source's character set, as the dialog's label and the
// window's hints name it.
inline constexpr char kSourceCharSetLabel[] = "Source character set for NONE text";

// "Options...": the run's choices that have no box in the main window. It
// shows a copy of the choices; Choices() gives them back with what the user
// set, and nothing else of them changed.
class TOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TOptionsDialog(const report::TRunChoices& choices, QWidget* parent = nullptr);

    // The choices it was opened with, with the dialog's fields as set now.
    report::TRunChoices Choices() const;

    // Controls, owned by the dialog.
    QComboBox* cmbSourceCharSet;      // SourceCharSet: "" or a character set's name
    QComboBox* cmbConnectionCharSet;  // ConnectionCharSet
    QLineEdit* edtReplacement;        // ReplacementCharacter
    QComboBox* cmbTransfer;           // Transfer
    QSpinBox* spnCommitRecords;       // CommitRecords
    QSpinBox* spnLockTimeout;         // LockTimeout
    QSpinBox* spnParallel;            // Parallel
    QCheckBox* chkSingleTransaction;  // SingleTransaction
    QCheckBox* chkStopOnError;        // StopOnError
    QCheckBox* chkSyncGenerators;     // SyncGenerators
    QCheckBox* chkDeferChecks;        // DeferChecks
    QCheckBox* chkDeferIndexes;       // DeferIndexes
    QCheckBox* chkForcedWritesOff;    // ForcedWritesOff
    QCheckBox* chkVerify;             // Verify
    QDialogButtonBox* buttons;

private:
    void showChoices();

    report::TRunChoices choices_;
};

}  // namespace ui
