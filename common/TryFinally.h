#pragma once
// Runs a clean-up after a body whether the body returned or raised. An error
// of the clean-up takes the place of the one that was travelling, as a
// "finally" block does; a destructor could not do that without terminating.

namespace common {

template <class Body, class Cleanup>
void TryFinally(Body&& body, Cleanup&& cleanup) {
    try {
        body();
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
}

}  // namespace common
