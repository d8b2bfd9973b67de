#pragma once
// The schema journal files of earlier versions, which kept the record of
// pending changes on the machine that ran the tool. A run takes over the
// file of its target: what it records moves into the target's own record
// and the file goes.

#include <filesystem>
#include <string>
#include <vector>

#include "PendingChange.h"

namespace pump {

// One change a journal file records, with the statement that undoes it.
struct TJournalEntry {
    using TKind = TPendingChange::TKind;
    TKind Kind = TKind::TriggerOff;
    std::string Table;   // the constraint's table; empty for a trigger
    std::string Object;  // the trigger or the constraint name
    std::string Undo;    // ALTER TRIGGER ... ACTIVE / ALTER TABLE ... ADD CONSTRAINT ...

    bool operator==(const TJournalEntry&) const = default;
};

class TSchemaJournal {
public:
    // $XDG_STATE_HOME/zqdatapump/journals, else ~/.local/state/zqdatapump/journals.
    static std::filesystem::path DefaultFolder();
    // The journal file of the target that `databaseKey` identifies.
    static std::filesystem::path PathFor(const std::filesystem::path& folder,
                                         const std::string& databaseKey);
    // The journal file in `folder` of the database `databaseKey` names
    // (JournalKey), under that name or, as an earlier version named files
    // after the name that was typed, under any other name for the same file
    // on the same server. Empty when there is none.
    static std::filesystem::path Find(const std::filesystem::path& folder,
                                      const std::string& databaseKey);
    // The changes not yet undone in the journal at `path`; none when there
    // is no such file. Raises ib::Exception when it cannot be read.
    static std::vector<TJournalEntry> ReadPending(const std::filesystem::path& path);
    // Why the file at `path` must not be taken over: a link, not a plain
    // file, or one another user owns or may write. Empty when it may.
    static std::string Untrusted(const std::filesystem::path& path);
    // The file at `path` as one file, not its name: device, inode, size and
    // change time. Raises ib::Exception when it cannot be read.
    static std::string Identity(const std::filesystem::path& path);
};

// The facts of a journal entry, read back from its statement. Only a
// statement exactly as this tool builds it from those facts is taken, so a
// journal file cannot make a run execute a statement of its own. Raises
// ib::Exception naming the statement otherwise.
TPendingChange FactsOf(const TJournalEntry& entry, int dialect);

}  // namespace pump
