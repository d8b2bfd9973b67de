#include "QtDialogs.h"

#include <QMessageBox>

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
    QMessageBox box(
        kind == TReportKind::Information ? QMessageBox::Information : QMessageBox::Warning,
        owner_.window()->windowTitle(), QString::fromStdString(text), QMessageBox::Ok, &owner_);
    // The run's record outlives the status view, which the selection replaces.
    box.setDetailedText(QString::fromStdString(details));
    box.exec();
}

bool TQtDialogs::Confirm(const std::string& question) {
    return QMessageBox::question(&owner_, owner_.window()->windowTitle(),
                                 QString::fromStdString(question)) == QMessageBox::Yes;
}

bool TQtDialogs::Login(const std::string& databaseName, std::string& userName,
                       std::string& password) {
    return LoginDialog(&owner_, databaseName, userName, password);
}

bool TQtDialogs::EditOptions(report::TRunChoices& choices) {
    TOptionsDialog dialog(choices, &owner_);
    if (dialog.exec() != QDialog::Accepted) return false;
    choices = dialog.Choices();
    return true;
}

}  // namespace ui
