#pragma once
// Putting back what the schema journal records as changed on the target:
// each undo statement only where the catalogue still shows the change, every
// failure collected rather than the first one raised, and the message that
// names what is left.

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "Journal.h"

namespace ib {
class TIBDatabase;
}

namespace pump {

// What putting back one kind of change left.
struct TPutBack {
    std::vector<std::string> Failed;  // the undo statements that failed
    std::vector<std::string> Errors;  // why, one message per failed statement
    std::exception_ptr FirstError;
};

struct TPutBackAll {
    TPutBack Keys, Checks, Triggers;
};

// A pending change, said in words, with the statement that undoes it.
struct TRecoveryStep {
    std::string Description;  // "switch trigger T back on", "re-create foreign key K on T"
    std::string Statement;    // empty when the catalogue shows it back already
};

// The name of the target's journal: the file as the engine names it (not as
// the user typed it: an alias, a relative path or the server's name for
// this machine find one journal), after the name of a remote server.
// `target` must be connected; reads in a transaction of its own.
std::string JournalKey(ib::TIBDatabase& target);

// Puts back the pending changes of `kind`: runs `undo` with each one's
// statement where the catalogue (read on a connection of its own) still
// shows the change, and records it undone. Never stops at the first
// failure. A record that cannot be written (the change is back) is kept in
// `recordError` unless that holds one already.
TPutBack PutBack(TSchemaJournal& journal, const ib::TIBDatabase& target, TJournalEntry::TKind kind,
                 const std::function<void(const std::string& statement)>& undo,
                 std::exception_ptr& recordError);

// Raises `runError`, else the first failure (keys, checks, triggers), else
// `reportError`, its message extended by what `result` left and where it
// stays (`journal`, when there is one); returns when there is no error.
void RaiseLeftChanges(const TPutBackAll& result, const TSchemaJournal* journal,
                      std::exception_ptr runError, std::exception_ptr reportError);

// The first line of an error's message, for a one-line notice.
std::string FirstLine(const std::string& text);

// Each entry as a recovery would take it, read on a connection of its own.
std::vector<TRecoveryStep> RecoverySteps(const ib::TIBDatabase& target,
                                         const std::vector<TJournalEntry>& entries);

}  // namespace pump
