#pragma once

#include <QFrame>

#include "Aligner.h"

namespace ui {

// A plain container: a one-pixel raised bevel or none, an optional border
// inside it, and its own aligned children.
class TPanel : public QFrame {
    Q_OBJECT
public:
    enum class TBevel { bvRaised, bvNone };

    TPanel(QWidget& parent, const char* name, TBevel bevel, int borderWidth = 0);

    // Places `child` (a child of this panel) by `align` from now on.
    void Align(QWidget& child, TAlign align) { aligner_->Add(child, align); }

private:
    TAligner* aligner_;  // owned by this panel
};

}  // namespace ui
