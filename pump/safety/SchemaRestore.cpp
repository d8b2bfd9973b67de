/*
 * Undoes recorded schema changes by comparing each with what the target's catalogue shows now.
 * PutBack first asks whether a change can come back at all, then whether it is still in force, and
 * hands the restoring statement to the caller's Undo, which also takes the change off the record.
 * What fails is gathered in a TPutBack, and RaiseLeftChanges turns five of these, one per kind,
 * into a single error. RecoverySteps asks the same catalogue question but only describes the
 * answer. The catalogue helpers take turns on one private connection with one statement and one
 * transaction, so each must finish before the next begins.
 */
#include "SchemaRestore.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "PrivateConnection.h"
#include "ServerName.h"
#include "common/TryFinally.h"
#include "ib/Exception.h"
#include "ib/Service.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

using Kind = TPendingChange::TKind;

// One number from a catalogue query with name parameters, in a
// transaction of its own, so it sees what the schema statements just committed.
std::int64_t countOf(TPrivateConnection& own, const char* text,
                     std::initializer_list<std::pair<const char*, std::string>> params) {
    // This is the connection's only statement, so countOf must not be called from inside the row
    // loop of another helper: it would replace the text being read.
    ib::TIBSQL& query = own.Statement;
    query.SQL.SetText(text);
    own.Transaction.Params = {"read", "read_committed", "rec_version"};
    own.Transaction.StartTransaction();
    // Stays zero when the query gives no row, and a null is read as zero too, so callers need no
    // special case for either.
    std::int64_t count = 0;
    common::TryFinally(
        [&] {
            query.Prepare();
            for (const auto& [name, value] : params) query.ParamByName(name).SetAsString(value);
            ForEachRow(query, [&](ib::TIBSQL& row) {
                count = row.Fields(0).IsNull() ? 0 : row.Fields(0).AsInt64();
                return false;
            });
        },
        [&] {
            // Runs on failure as well: the next helper starts this same transaction object again,
            // so it has to be ended here whatever happened.
            query.FreeHandle();
            own.Transaction.EndSilently();
        });
    return count;
}

// Whether the catalogue still shows the change: the trigger or the index
// is inactive, or the constraint is missing.
bool stillChanged(TPrivateConnection& own, const TPendingChange& change) {
    if (change.Kind == Kind::TriggerOff)
        return countOf(own, sql::kTriggerInactive, {{"TRIGGERNAME", change.Object}}) != 0;
    if (change.Kind == Kind::IndexOff)
        return countOf(own, sql::kIndexInactive, {{"INDEXNAME", change.Object}}) != 0;
    if (change.Kind == Kind::ForcedWritesOff) return countOf(own, sql::kForcedWritesOff, {}) != 0;
    // The sense turns round for dropped keys and checks: here the absence is the change, so a
    // count of 0 means still changed and 1 means already back.
    return countOf(own, sql::kConstraintCount, {{"CONSTRAINTNAME", change.Object}}) == 0;
}

bool hasTable(TPrivateConnection& own, const std::string& table) {
    return countOf(own, sql::kTableCount, {{"TABLENAME", table}}) > 0;
}

// Why the columns of `table` cannot carry the key any more; empty when they can.
std::string missingColumns(TPrivateConnection& own, const std::string& table,
                           const std::vector<std::string>& columns) {
    // Asked first so that a lost table is named as such, and not as the loss of its first column.
    if (!hasTable(own, table)) return "table " + table + " is no longer in the target";
    for (const auto& column : columns)
        if (countOf(own, sql::kColumnCount, {{"TABLENAME", table}, {"COLUMNNAME", column}}) == 0)
            return "column " + column + " of " + table + " is no longer in the target";
    return {};
}

// True when one unique key index of `table` has exactly these columns in this order. For columns
// (A, B), an index on (A, B) matches, while (B, A), (A) and (A, B, C) do not, because the
// comparison covers both lengths and each position.
bool hasUniqueKeyOn(TPrivateConnection& own, const std::string& table,
                    const std::vector<std::string>& columns) {
    own.Transaction.Params = {"read", "read_committed", "rec_version"};
    own.Transaction.StartTransaction();
    bool found = false;
    common::TryFinally(
        [&] {
            own.Statement.SQL.SetText(sql::kUniqueKeyIndexes);
            own.Statement.Prepare();
            // The index names are read completely before the statement gets its second text, since
            // both queries go through the one statement.
            const ib::TStringList indexes = CatalogueNames(own.Statement, "TABLENAME", table);
            own.Statement.SQL.SetText(sql::kIndexFields);
            own.Statement.Prepare();
            for (const auto& index : indexes) {
                const ib::TStringList fields = CatalogueNames(own.Statement, "INDEXNAME", index);
                found = found ||
                        std::equal(columns.begin(), columns.end(), fields.begin(), fields.end());
            }
        },
        [&] {
            own.Statement.FreeHandle();
            own.Transaction.EndSilently();
        });
    return found;
}

// Why `change` can never come back: what it needs is gone from the target.
// Empty when it can.
std::string whyItCannotComeBack(TPrivateConnection& own, const TPendingChange& change) {
    switch (change.Kind) {
        case Kind::TriggerOff:
            if (countOf(own, sql::kTriggerCount, {{"TRIGGERNAME", change.Object}}) == 0)
                return "trigger " + change.Object + " is no longer in the target";
            return {};
        case Kind::ForcedWritesOff:
            return {};
        case Kind::IndexOff:
            if (countOf(own, sql::kIndexCount, {{"INDEXNAME", change.Object}}) == 0)
                return "index " + change.Object + " is no longer in the target";
            return {};
        case Kind::KeyDropped:
            // A key that is in the catalogue again needs no further checks: PutBack then only
            // takes it off the record. Otherwise both tables, their columns and the referenced
            // unique key must be there, and the first one missing gives the reason.
            if (!stillChanged(own, change)) return {};
            if (auto reason = missingColumns(own, change.Table, change.Columns); !reason.empty())
                return reason;
            if (auto reason = missingColumns(own, change.ReferencedTable, change.ReferencedColumns);
                !reason.empty())
                return reason;
            if (!hasUniqueKeyOn(own, change.ReferencedTable, change.ReferencedColumns))
                return "the primary or unique key of " + change.ReferencedTable +
                       " that it references is no longer in the target";
            return {};
        case Kind::CheckDropped:
            break;
    }
    // Only the table can be looked up for a check. A lost column shows when the statement runs,
    // and PutBack retires the change then.
    if (stillChanged(own, change) && !hasTable(own, change.Table))
        return "table " + change.Table + " is no longer in the target";
    return {};
}

}  // namespace

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// For example "a\n-b\n\n-c" gives "a; b; c": an empty line adds nothing, and neither does a line
// that is just "-". Only one dash is taken from each line, so "--c" becomes "-c".
std::string OneLine(const std::string& text) {
    std::string line;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (!part.empty() && part.front() == '-') part.erase(0, 1);
        if (!part.empty()) line += (line.empty() ? "" : "; ") + part;
        start = end + 1;
    }
    return line;
}

std::string JournalKey(ib::TIBDatabase& target) {
    ib::TIBTransaction transaction(&target);
    transaction.Params = {"read", "read_committed", "rec_version"};
    ib::TIBSQL query(&target);
    query.SetTransaction(&transaction);
    query.SQL.SetText(sql::kDatabaseFile);
    transaction.StartTransaction();
    std::string file;
    common::TryFinally(
        [&] {
            query.Prepare();
            ForEachRow(query, [&](ib::TIBSQL& row) {
                file = row.Fields(0).AsTrimString();
                return false;
            });
        },
        [&] {
            query.FreeHandle();
            transaction.EndSilently();
        });
    // The server comes from the connection string and the file from the engine. A local target has
    // an empty server, so its key is the file alone, whether or not the string said localhost.
    const std::string server = ServerOf(target.DatabaseName);
    return server.empty() ? file : server + ":" + file;
}

std::vector<TPendingChange> PendingOf(const TTargetRecord& record, Kind kind) {
    std::vector<TPendingChange> changes;
    for (const auto& change : record.Pending())
        if (change.Kind == kind) changes.push_back(change);
    return changes;
}

TPutBack PutBack(const std::vector<TPendingChange>& changes, const ib::TIBDatabase& target,
                 const TPutBackActions& actions) {
    TPutBack result;
    if (changes.empty()) return result;

    const int dialect = target.SQLDialect();
    // Must be called from inside a catch block: the bare `throw` raises the exception being
    // handled once more to learn its type, and without one the program would terminate. Each call
    // adds one entry to every list of the result, so that an index means the same change in all of
    // them.
    auto fail = [&](const TPendingChange& change) {
        result.Failed.push_back(RestoreStatement(change, dialect));
        result.Changes.push_back(change);
        bool byRows = false;
        try {
            throw;
        } catch (const ib::EIBInterBaseError& e) {
            byRows = e.IsRefusedByRows();
            result.Errors.push_back(e.what());
        } catch (const std::exception& e) {
            result.Errors.push_back(e.what());
        }
        result.ByRows.push_back(byRows);
        result.Causes.push_back(std::current_exception());
        // Changes are tried in the order given, so this keeps the earliest failure, the one
        // RaiseLeftChanges may raise.
        if (!result.FirstError) result.FirstError = std::current_exception();
    };
    // The record goes first and the notice follows, so a change is not announced as retired while
    // it is still pending. If Undo raises, the change is counted as failed instead.
    auto retire = [&](const TPendingChange& change, const std::string& reason) {
        actions.Undo(change, "");
        actions.Retired(change, reason);
    };
    // A connection of its own: the run's may be lost, cancelled or in the
    // middle of a transaction that must not see these reads.
    TPrivateConnection own(target, TCatalogueCharSet{});
    try {
        own.Database.Open();
    } catch (const std::exception&) {
        // Without a catalogue to read, nothing is tried: each change is listed with the same
        // connection error, and its record is left alone.
        for (const auto& change : changes) fail(change);
        return result;
    }
    for (const auto& change : changes) {
        try {
            // Comes before the restoring statement, because a change whose table or key is gone
            // would fail on every run and stay pending for good.
            if (auto reason = whyItCannotComeBack(own, change); !reason.empty()) {
                retire(change, reason);
                continue;
            }
            try {
                // No SQL statement makes this change, so Undo gets an empty one and only removes
                // the record. If SetForcedWrites raises, Undo is not reached and the change stays
                // pending.
                if (change.Kind == Kind::ForcedWritesOff) {
                    // Back on first, then the record goes: a stop between
                    // leaves a record the next look finds already put back.
                    if (stillChanged(own, change)) ib::SetForcedWrites(target, true);
                    actions.Undo(change, "");
                    continue;
                }
                // When the catalogue shows the change undone already, the empty statement leaves
                // Undo just the record to remove, so repeating an interrupted restore does no
                // harm.
                actions.Undo(change,
                             stillChanged(own, change) ? RestoreStatement(change, dialect) : "");
            } catch (const ib::EIBInterBaseError& e) {
                // A CHECK names its columns only in its text: the engine says
                // when one of them is gone.
                if (change.Kind != Kind::CheckDropped || !e.IsUnknownColumn()) throw;
                retire(change, "a column it uses is no longer in the target (" +
                                   FirstLine(e.Message) + ")");
            }
        } catch (const std::exception&) {
            // Collects the failure and goes on with the next change, so one refused index does not
            // keep the others from coming back.
            fail(change);
        }
    }
    try {
        own.Database.Close();
    } catch (const std::exception&) {
        // Nothing of ours is open on it any more.
    }
    return result;
}

void RaiseLeftChanges(const TPutBackAll& result, std::exception_ptr runError,
                      std::exception_ptr reportError) {
    // The names are bound by position and all five parts have the same type, so they must follow
    // the field order of TPutBackAll: a swap would compile and put failures under the wrong
    // heading.
    const auto& [indexes, keys, checks, triggers, forcedWrites] = result;
    std::string left;
    auto list = [&](const TPutBack& part, const char* heading) {
        if (part.Failed.empty()) return;
        left += heading;
        for (std::size_t i = 0; i < part.Failed.size(); ++i) {
            left += "\n" + part.Failed[i];
            if (i < part.Errors.size()) left += "\n  (" + FirstLine(part.Errors[i]) + ")";
        }
    };
    list(indexes, "\nIndexes not rebuilt:");
    list(keys, "\nForeign keys not re-created:");
    list(checks, "\nCheck constraints not re-created:");
    list(triggers, "\nTriggers not switched back on:");
    list(forcedWrites, "\nForced writes not switched back on:");
    if (!left.empty())
        left += "\nThey stay in the target's record of pending schema changes (table " +
                std::string(sql::kRecordTable) +
                "); the next run on this target, or a recovery, puts them back once what stopped "
                "each (said below it) is mended.";

    // The run's own error wins, as the cause the user needs to see; failures to restore are then
    // still told in the text added to it. Without one, the first failing kind in this order is
    // raised, and a failed report comes last.
    std::exception_ptr travelling = runError;
    for (const TPutBack* part : {&indexes, &keys, &checks, &triggers, &forcedWrites})
        if (!travelling) travelling = part->FirstError;
    if (!travelling) travelling = reportError;
    if (!travelling) return;
    try {
        std::rethrow_exception(travelling);
    } catch (ib::Exception& e) {
        // The handler holds a reference and rethrows with a bare `throw`, so the error keeps its
        // actual type along with the longer message. Only an ib::Exception has a Message to
        // extend; other exceptions pass as they are.
        e.Message += left;
        throw;
    }
}

// Changes nothing in the target. Unlike PutBack it raises the first error it meets, and it does
// not ask whether a change can still come back, so it may show a statement for one that PutBack
// would retire.
std::vector<TRecoveryStep> RecoverySteps(const ib::TIBDatabase& target,
                                         const std::vector<TPendingChange>& changes) {
    std::vector<TRecoveryStep> steps;
    if (changes.empty()) return steps;
    TPrivateConnection own(target, TCatalogueCharSet{});
    own.Database.Open();
    for (const auto& change : changes)
        steps.push_back({Describe(change), stillChanged(own, change)
                                               ? RestoreStatement(change, target.SQLDialect())
                                               : std::string()});
    own.Database.Close();
    return steps;
}

}  // namespace pump
