/*
 * Computes child positions by cutting strips off one shrinking rectangle: top entries first, then
 * bottom, then right, and the client entries take what remains. An event filter on the container
 * and on each added child calls Realign, whose place step also calls Realign on an aligner found
 * directly under the placed child.
 */
#include "Aligner.h"

#include <QEvent>
#include <algorithm>

namespace ui {

TAligner::TAligner(QWidget& container) : QObject(&container), container_(container) {
    container_.installEventFilter(this);
}

void TAligner::Add(QWidget& child, TAlign align) {
    // Entries of equal alignment are placed in the order of Add, the first one nearest the edge.
    children_.push_back({&child, align});
    child.installEventFilter(this);
    Realign();
}

void TAligner::Realign() {
    QRect area = container_.contentsRect();
    auto visibleWith = [&](TAlign align, auto&& placeOne) {
        for (const Entry& e : children_)
            if (e.widget && e.align == align && e.widget->isVisibleTo(&container_))
                placeOne(*e.widget);
    };
    visibleWith(TAlign::alTop, [&](QWidget& w) {
        place(w, QRect(area.left(), area.top(), area.width(), w.height()));
        area.setTop(area.top() + w.height());
    });
    visibleWith(TAlign::alBottom, [&](QWidget& w) {
        // QRect::bottom() is top + height - 1, hence the + 1: in rows 0 to 99 a child 20 high
        // lands at 80, and the area then ends at row 79.
        place(w, QRect(area.left(), area.bottom() + 1 - w.height(), area.width(), w.height()));
        area.setBottom(area.bottom() - w.height());
    });
    visibleWith(TAlign::alRight, [&](QWidget& w) {
        place(w, QRect(area.right() + 1 - w.width(), area.top(), w.width(), area.height()));
        area.setRight(area.right() - w.width());
    });
    visibleWith(TAlign::alClient, [&](QWidget& w) { place(w, area); });
}

void TAligner::place(QWidget& child, const QRect& bounds) {
    child.setGeometry(bounds.left(), bounds.top(), std::max(0, bounds.width()),
                      std::max(0, bounds.height()));
    // A hidden window defers resize events; the children must follow now.
    if (auto* inner = child.findChild<TAligner*>(QString(), Qt::FindDirectChildrenOnly))
        inner->Realign();
}

bool TAligner::eventFilter(QObject* watched, QEvent* event) {
    const bool containerResized = watched == &container_ && event->type() == QEvent::Resize;
    const bool childToggled = watched != &container_ && (event->type() == QEvent::ShowToParent ||
                                                         event->type() == QEvent::HideToParent);
    if (containerResized || childToggled) Realign();
    // The event is only observed: false lets it go on to the widget.
    return false;
}

}  // namespace ui
