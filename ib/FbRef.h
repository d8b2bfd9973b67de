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

// Owns one interface. Calls that end an interface's life on success (commit,
// close, free, detach) must be followed by `.release()` on the owner; when
// they fail the owner still calls the interface's own release().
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
