/*
 * Builds the login form in code and wraps it in a function that shows it, waits for its end and
 * copies the typed texts out. The constructor fills the rows, wires the buttons to accept and
 * reject and picks the focus; showEvent then places the window. The texts are read from the edits
 * after exec() returns, so the dialog object must still exist at that point.
 */
#include "LoginDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace ui {

namespace {
constexpr int kMaxLength = 31;  // the engine's limit for user names and passwords

// Adds one caption and its edit to a row of the grid. The caption's & key moves the focus to the
// edit through the buddy link.
QLineEdit* makeEdit(QDialog& dialog, QGridLayout& grid, int row, const QString& caption,
                    const char* name) {
    auto* label = new QLabel(caption, &dialog);
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName(name);
    edit->setMaxLength(kMaxLength);
    edit->setMinimumWidth(180);
    label->setBuddy(edit);
    grid.addWidget(label, row, 0);
    grid.addWidget(edit, row, 1);
    return edit;
}
}  // namespace

TLoginDialog::TLoginDialog(QWidget* parent, const QString& databaseName, const QString& userName)
    : QDialog(parent) {
    setObjectName("LoginDialog");
    setWindowTitle("Database Login");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Database:", this), 0, 0);
    DatabaseName = new QLabel(databaseName, this);
    DatabaseName->setObjectName("DatabaseName");
    // Keeps a name that looks like markup from being rendered as rich text.
    DatabaseName->setTextFormat(Qt::PlainText);
    grid->addWidget(DatabaseName, 0, 1);
    UserName = makeEdit(*this, *grid, 1, "&User Name:", "UserName");
    UserName->setText(userName);
    Password = makeEdit(*this, *grid, 2, "&Password:", "Password");
    Password->setEchoMode(QLineEdit::Password);
    Password->setStyleSheet("lineedit-password-character: 42");  // '*'

    OKButton = new QPushButton("&OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);

    auto* outer = new QVBoxLayout(this);  // owned by the dialog, as are the inner layouts
    outer->addLayout(grid);
    outer->addLayout(buttons);
    // Holds the window at the layout's size hint, so the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    (userName.isEmpty() ? UserName : Password)->setFocus();
}

void TLoginDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred with its frame, which is known only once the window exists.
    QRect frame = frameGeometry();
    // availableGeometry leaves out space such as task bars.
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
}

QString TLoginDialog::UserNameText() const {
    return UserName->text();
}

QString TLoginDialog::PasswordText() const {
    return Password->text();
}

bool LoginDialog(QWidget* parent, const std::string& databaseName, std::string& userName,
                 std::string& password) {
    TLoginDialog dialog(parent, QString::fromStdString(databaseName),
                        QString::fromStdString(userName));
    // Cancel, Esc and closing the window all end here, before either argument is written.
    if (dialog.exec() != QDialog::Accepted) return false;
    userName = dialog.UserNameText().toStdString();
    password = dialog.PasswordText().toStdString();
    // Only after the text has been copied out, since this empties the edit.
    dialog.Password->clear();
    return true;
}

}  // namespace ui
