#include "Panel.h"

namespace ui {

TPanel::TPanel(QWidget& parent, const char* name, TBevel bevel, int borderWidth)
    : QFrame(&parent), aligner_(new TAligner(*this)) {
    setObjectName(name);
    if (bevel == TBevel::bvRaised) {
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        setLineWidth(1);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
    // The frame itself lives in the contents margins: the border comes on top.
    const int inset = frameWidth() + borderWidth;
    setContentsMargins(inset, inset, inset, inset);
}

}  // namespace ui
