#pragma once

#include "ib/Exception.h"

namespace ui {

// Ends a command without a message: the window's top-level handler, which
// shows every other error in a box, lets this one pass in silence. Raised for
// a cancelled login and for a refused run that has already said why.
class EAbort : public ib::Exception {
public:
    EAbort() : ib::Exception("Operation aborted") {}
};

}  // namespace ui
