#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

// "Database Login": the database's name, a user name and a masked password,
// each at most 31 characters.
class TLoginDialog : public QDialog {
    Q_OBJECT
public:
    TLoginDialog(QWidget* parent, const QString& databaseName, const QString& userName);

    QString UserNameText() const;
    QString PasswordText() const;

    // Owned by the dialog.
    QLabel* DatabaseName;
    QLineEdit* UserName;
    QLineEdit* Password;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* event) override;
};

// Shows the dialog modally, centred on its screen, with `userName` filled in
// and the focus in the first empty box. True with the typed texts on OK;
// false on Cancel, leaving both arguments unchanged.
bool LoginDialog(QWidget* parent, const std::string& databaseName, std::string& userName,
                 std::string& password);

}  // namespace ui
