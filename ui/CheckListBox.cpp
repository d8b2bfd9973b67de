/*
 * Fills a wrapping list with checkable items and sizes its grid so that the wanted number of
 * columns fits the viewport, again after each resize; the name's bytes travel beside the displayed
 * text in an item data role.
 */
#include "CheckListBox.h"

#include <QByteArray>
#include <algorithm>

namespace ui {

namespace {
constexpr int kBytesRole = Qt::UserRole;
}

TCheckListBox::TCheckListBox(QWidget& parent, const char* name, int columns, int itemHeight)
    : QListWidget(&parent), columns_(columns), itemHeight_(itemHeight) {
    setObjectName(name);
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fitColumns();
}

void TCheckListBox::AddItem(const std::string& text) {
    QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    auto* item = new QListWidgetItem(QString::fromUtf8(bytes), this);  // owned by the list
    // fromUtf8 replaces invalid sequences, so the text may differ from the bytes; Item reads this
    // role instead.
    item->setData(kBytesRole, bytes);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
}

std::string TCheckListBox::Item(int index) const {
    return item(index)->data(kBytesRole).toByteArray().toStdString();
}

bool TCheckListBox::Checked(int index) const {
    return item(index)->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int index, bool checked) {
    item(index)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TCheckListBox::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    fitColumns();
}

void TCheckListBox::fitColumns() {
    // Division rounds down so that the columns fit: 302 pixels in 3 columns give cells of 100.
    // columns_ must not be 0.
    setGridSize(QSize(std::max(1, viewport()->width() / columns_), itemHeight_));
}

}  // namespace ui
