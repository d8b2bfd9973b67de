#pragma once
// Ownership of fbclient OO-API interfaces, usable in public headers without
// pulling in the whole API.

#include <memory>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
}  // namespace Firebird

namespace ib::fb {

// Owns one interface. Calls that end an interface's life (commit, rollback,
// close, free, detach, dropDatabase) go through fb::Status::end, which knows
// whether the owner must still release it.
struct Release {
    template <class T>
    void operator()(T* p) const noexcept {
        if constexpr (requires { p->release(); })
            p->release();
        else
            p->dispose();  // disposable interfaces (IXpbBuilder, IStatus)
    }
};
template <class T>
using Ref = std::unique_ptr<T, Release>;

}  // namespace ib::fb
