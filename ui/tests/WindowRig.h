#pragma once
// The shared rig of the window's tests: two databases and a window wired to
// a script of answers, and what a user does to it and reads from it.

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DatabasePair.h"
#include "ScriptedDialogs.h"
#include "ui/CheckListBox.h"
#include "ui/Panel.h"
#include "ui/RunningTables.h"
#include "ui/frmZQIBDataPump.h"

namespace uitest {

// CHILD refers to PARENT; NOTHING stays empty; SKIPPED is left unticked in
// most runs; the view must not be listed.
inline const std::vector<std::string> kSchema = {
    "CREATE TABLE PARENT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
    "CREATE TABLE CHILD (ID INTEGER NOT NULL PRIMARY KEY, PARENT_ID INTEGER REFERENCES PARENT "
    "(ID))",
    "CREATE TABLE NOTHING (ID INTEGER)",
    "CREATE TABLE SKIPPED (ID INTEGER)",
    "CREATE VIEW PARENT_VIEW AS SELECT ID FROM PARENT",
};
inline const std::vector<std::string> kRows = {
    "INSERT INTO PARENT VALUES (1, 'one')", "INSERT INTO PARENT VALUES (2, 'two')",
    "INSERT INTO CHILD VALUES (10, 1)",     "INSERT INTO CHILD VALUES (11, 2)",
    "INSERT INTO CHILD VALUES (12, 1)",     "INSERT INTO SKIPPED VALUES (5)",
};
// Only in the target: would spoil every copied row if the run left it on.
inline const std::vector<std::string> kTargetTrigger = {
    "CREATE TRIGGER CHILD_BI FOR CHILD BEFORE INSERT AS BEGIN NEW.PARENT_ID = NULL; END",
};
// CHILD_BI's inactive flag in `db`: "0" once the run has switched it back on.
inline std::string childTriggerInactive(const zqtest::TestDatabase& db) {
    return db.scalar(
        "SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'CHILD_BI'");
}
// Rows of lstTables: the catalogue's name order.
enum { kChild, kNothing, kParent, kSkipped };

inline const std::string kSysdba = "SYSDBA";

// Two databases, a window wired to a script, shown.
struct TRig : zqtest::DatabasePair {
    explicit TRig(const std::vector<std::string>& schema = kSchema,
                  const std::vector<std::string>& sourceRows = kRows,
                  const std::vector<std::string>& targetOnly = kTargetTrigger,
                  zqtest::Access access = zqtest::Access::Embedded) {
        Make(schema, sourceRows, targetOnly, access);
        auto scripted = std::make_unique<TScriptedDialogs>();
        dialogs = scripted.get();
        form = std::make_unique<ui::TfrmZQIBDataPump>(std::move(scripted));
        form->show();
        shown = QTest::qWaitForWindowExposed(form.get());
    }

    TScriptedDialogs* dialogs = nullptr;  // owned by the form
    std::unique_ptr<ui::TfrmZQIBDataPump> form;
    bool shown = false;
};

// Replaces the text of an edit box by typing, as a user would.
inline void typeText(QLineEdit* edit, const std::string& text) {
    if (!edit->text().isEmpty()) {
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
    }
    QTest::keyClicks(edit, QString::fromStdString(text));
}

inline void click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

inline void clickBox(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(7, box->height() / 2));
}

inline void toggleItem(ui::TCheckListBox* list, int row) {
    list->setCurrentRow(row);
    QTest::keyClick(list, Qt::Key_Space);
}

inline void answerSysdba(TRig& rig, int times = 1) {
    for (int i = 0; i < times; ++i) rig.dialogs->answers.push_back({true, kSysdba, ""});
}

// Names both databases and lists the source's tables.
inline void nameAndRefresh(TRig& rig) {
    typeText(rig.form->edtSource, rig.source->name());
    typeText(rig.form->edtTarget, rig.target->name());
    answerSysdba(rig);
    click(rig.form->btnRefresh);
}

inline QStringList listItems(const ui::TCheckListBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << QString::fromStdString(list->Item(i));
    return items;
}

inline QList<bool> ticks(const ui::TCheckListBox* list) {
    QList<bool> result;
    for (int i = 0; i < list->count(); ++i) result << list->Checked(i);
    return result;
}

inline QStringList memoLines(const ui::TfrmZQIBDataPump& form) {
    return form.mmoStatus->toPlainText().split('\n');
}

inline QStringList linesStartingWith(const QStringList& lines, const QString& prefix) {
    QStringList result;
    for (const QString& line : lines)
        if (line.startsWith(prefix)) result << line;
    return result;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs `action` once, the first time the pump reports a table's end, after
// the window has handled that event, as a user acting during a run would.
inline void onFirstTableEnd(ui::TfrmZQIBDataPump& form, std::function<void()> action) {
    auto windowHandler = form.pmpTables.OnTableEnd;
    form.pmpTables.OnTableEnd = [windowHandler, action,
                                 done = false](pump::TKOVIBDataPump& pump) mutable {
        windowHandler(pump);
        if (!std::exchange(done, true)) action();
    };
}

inline void onFirstTableBegin(ui::TfrmZQIBDataPump& form, std::function<void()> action) {
    auto windowHandler = form.pmpTables.OnTableBegin;
    form.pmpTables.OnTableBegin = [windowHandler, action,
                                   done = false](pump::TKOVIBDataPump& pump) mutable {
        windowHandler(pump);
        if (!std::exchange(done, true)) action();
    };
}

// The view on screen, as the user sees it.
inline bool selectionViewShown(const ui::TfrmZQIBDataPump& form) {
    return form.pnlBodyTop->isVisible() && form.lstTables->isVisible() &&
           form.btnRefresh->isVisible() && !form.mmoStatus->isVisible() &&
           !form.prgStatus->isVisible();
}

inline bool statusViewShown(const ui::TfrmZQIBDataPump& form) {
    return !form.pnlBodyTop->isVisible() && !form.lstTables->isVisible() &&
           !form.btnRefresh->isVisible() && form.mmoStatus->isVisible() &&
           form.prgStatus->isVisible();
}

}  // namespace uitest
