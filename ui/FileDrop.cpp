#include "FileDrop.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <optional>

namespace ui {

namespace {

// The local path of a drop's first URL, when that is a local file.
std::optional<QString> firstLocalFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return std::nullopt;
    return urls.first().toLocalFile();
}

// Only the path is taken: the source must never be told that the file was
// moved, or it might remove it.
std::optional<Qt::DropAction> pathAction(Qt::DropActions possible) {
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction})
        if (possible.testFlag(action)) return action;
    return std::nullopt;
}

class TFileDropFilter : public QObject {
public:
    explicit TFileDropFilter(QLineEdit& edit) : QObject(&edit), edit_(edit) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        // QDragEnterEvent and QDragMoveEvent are drop events too.
        auto& drop = static_cast<QDropEvent&>(*event);
        const std::optional<QString> path = firstLocalFile(drop.mimeData());
        const std::optional<Qt::DropAction> action = pathAction(drop.possibleActions());
        if (edit_.isReadOnly() || !path || !action) return false;
        drop.setDropAction(*action);
        drop.accept();
        if (type == QEvent::Drop) replaceText(*path);
        return true;
    }

private:
    // As typing over a selection of everything does.
    void replaceText(const QString& text) {
        edit_.selectAll();
        edit_.insert(text);
    }

    QLineEdit& edit_;
};

}  // namespace

void AcceptFileDrops(QLineEdit& edit) {
    edit.setAcceptDrops(true);
    edit.installEventFilter(new TFileDropFilter(edit));
}

}  // namespace ui
