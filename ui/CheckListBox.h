#pragma once

#include <QListWidget>
#include <string>

namespace ui {

// A list of tickable names laid out in a fixed number of columns that fill
// top to bottom, then left to right, scrolling sideways when they overflow.
// Items stay in the order they were added. Each item keeps the exact bytes
// it was given, so a name comes back unchanged even if it is not valid text.
class TCheckListBox : public QListWidget {
    Q_OBJECT
public:
    TCheckListBox(QWidget& parent, const char* name, int columns, int itemHeight);

    void AddItem(const std::string& text);  // unticked
    std::string Item(int index) const;
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitColumns();

    int columns_;
    int itemHeight_;
};

}  // namespace ui
