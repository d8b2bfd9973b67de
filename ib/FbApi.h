#pragma once
// Internal to the access layer: the one place that touches fbclient's OO API
// plumbing (master interface, status vectors, interface ownership).

#include <firebird/Interface.h>

#include <memory>
#include <type_traits>

#include "FbRef.h"

namespace ib::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();
Firebird::IProvider* provider();

// Raises the EIBInterBaseError that describes a failed call.
[[noreturn]] void raise(Firebird::IStatus* status);
// The same for a legacy call's status vector (the array calls), so that its
// error reads and carries its codes exactly as an OO call's does.
[[noreturn]] void raise(const ISC_STATUS* vector);

// The calls that end an interface's life. Each goes through Status::end or
// Status::endSilently, the one home of what an owner does after it.
inline constexpr auto Commit = [](Firebird::ITransaction* t, Firebird::CheckStatusWrapper* s) {
    t->commit(s);
};
inline constexpr auto Rollback = [](Firebird::ITransaction* t, Firebird::CheckStatusWrapper* s) {
    t->rollback(s);
};
inline constexpr auto Close = [](auto* cursorOrBlob, Firebird::CheckStatusWrapper* s) {
    cursorOrBlob->close(s);
};
inline constexpr auto Free = [](Firebird::IStatement* st, Firebird::CheckStatusWrapper* s) {
    st->free(s);
};
inline constexpr auto Detach = [](Firebird::IAttachment* a, Firebird::CheckStatusWrapper* s) {
    a->detach(s);
};
inline constexpr auto DropDatabase = [](Firebird::IAttachment* a, Firebird::CheckStatusWrapper* s) {
    a->dropDatabase(s);
};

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

    // Runs an ending call (Commit, Rollback, Close, Free, Detach, DropDatabase)
    // on `ref`'s interface, which `ref` no longer holds afterwards. When the
    // call fails it raises and `ref` keeps the interface, still alive (a
    // transaction whose commit failed can be rolled back).
    template <class T, class End>
    void end(Ref<T>& ref, End endCall) {
        call([&](auto* s) { endCall(ref.get(), s); });
        letGo(ref);
    }

    // The same for clean-up paths that must not throw: `ref` is empty
    // afterwards either way; a failed ending call leaves the interface to its
    // release() (which rolls a transaction back, frees a statement). Returns
    // whether the call succeeded.
    template <class T, class End>
    bool endSilently(Ref<T>& ref, End endCall) noexcept {
        const bool ended = tryCall([&](auto* s) { endCall(ref.get(), s); });
        if (ended)
            letGo(ref);
        else
            ref.reset();
        return ended;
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
    // Firebird 3's ending calls release the interface when they succeed, so
    // the owner lets go without releasing it again. Newer headers keep these
    // names for calls that leave the release to the caller (the releasing ones
    // become deprecated): with those, this resets instead.
    template <class T>
    static void letGo(Ref<T>& ref) noexcept {
        (void)ref.release();
    }

    Firebird::IStatus* status_;
    Firebird::CheckStatusWrapper wrapper_;
};

}  // namespace ib::fb
