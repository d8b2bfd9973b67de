#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace ui {

enum class TAlign { alTop, alBottom, alRight, alClient };

// Keeps the aligned children of one container glued to its edges: top ones
// stacked downwards, bottom ones upwards, right ones leftwards, and a client
// one filling what is left of the container's contents rectangle. Each keeps
// its own height (top, bottom) or width (right). Hidden children are skipped
// and keep their last bounds.
//
// The geometry is recomputed at once, not on a later layout pass, whenever
// the container is resized or an aligned child is shown or hidden, and it is
// passed down to aligned containers inside, so code that hides one child can
// read the new bounds of another on the next line.
class TAligner : public QObject {
    Q_OBJECT
public:
    // Lives as a child of `container`.
    explicit TAligner(QWidget& container);

    void Add(QWidget& child, TAlign align);
    void Realign();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        TAlign align;
    };

    void place(QWidget& child, const QRect& bounds);

    QWidget& container_;
    std::vector<Entry> children_;
};

}  // namespace ui
