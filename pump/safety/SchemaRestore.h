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
    // Per failed statement: its change, and whether the rows refused it (a
    // duplicate for a unique index, a row that refers to none for a key).
    std::vector<TPendingChange> Changes;
    std::vector<bool> ByRows;
    std::vector<std::exception_ptr> Causes;
};

struct TPutBackAll {
    TPutBack Indexes, Keys, Checks, Triggers, ForcedWrites;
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

// Puts back `changes`, each where the catalogue (read on a connection of its
// own) still shows it; a change whose table, column, index, trigger or
// referenced key is gone is retired. Never stops at the first failure.
TPutBack PutBack(const std::vector<TPendingChange>& changes, const ib::TIBDatabase& target,
                 const TPutBackActions& actions);
// The record's pending changes of `kind`.
std::vector<TPendingChange> PendingOf(const TTargetRecord& record, TPendingChange::TKind kind);

// Raises `runError`, else the first failure (indexes, keys, checks, triggers), else
// `reportError`, its message extended by what `result` left and that it
// stays in the target's record; returns when there is no error.
void RaiseLeftChanges(const TPutBackAll& result, std::exception_ptr runError,
                      std::exception_ptr reportError);

// The first line of an error's message, for a one-line notice.
std::string FirstLine(const std::string& text);
// An engine's message of several lines as one: "a; b; c", each line's
// leading '-' gone.
std::string OneLine(const std::string& text);

// Each change as a recovery would take it, read on a connection of its own.
std::vector<TRecoveryStep> RecoverySteps(const ib::TIBDatabase& target,
                                         const std::vector<TPendingChange>& changes);

}  // namespace pump
