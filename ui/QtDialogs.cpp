/*
 * Turns the program's questions and messages into modal Qt boxes and their answers back into
 * std::string and bool, so callers need no Qt types. A box lives only for its call, and nothing
 * but the owner is remembered between calls. Message boxes read the owner's window title when they
 * open, so a caption set beforehand appears in them.
 */
#include "QtDialogs.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTextEdit>

#include "LoginDialog.h"
#include "OptionsDialog.h"

namespace ui {

namespace {
void showBox(QWidget& owner, QMessageBox::Icon icon, const std::string& text) {
    QMessageBox box(icon, owner.window()->windowTitle(), QString::fromStdString(text),
                    QMessageBox::Ok, &owner);
    box.exec();
}
}  // namespace

void TQtDialogs::ShowMessage(const std::string& text) {
    showBox(owner_, QMessageBox::NoIcon, text);
}

void TQtDialogs::ShowError(const std::string& text) {
    showBox(owner_, QMessageBox::Critical, text);
}

void TQtDialogs::ShowReport(TReportKind kind, const std::string& text, const std::string& details) {
    const QMessageBox::Icon icon = kind == TReportKind::Information ? QMessageBox::Information
                                   : kind == TReportKind::Warning   ? QMessageBox::Warning
                                                                    : QMessageBox::Critical;
    QMessageBox box(icon, owner_.window()->windowTitle(), QString::fromStdString(text),
                    QMessageBox::Ok, &owner_);
    // The run's record outlives the status view, which the selection replaces.
    box.setDetailedText(QString::fromStdString(details));
    // Room for the record's lines, which Qt's few lines would cut short.
    if (auto* pane = box.findChild<QTextEdit*>()) {
        // Qt makes this pane only when the detailed text is not empty, so the search must follow
        // setDetailedText and may find nothing. The size follows the font: at 7 pixels a character
        // and 15 a line, the pane is at least 630 by 270.
        const QFontMetrics metrics(pane->font());
        pane->setMinimumSize(metrics.averageCharWidth() * 90, metrics.lineSpacing() * 18);
    }
    box.exec();
}

bool TQtDialogs::Confirm(const std::string& question) {
    // Closing the box without an answer counts as No, so a box closed from elsewhere does not
    // confirm.
    return QMessageBox::question(&owner_, owner_.window()->windowTitle(),
                                 QString::fromStdString(question)) == QMessageBox::Yes;
}

bool TQtDialogs::Login(const std::string& databaseName, std::string& userName,
                       std::string& password) {
    return LoginDialog(&owner_, databaseName, userName, password);
}

std::string TQtDialogs::ChooseFile(TFileKind kind, const std::string& current) {
    // A name through a server ("host:/path") names no file here to start at.
    const QString typed = QString::fromStdString(current);
    // "srv:/data/a.fdb" gives an empty start, while "/data/a.fdb" opens the dialog at that file.
    const QString start = typed.contains(':') ? QString() : typed;
    const QString chosen =
        kind == TFileKind::Database
            ? QFileDialog::getOpenFileName(&owner_, "Choose a Database", start,
                                           "Firebird databases (*.fdb *.gdb);;All files (*)")
            // A log file is added to, never replaced: no question about overwriting.
            : QFileDialog::getSaveFileName(&owner_, "Choose a Log File", start,
                                           "Log files (*.log *.txt);;All files (*)", nullptr,
                                           QFileDialog::DontConfirmOverwrite);
    // A cancelled dialog gives an empty string, which callers must take as no choice.
    return chosen.toStdString();
}

bool TQtDialogs::EditOptions(report::TRunChoices& choices) {
    TOptionsDialog dialog(choices, &owner_);
    // The dialog edits its own copy, so Cancel leaves the caller's choices untouched.
    if (dialog.exec() != QDialog::Accepted) return false;
    choices = dialog.Choices();
    return true;
}

}  // namespace ui
