/*
 * Forwards point names to one process-wide handler.
 */
#include "TestPoint.h"

namespace pump {

namespace {
TTestPointHandler handler_ = nullptr;
}

void SetTestPointHandler(TTestPointHandler handler) noexcept {
    handler_ = handler;
}

void TestPoint(const char* point) {
    // What the handler throws passes to the caller.
    if (handler_) handler_(point);
}

}  // namespace pump
