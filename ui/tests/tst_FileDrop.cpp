// A file dropped on a name box: the box takes its path, while other drops
// keep QLineEdit's own behaviour.

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include "ui/FileDrop.h"

namespace {

const QString kOld = "old.fdb";

// Enters, moves over and drops on the right end of `edit`, as a drag from
// another program does; gives whether the drop was accepted.
bool dragAndDrop(QLineEdit& edit, const QMimeData& data, Qt::DropActions actions) {
    const QPoint at(edit.width() - 2, edit.height() / 2);
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &move);
    QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &drop);
    return drop.isAccepted();
}

}  // namespace

class tst_FileDrop : public QObject {
    Q_OBJECT

private slots:
    void drop_data() {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("text");  // text/plain; null: none
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<int>("actions");
        QTest::addColumn<QString>("expected");  // null: unchanged, drop refused

        const int copyOrMove = Qt::CopyAction | Qt::MoveAction;
        const QString shop = "/tmp/zq data/shop.fdb";
        const QString shopUrl = QUrl::fromLocalFile(shop).toString();
        QTest::newRow("local file")
            << QStringList{shopUrl} << QString() << false << copyOrMove << shop;
        // File managers send the URLs as text as well: the path still wins.
        QTest::newRow("local file with text")
            << QStringList{shopUrl} << shopUrl << false << copyOrMove << shop;
        QTest::newRow("first of two files")
            << QStringList{shopUrl, QUrl::fromLocalFile("/tmp/b.fdb").toString()} << QString()
            << false << int(Qt::LinkAction) << shop;
        QTest::newRow("first URL not local") << QStringList{"https://example.org/a.fdb", shopUrl}
                                             << QString() << false << copyOrMove << QString();
        QTest::newRow("plain text inserted where dropped")
            << QStringList{} << QString("x") << false << copyOrMove << kOld + "x";
        QTest::newRow("read-only box")
            << QStringList{shopUrl} << QString() << true << copyOrMove << QString();
        // Taking a path offered only for a move could make the source delete it.
        QTest::newRow("file offered only to move")
            << QStringList{shopUrl} << QString() << false << int(Qt::MoveAction) << QString();
    }

    void drop() {
        QFETCH(QStringList, urls);
        QFETCH(QString, text);
        QFETCH(bool, readOnly);
        QFETCH(int, actions);
        QFETCH(QString, expected);

        QLineEdit edit(kOld);
        edit.setReadOnly(readOnly);
        ui::AcceptFileDrops(edit);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QSignalSpy changed(&edit, &QLineEdit::textChanged);
        QSignalSpy edited(&edit, &QLineEdit::textEdited);

        QMimeData data;
        if (!urls.isEmpty()) data.setUrls(QList<QUrl>(urls.begin(), urls.end()));
        if (!text.isNull()) data.setText(text);
        const bool accepted = dragAndDrop(edit, data, Qt::DropActions(actions));

        QCOMPARE(accepted, !expected.isNull());
        QCOMPARE(edit.text(), expected.isNull() ? kOld : expected);
        // As typing does: one change, told as an edit, and undoable.
        const int changes = expected.isNull() ? 0 : 1;
        QCOMPARE(changed.count(), changes);
        QCOMPARE(edited.count(), changes);
        if (changes) QCOMPARE(changed.first().first().toString(), expected);
        edit.undo();
        QCOMPARE(edit.text(), kOld);
    }
};

QTEST_MAIN(tst_FileDrop)
#include "tst_FileDrop.moc"
