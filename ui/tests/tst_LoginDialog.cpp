// The login dialog, shown modally and answered from the keyboard.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>
#include <functional>

#include "ui/LoginDialog.h"

namespace {

// Runs `steps` on the dialog once it is up; closes it if the steps did not,
// so a failing test cannot hang on the modal loop.
void whenShown(std::function<void(ui::TLoginDialog&)> steps) {
    // The zero timer fires only once an event loop runs, which here is the dialog's own modal
    // loop. So whenShown must be called before ui::LoginDialog, and `steps` is captured by copy
    // because this function has returned by then.
    QTimer::singleShot(0, [steps] {
        auto* dialog = qobject_cast<ui::TLoginDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Typed keys and focusWidget() depend on the window being active. Rejecting here ends the
        // modal loop, so the caller's check fails instead of waiting.
        if (!QTest::qWaitForWindowActive(dialog)) {
            dialog->reject();
            return;
        }
        steps(*dialog);
        if (dialog->isVisible()) dialog->reject();
    });
}

}  // namespace

class TestLoginDialog : public QObject {
    Q_OBJECT

private slots:
    void okReturnsTheTypedTexts();
    void cancelChangesNothing();
    void startsWithTheUserNameGiven();
};

void TestLoginDialog::okReturnsTheTypedTexts() {
    QString title, database, shownPassword;
    QString focusAtStart;
    bool seen = false;
    bool centred = false;
    // Capturing by reference holds because the locals live on while ui::LoginDialog blocks in the
    // test below.
    whenShown([&](ui::TLoginDialog& dialog) {
        seen = true;
        title = dialog.windowTitle();
        database = dialog.DatabaseName->text();
        focusAtStart = QApplication::focusWidget()->objectName();
        const QRect screen = dialog.screen()->availableGeometry();
        // Centres are whole pixels, so a total of 2 is allowed, such as one pixel off in each
        // direction.
        centred = (dialog.frameGeometry().center() - screen.center()).manhattanLength() <= 2;
        QTest::keyClicks(dialog.UserName, QString(40, 'u'));  // more than the limit
        QTest::keyClick(dialog.UserName, Qt::Key_Tab);
        // The password goes to whatever Tab reached, so the final password check also proves the
        // tab order.
        QTest::keyClicks(QApplication::focusWidget(), "s3cret");
        // Read before Return closes the dialog: six typed characters must show as six mask
        // characters.
        shownPassword = dialog.Password->displayText();
        QTest::keyClick(dialog.Password, Qt::Key_Return);  // OK is the default button
    });
    std::string userName, password;
    QVERIFY(ui::LoginDialog(nullptr, "localhost:/data/a.fdb", userName, password));
    QVERIFY(seen);
    QCOMPARE(title, QString("Database Login"));
    QCOMPARE(database, QString("localhost:/data/a.fdb"));
    QCOMPARE(focusAtStart, QString("UserName"));
    QVERIFY(centred);
    // Of the 40 letters typed, the box keeps 31.
    QCOMPARE(userName, std::string(31, 'u'));
    QCOMPARE(password, std::string("s3cret"));
    QCOMPARE(shownPassword, QString("******"));
}

void TestLoginDialog::cancelChangesNothing() {
    QStringList captions;
    whenShown([&](ui::TLoginDialog& dialog) {
        for (auto* label : dialog.findChildren<QLabel*>()) captions << label->text();
        captions << dialog.OKButton->text() << dialog.CancelButton->text();
        // Both boxes are filled before Cancel, so copying them out despite the cancel would
        // replace "before" and "unchanged".
        QTest::keyClicks(dialog.UserName, "someone");
        QTest::keyClicks(dialog.Password, "pw");
        QTest::mouseClick(dialog.CancelButton, Qt::LeftButton);
    });
    std::string userName = "before", password = "unchanged";
    QVERIFY(!ui::LoginDialog(nullptr, "a.fdb", userName, password));
    QCOMPARE(userName, std::string("before"));
    QCOMPARE(password, std::string("unchanged"));
    QVERIFY(captions.contains("Database:"));
    // text() keeps the ampersand that marks the shortcut letter, so these checks cover the
    // shortcuts too.
    QVERIFY(captions.contains("&User Name:"));
    QVERIFY(captions.contains("&Password:"));
    QVERIFY(captions.contains("&OK"));
    QVERIFY(captions.contains("Cancel"));

    // Each whenShown serves a single dialog, so the second one, left by Escape, needs its own.
    whenShown([](ui::TLoginDialog& dialog) { QTest::keyClick(dialog.UserName, Qt::Key_Escape); });
    QVERIFY(!ui::LoginDialog(nullptr, "a.fdb", userName, password));
}

void TestLoginDialog::startsWithTheUserNameGiven() {
    QString userShown;
    QString focusAtStart;
    whenShown([&](ui::TLoginDialog& dialog) {
        userShown = dialog.UserName->text();
        // With a name already filled in, focus is expected on the password; the empty name in the
        // first test expects it on UserName.
        focusAtStart = QApplication::focusWidget()->objectName();
        QTest::keyClicks(dialog.Password, "pw");
        QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
    });
    // The name goes both ways: it fills the box on opening and is written back on OK.
    std::string userName = "SYSDBA", password;
    QVERIFY(ui::LoginDialog(nullptr, "a.fdb", userName, password));
    QCOMPARE(userShown, QString("SYSDBA"));
    QCOMPARE(focusAtStart, QString("Password"));
    QCOMPARE(userName, std::string("SYSDBA"));
    QCOMPARE(password, std::string("pw"));
}

QTEST_MAIN(TestLoginDialog)
#include "tst_LoginDialog.moc"
