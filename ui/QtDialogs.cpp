#include "QtDialogs.h"

#include <QMessageBox>

#include "LoginDialog.h"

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

bool TQtDialogs::Login(const std::string& databaseName, std::string& userName,
                       std::string& password) {
    return LoginDialog(&owner_, databaseName, userName, password);
}

}  // namespace ui
