#pragma once
// Which tables a run copies, under which names and with which filters,
// worked out from the command line and both catalogues before anything is
// changed.

#include <map>
#include <string>

#include "CommandLine.h"
#include "ib/Database.h"
#include "ib/StringList.h"

namespace cli {

struct Selection {
    ib::TStringList tables;                      // source tables as the catalogue spells them
    std::map<std::string, std::string> filters;  // source table -> condition
    std::map<std::string, std::string>
        targetNames;  // source table -> target table, renamed ones only

    const std::string& FilterOf(const std::string& sourceTable) const;
    const std::string& TargetOf(const std::string& sourceTable) const;
};

// Reads both catalogues (read-only; each connection is closed again) and
// resolves the TABLE, --where and --rename arguments. Raises UsageProblem for
// an unknown, ambiguous or repeated name, a --where or --rename for a table
// that is not copied, or a condition the source cannot prepare; raises
// ib::Exception when a database cannot be opened or a target table is missing.
// Opens `db`, the run's "source" or "target" (`role`); one that cannot be
// opened is NothingChanged, naming the role and what to do. Left open.
void OpenDatabase(ib::TIBDatabase& db, const std::string& role);

Selection SelectTables(const Settings& settings, ib::TIBDatabase& source, ib::TIBDatabase& target);

}  // namespace cli
