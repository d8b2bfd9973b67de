#pragma once
// Database properties that only the services API changes.

namespace ib {

class TIBDatabase;

// Switches forced (synchronous) writes of the database `like` names on or off
// through the service manager that serves it: the server's for "host:/path"
// or "host/port:/path", the embedded engine's for a plain path. Logs in with
// `like`'s user_name, password and sql_role_name; `like` need not be
// connected. Raises EIBInterBaseError with the engine's message, prefixed by
// what was attempted, when the service refuses (no such database, a login
// that does not own the database).
void SetForcedWrites(const TIBDatabase& like, bool on);

}  // namespace ib
