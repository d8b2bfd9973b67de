#pragma once
// Internal to the access layer: the one place that touches fbclient's OO API
// plumbing (master interface, status vectors, interface ownership).

#include <firebird/Interface.h>

#include <memory>

#include "FbRef.h"
#include <type_traits>

namespace ib::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();
Firebird::IProvider* provider();

// Raises the EIBInterBaseError that describes a failed call.
[[noreturn]] void raise(Firebird::IStatus* status);

// A reusable status vector. Allocated once per owner so that calls on the
// per-row path allocate nothing.
class Status {
public:
    Status() : status_(master()->getStatus()), wrapper_(status_) {}
    ~Status() { status_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    // Runs f(status) and raises EIBInterBaseError when it reported an error.
    template <class F>
    decltype(auto) call(F&& f) {
        wrapper_.init();
        if constexpr (std::is_void_v<std::invoke_result_t<F, Firebird::CheckStatusWrapper*>>) {
            f(&wrapper_);
            check();
        } else {
            decltype(auto) result = f(&wrapper_);
            check();
            return result;
        }
    }

    // Runs f(status) and reports whether it succeeded, for clean-up paths
    // that must not throw.
    template <class F>
    bool tryCall(F&& f) noexcept {
        wrapper_.init();
        f(&wrapper_);
        return !(wrapper_.getState() & Firebird::IStatus::STATE_ERRORS);
    }

    // Raw wrapper for calls whose result codes carry meaning (fetchNext).
    Firebird::CheckStatusWrapper* fresh() {
        wrapper_.init();
        return &wrapper_;
    }
    void check() {
        if (wrapper_.getState() & Firebird::IStatus::STATE_ERRORS) raise(status_);
    }

private:
    Firebird::IStatus* status_;
    Firebird::CheckStatusWrapper wrapper_;
};

}  // namespace ib::fb
