#pragma once
// Named moments of a run at which a test build can stop the process, so that
// a test can kill it exactly there. Programs never install a handler; a point
// then costs one test of a pointer.

namespace pump {

using TTestPointHandler = void (*)(const char* point);

// Installed once, before any run, by a test build's main.
void SetTestPointHandler(TTestPointHandler handler) noexcept;
void TestPoint(const char* point);

}  // namespace pump
