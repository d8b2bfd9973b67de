#pragma once
// A run that ends on a full disk says so first: the engine's own words
// ("I/O error during write ...", or a transaction it then marked invalid)
// do not tell a user what happened or what to do.

#include <exception>
#include <string>

namespace pump {

// `error` itself, its message led by what a full disk means where it is
// one: the target's disk (or the disk of the file the engine named) is
// full, and what to do, before the engine's text. `targetName`: the
// target's connection string.
std::exception_ptr SayWhenDiskFull(std::exception_ptr error, const std::string& targetName);

}  // namespace pump
