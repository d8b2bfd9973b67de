#pragma once
// Which server a connection string names, and whether two names reach one
// server: an earlier version named its journal files after the name that
// was typed, and a target may since be reached under another.

#include <string>

namespace pump {

// The server part of a connection string, lower case; empty for a file the
// embedded engine opens, and for this machine's own server under the names
// localhost, 127.0.0.1 and ::1, which open the same files.
std::string ServerOf(const std::string& databaseName);

// The database file part of a connection string: what follows the server.
std::string FileOf(const std::string& databaseName);

// Whether the servers `a` and `b` (as ServerOf gives them) are one: the same
// name, both this machine (empty, a loopback address, this host's name or
// one of its addresses), or names that resolve to a shared address.
bool SameServer(const std::string& a, const std::string& b);

}  // namespace pump
