// When the window asks for a login and what it does with the answer: once
// per edited name, cancelled, refused by the server, and the connections a
// failed start must not leave open.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ScriptedDialogs.h"
#include "WindowRig.h"

using namespace uitest;

// Each test builds its own rig, types names into the window's edits, clicks its buttons and
// compares the recorded dialogs with the form's pending flags and connection parameters. Login
// answers must be queued before the click that asks for them, since a click runs its whole command
// before it returns. The recorded logins, errors and messages pile up through a test, so the
// expected sizes are running totals and an index into the logins gives the order of asking. An
// edit sets a database's pending flag, and a login that leads to an open connection clears it.
class TestWindowLogin : public QObject {
    Q_OBJECT

private slots:
    void loginAskedOncePerEditedName();
    void cancelledLoginChangesNothing();
    void failedConnectKeepsLoginPending();
    void serverRunUsesOneLoginPerDatabase();
    void failedStartLeavesNoDatabaseConnected_data();
    void failedStartLeavesNoDatabaseConnected();
};

void TestWindowLogin::loginAskedOncePerEditedName() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    auto& logins = rig.dialogs->logins;
    typeText(form.edtSource, rig.source->name());
    QVERIFY(form.SourceLoginPending && !form.TargetLoginPending);

    // The password is made up so that it can be recognised in Params; the rig's database opens
    // with it, as the empty error list at the end shows.
    rig.dialogs->answers.push_back({true, kSysdba, "first"});
    click(form.btnRefresh);
    QCOMPARE(logins.size(), std::size_t{1});
    QCOMPARE(logins[0].databaseName, rig.source->name());
    QCOMPARE(form.dbsSource.Params, ib::TStringList({"user_name=SYSDBA", "password=first"}));
    QVERIFY(!form.SourceLoginPending);
    // No answer is queued here: with the flag cleared, Refresh must reuse the parameters already
    // held.
    click(form.btnRefresh);
    QCOMPARE(logins.size(), std::size_t{1});

    // Typing and deleting a character is an edit.
    QTest::keyClick(form.edtSource, Qt::Key_X);
    // The name now reads as it did before, so the flag has to follow the edit itself and not a
    // comparison of texts.
    QTest::keyClick(form.edtSource, Qt::Key_Backspace);
    QVERIFY(form.SourceLoginPending);
    rig.dialogs->answers.push_back({true, "", ""});
    click(form.btnRefresh);
    QCOMPARE(logins.size(), std::size_t{2});
    // An accepted but empty answer replaces both entries; SYSDBA and "first" must not survive as
    // defaults.
    QCOMPARE(form.dbsSource.Params, ib::TStringList({"user_name=", "password="}));

    // Editing only the target asks nothing at Refresh, and once at OK.
    typeText(form.edtTarget, rig.target->name());
    click(form.btnRefresh);
    QCOMPARE(logins.size(), std::size_t{2});
    // One answer is enough for this run: the source login given at Refresh still holds, and only
    // the target's is pending.
    answerSysdba(rig);
    click(form.btnSelectNone);
    toggleItem(form.lstTables, kParent);
    click(form.btnOk);
    QCOMPARE(rig.dialogs->messages, std::vector<std::string>{"Pump complete."});
    QCOMPARE(logins.size(), std::size_t{3});
    QCOMPARE(logins[2].databaseName, rig.target->name());
    click(form.btnOk);
    QCOMPARE(logins.size(), std::size_t{3});

    // Both edited: the source is asked first, each once.
    typeText(form.edtSource, rig.source->name());
    typeText(form.edtTarget, rig.target->name());
    // Retyping the same names makes both logins pending again, so the total goes from 3 to 5, with
    // the source at index 3 and the target at index 4.
    answerSysdba(rig, 2);
    click(form.btnOk);
    QCOMPARE(logins.size(), std::size_t{5});
    QCOMPARE(logins[3].databaseName, rig.source->name());
    QCOMPARE(logins[4].databaseName, rig.target->name());
    // The dialog opens with no user name even after SYSDBA was accepted earlier.
    for (const auto& login : logins) QCOMPARE(login.userNameShown, std::string());
    QVERIFY(rig.dialogs->errors.empty());
}

void TestWindowLogin::cancelledLoginChangesNothing() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    rig.dialogs->answers.push_back({true, kSysdba, "kept"});
    typeText(form.edtSource, rig.source->name());
    click(form.btnRefresh);
    // Unticking one table makes the list differ from a freshly read one, so a reload during the
    // cancelled Refresh would show in the ticks.
    toggleItem(form.lstTables, kSkipped);
    const QList<bool> ticksBefore = ticks(form.lstTables);

    // At Refresh: the list and the parameters stay, the login stays pending.
    QTest::keyClick(form.edtSource, Qt::Key_End);
    // End has dropped any selection, which the space would otherwise replace together with the
    // name.
    QTest::keyClick(form.edtSource, Qt::Key_Space);
    QTest::keyClick(form.edtSource, Qt::Key_Backspace);
    rig.dialogs->answers.push_back({false, "", ""});
    click(form.btnRefresh);
    QCOMPARE(rig.dialogs->logins.size(), std::size_t{2});
    QCOMPARE(form.lstTables->count(), 4);
    QCOMPARE(ticks(form.lstTables), ticksBefore);
    // These are the values from the first login: a cancelled dialog must not write to Params.
    QCOMPARE(form.dbsSource.Params, ib::TStringList({"user_name=SYSDBA", "password=kept"}));
    QVERIFY(form.SourceLoginPending);

    // At the start of a run: back to the selection, nothing copied.
    typeText(form.edtTarget, rig.target->name());
    rig.dialogs->answers.push_back({true, kSysdba, ""});  // the source, asked again
    rig.dialogs->answers.push_back({false, "", ""});      // the target
    // The cancelled Refresh left the source login pending, so this run asks for both databases and
    // the total goes from 2 to 4.
    click(form.btnOk);
    QCOMPARE(rig.dialogs->logins.size(), std::size_t{4});
    QVERIFY(rig.dialogs->errors.empty());
    QVERIFY(rig.dialogs->messages.empty());
    QVERIFY(selectionViewShown(form));
    // The source's login was accepted before the target's was cancelled, and it stays settled
    // although the run went no further.
    QVERIFY(form.TargetLoginPending && !form.SourceLoginPending);
    QVERIFY(form.dbsTarget.Params.Empty());
    QCOMPARE(rig.target->count("PARENT"), 0LL);
}

void TestWindowLogin::failedConnectKeepsLoginPending() {
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    typeText(form.edtSource, rig.PathIn("absent.fdb"));
    rig.dialogs->answers.push_back({true, kSysdba, "rejected"});
    click(form.btnRefresh);
    QCOMPARE(rig.dialogs->errors.size(), std::size_t{1});
    QVERIFY2(QString::fromStdString(rig.dialogs->errors[0]).contains("absent.fdb"),
             rig.dialogs->errors[0].c_str());
    QVERIFY(form.SourceLoginPending);
    // Unlike a cancelled login, a refused one has already been written to Params; the pending flag
    // is what makes the next Refresh ask again instead of reusing it.
    QCOMPARE(form.dbsSource.Params, ib::TStringList({"user_name=SYSDBA", "password=rejected"}));
    QCOMPARE(form.lstTables->count(), 0);

    rig.dialogs->answers.push_back({true, kSysdba, ""});
    click(form.btnRefresh);  // the same name, asked again
    QCOMPARE(rig.dialogs->logins.size(), std::size_t{2});
    QCOMPARE(rig.dialogs->errors.size(), std::size_t{2});

    // A box never edited has no name: no dialog, the access layer refuses.
    auto scripted = std::make_unique<TScriptedDialogs>();
    // The reference is taken before the pointer moves into the window, which owns the dialogs from
    // then on; it is valid only while the window lives.
    TScriptedDialogs& fresh = *scripted;
    ui::TfrmZQIBDataPump untouched(std::move(scripted));
    untouched.show();
    click(untouched.btnRefresh);
    QVERIFY(fresh.logins.empty());
    QCOMPARE(fresh.errors,
             std::vector<std::string>{"cannot open the source database '': Database name is "
                                      "missing"});
}

void TestWindowLogin::serverRunUsesOneLoginPerDatabase() {
    if (!zqtest::ServerConfigured()) QSKIP("needs the local server (ZQ_TEST_SERVER=1)");
    // A two-table cycle and a trigger in the target: the run drops and
    // re-creates the keys and switches the trigger on private connections.
    const std::vector<std::string> schema = {
        "CREATE TABLE PARENT (ID INTEGER NOT NULL PRIMARY KEY, FAVOURITE INTEGER)",
        "CREATE TABLE CHILD (ID INTEGER NOT NULL PRIMARY KEY, PARENT_ID INTEGER NOT NULL)",
        "ALTER TABLE CHILD ADD CONSTRAINT FK_CHILD_PARENT FOREIGN KEY (PARENT_ID) REFERENCES "
        "PARENT (ID)",
        "ALTER TABLE PARENT ADD CONSTRAINT FK_PARENT_FAVOURITE FOREIGN KEY (FAVOURITE) REFERENCES "
        "CHILD (ID)",
    };
    // The two tables refer to each other, so PARENT goes in with a NULL favourite, then CHILD, and
    // the update closes the cycle.
    const std::vector<std::string> rows = {
        "INSERT INTO PARENT VALUES (1, NULL)",
        "INSERT INTO CHILD VALUES (10, 1)",
        "UPDATE PARENT SET FAVOURITE = 10",
    };
    TRig rig(schema, rows,
             {"CREATE TRIGGER CHILD_BI FOR CHILD BEFORE INSERT AS BEGIN NEW.ID = -NEW.ID; END"},
             zqtest::Access::Server);
    QVERIFY(rig.shown);
    // Source and target get different logins, so parameters handed to the wrong connection would
    // not go unnoticed.
    zqtest::ServerUser reader(*rig.source, {"PARENT", "CHILD"});
    const std::string sysdbaPassword = zqtest::SysdbaPassword();
    const std::string wrongPassword = "wrong" + reader.password();
    auto& form = *rig.form;
    auto& dialogs = *rig.dialogs;
    const std::string log = rig.PathIn("server.log");

    typeText(form.edtSource, rig.source->name());
    typeText(form.edtTarget, rig.target->name());
    typeText(form.edtLog, log);
    dialogs.answers.push_back({true, reader.name(), reader.password()});
    click(form.btnRefresh);
    QCOMPARE(listItems(form.lstTables), QStringList({"CHILD", "PARENT"}));

    // A wrong target password: the server's error, and the login stays pending.
    dialogs.answers.push_back({true, kSysdba, wrongPassword});
    click(form.btnOk);
    QCOMPARE(dialogs.errors.size(), std::size_t{1});
    QVERIFY2(QString::fromStdString(dialogs.errors[0]).contains("user name and password"),
             dialogs.errors[0].c_str());
    QVERIFY(form.TargetLoginPending && !form.SourceLoginPending);

    dialogs.answers.push_back({true, kSysdba, sysdbaPassword});
    // Only the target is asked again. The error count stays at 1, which is the earlier refusal, so
    // this run added none.
    click(form.btnOk);
    QCOMPARE(dialogs.errors.size(), std::size_t{1});
    QCOMPARE(dialogs.messages, std::vector<std::string>{"Pump complete."});
    QCOMPARE(dialogs.logins.size(),
             std::size_t{3});  // source once, target twice; the schema connections never
    QCOMPARE(dialogs.logins[0].databaseName, rig.source->name());
    QCOMPARE(dialogs.logins[1].databaseName, rig.target->name());
    QCOMPARE(dialogs.logins[2].databaseName, rig.target->name());
    // With CHILD_BI left on, the child's ID 10 would arrive as -10 and the parent's favourite 10
    // would match no row; 1|10 here and 10|1 below show that the trigger was off during the copy.
    QCOMPARE(rig.target->rows("SELECT ID, FAVOURITE FROM PARENT"),
             std::vector<std::string>{"1|10"});
    QCOMPARE(rig.target->rows("SELECT ID, PARENT_ID FROM CHILD"), std::vector<std::string>{"10|1"});
    // Both foreign keys of the schema must be back after the run, hence 2.
    QCOMPARE(rig.target->scalar(
                 "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE = "
                 "'FOREIGN KEY'"),
             std::string("2"));

    const QString memo = form.mmoStatus->toPlainText();
    // These lines prove that the run really switched the trigger and rebuilt a key; without that
    // work, the count of three logins would say nothing about the connections that do it.
    QVERIFY(memo.contains("   SQL dbsTarget: ALTER TRIGGER CHILD_BI INACTIVE"));
    QVERIFY(memo.contains("DROP CONSTRAINT FK_PARENT_FAVOURITE"));
    QVERIFY(memo.contains("ADD CONSTRAINT FK_PARENT_FAVOURITE"));
    // The passwords went nowhere but into the connections.
    const std::string logged = readFile(log);
    // An empty log would pass the password searches below without proving anything.
    QVERIFY(!logged.empty());
    for (const std::string& password : {reader.password(), wrongPassword, sysdbaPassword}) {
        QVERIFY(!memo.contains(QString::fromStdString(password)));
        QVERIFY(logged.find(password) == std::string::npos);
        for (const auto& error : dialogs.errors) QVERIFY(error.find(password) == std::string::npos);
    }
}

void TestWindowLogin::failedStartLeavesNoDatabaseConnected_data() {
    QTest::addColumn<bool>("cancelTargetLogin");  // else the target cannot be opened
    QTest::addColumn<bool>("refreshAfter");       // else OK again
    // Cancelling is tried with OK only; the missing target is tried with both following commands.
    QTest::newRow("target login cancelled, then OK") << true << false;
    QTest::newRow("target missing, then OK") << false << false;
    QTest::newRow("target missing, then Refresh") << false << true;
}

// The source is connected first; a run that fails after that must not leave
// it open for the next command, which would then read the old database.
void TestWindowLogin::failedStartLeavesNoDatabaseConnected() {
    QFETCH(bool, cancelTargetLogin);
    QFETCH(bool, refreshAfter);
    TRig rig;
    QVERIFY(rig.shown);
    auto& form = *rig.form;
    zqtest::TestDatabase other(rig.dir, "other.fdb", kSchema);
    // Both additions tell this database from the rig's source: the extra table shows in the list
    // after Refresh, and row 7 shows in the target after OK.
    other.exec(std::vector<std::string>{"INSERT INTO PARENT VALUES (7, 'other')",
                                        "CREATE TABLE ONLY_OTHER (ID INTEGER)"});
    nameAndRefresh(rig);
    click(form.btnSelectNone);
    toggleItem(form.lstTables, kParent);
    if (cancelTargetLogin) {
        // The target named by nameAndRefresh has not been logged in to yet, so OK asks for it and
        // this answer cancels the run.
        rig.dialogs->answers.push_back({false, "", ""});
    } else {
        typeText(form.edtTarget, rig.PathIn("missing.fdb"));
        answerSysdba(rig);
    }
    click(form.btnOk);
    QVERIFY(rig.dialogs->messages.empty());
    // A cancelled login is no error and shows no box; a target that cannot be opened shows one.
    QCOMPARE(rig.dialogs->errors.size(), std::size_t(cancelTargetLogin ? 0 : 1));
    QVERIFY(!form.dbsSource.Connected() && !form.dbsTarget.Connected());

    typeText(form.edtSource, other.name());
    typeText(form.edtTarget, rig.target->name());
    // OK uses both answers. Refresh opens the source alone, so it uses the first and leaves the
    // second in the queue.
    answerSysdba(rig, 2);
    // Taken before the next command, this count is also the index of the first login that command
    // asks for.
    const std::size_t loginsBefore = rig.dialogs->logins.size();
    if (refreshAfter) {
        click(form.btnRefresh);
        QCOMPARE(listItems(form.lstTables),
                 QStringList({"CHILD", "NOTHING", "ONLY_OTHER", "PARENT", "SKIPPED"}));
    } else {
        click(form.btnOk);
        QCOMPARE(rig.dialogs->messages, std::vector<std::string>{"Pump complete."});
        // Row 7 exists only in the newly named source; a connection left open from the failed run
        // would have copied the old rows instead.
        QCOMPARE(rig.target->rows("SELECT ID, NAME FROM PARENT"),
                 std::vector<std::string>{"7|other"});
    }
    // QVERIFY leaves the test when it fails, so the index on the next line is read only if a new
    // login was recorded.
    QVERIFY(rig.dialogs->logins.size() > loginsBefore);
    QCOMPARE(rig.dialogs->logins[loginsBefore].databaseName, other.name());
    // The connections must be closed after a command that succeeds too, not just after the failed
    // start.
    QVERIFY(!form.dbsSource.Connected() && !form.dbsTarget.Connected());
}

// The Q_OBJECT class is defined in this source file, so its moc output has to be included here,
// after the class.
QTEST_MAIN(TestWindowLogin)
#include "tst_WindowLogin.moc"
