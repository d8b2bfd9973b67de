#pragma once
// What a database that cannot be opened is told with: which one, and what
// to do about the failures a user meets most (a path with no file, a login
// the server refuses, a file the server's own user may not open).

#include <string>

namespace ib {
class Exception;
class TIBDatabase;
}  // namespace ib

namespace pump {

// "cannot open the source database 'PATH': MESSAGE", and on a line of its
// own what to do where the failure says it. `role`: "source" or "target".
std::string OpenFailure(const std::string& role, const ib::TIBDatabase& db, const ib::Exception& e);

}  // namespace pump
