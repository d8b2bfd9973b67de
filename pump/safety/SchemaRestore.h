#pragma once
// Putting back what the target's record holds as changed: each change
// only where the catalogue still shows it, every failure collected rather
// than the first one raised, a change that can never come back retired
// with a word, and the message that names what is left.

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "TargetRecord.h"

namespace ib {
class TIBDatabase;
}

namespace pump {

// What putting back one kind of change left.
struct TPutBack {
    std::vector<std::string> Failed;  // the statements that failed
    std::vector<std::string> Errors;  // why, one message per failed statement
    std::exception_ptr FirstError;
};

struct TPutBackAll {
    TPutBack Keys, Checks, Triggers;
};

// A pending change, said in words, with the statement that puts it back.
struct TRecoveryStep {
    std::string Description;  // "switch trigger T back on", "re-create foreign key K on T"
    std::string Statement;    // empty when the catalogue shows it back already
};

// The name an earlier version gave the target's schema journal file: the
// file as the engine names it, after the name of a remote server. `target`
// must be connected; reads in a transaction of its own.
std::string JournalKey(ib::TIBDatabase& target);

// How putting back one change is done and told.
struct TPutBackActions {
    // Runs the statement (empty: nothing to run) and removes the record.
    std::function<void(const TPendingChange& change, const std::string& statement)> Undo;
    // Tells that `change` can never come back, and why; its record is gone.
    std::function<void(const TPendingChange& change, const std::string& reason)> Retired;
};

// Puts back the record's pending changes of `kind`, where the catalogue
// (read on a connection of its own) still shows them; a change whose
// table, column, trigger or referenced key is gone is retired. Never stops
// at the first failure.
TPutBack PutBack(const TTargetRecord& record, const ib::TIBDatabase& target,
                 TPendingChange::TKind kind, const TPutBackActions& actions);

// Raises `runError`, else the first failure (keys, checks, triggers), else
// `reportError`, its message extended by what `result` left and that it
// stays in the target's record; returns when there is no error.
void RaiseLeftChanges(const TPutBackAll& result, std::exception_ptr runError,
                      std::exception_ptr reportError);

// The first line of an error's message, for a one-line notice.
std::string FirstLine(const std::string& text);

// Each change as a recovery would take it, read on a connection of its own.
std::vector<TRecoveryStep> RecoverySteps(const ib::TIBDatabase& target,
                                         const std::vector<TPendingChange>& changes);

}  // namespace pump
