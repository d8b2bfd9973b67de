/*
 * Undoes the schema changes that a journal lists as pending and reports those that could not be
 * undone. PutBack handles one kind of change: it asks stillChanged about each entry on a private
 * connection, runs the caller's undo where needed, and then records the entry as undone.
 * RecoverySteps makes the same test but only describes what would be done. RaiseLeftChanges takes
 * the results for keys, checks and triggers and turns them into one exception. JournalKey gives
 * the name under which a target's journal is found.
 */
#include "SchemaRestore.h"

#include <algorithm>
#include <cctype>

#include "PrivateConnection.h"
#include "QueryRows.h"
#include "Statements.h"
#include "common/TryFinally.h"
#include "ib/Exception.h"

namespace pump {

namespace {

using Kind = TJournalEntry::TKind;

// The server part of a connection string, lower case; empty for a file the
// embedded engine opens, and for this machine's own server, which opens the
// same files.
std::string serverOf(const std::string& databaseName) {
    std::string host;
    if (auto scheme = databaseName.find("://"); scheme != std::string::npos) {
        auto start = scheme + 3;
        host = databaseName.substr(start, databaseName.find_first_of(":/", start) - start);
    } else if (auto colon = databaseName.find(':'); colon != std::string::npos && colon > 1) {
        // A colon at index 1 is a drive letter, so "C:\data\a.fdb" has no server part, while
        // "srv/3050:/data/a.fdb" gives "srv/3050" here and "srv" after the next line.
        host = databaseName.substr(0, colon);
        host = host.substr(0, host.find('/'));  // host/port
    }
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]")
        host.clear();
    return host;
}

std::string describe(const TJournalEntry& entry) {
    switch (entry.Kind) {
        case Kind::TriggerOff:
            return "switch trigger " + entry.Object + " back on";
        case Kind::KeyDropped:
            return "re-create foreign key " + entry.Object + " on " + entry.Table;
        case Kind::CheckDropped:
            break;
    }
    return "re-create check constraint " + entry.Object + " on " + entry.Table;
}

// Whether the catalogue still shows the change: the trigger exists and is
// inactive, or the constraint is missing. Read in a transaction of its own, so it
// sees what the schema statements just committed.
bool stillChanged(TPrivateConnection& own, const TJournalEntry& entry) {
    ib::TIBSQL& query = own.Statement;
    const bool trigger = entry.Kind == Kind::TriggerOff;
    query.SQL.SetText(trigger ? sql::kTriggerInactive : sql::kConstraintCount);
    // Read committed lets a later call on the same connection see what an undo statement has
    // committed in between.
    own.Transaction.Params = {"read", "read_committed", "rec_version"};
    own.Transaction.StartTransaction();
    bool changed = false;
    common::TryFinally(
        [&] {
            query.Prepare();
            query.ParamByName(trigger ? "TRIGGERNAME" : "CONSTRAINTNAME").SetAsString(entry.Object);
            ForEachRow(query, [&](ib::TIBSQL& row) {
                // A trigger counts as changed only when its row exists and its flag is neither
                // NULL nor 0. A trigger dropped since then gives no row, so changed stays false
                // and nothing is run for it. For a constraint the query returns a count, and 0
                // means that it is missing.
                changed = trigger ? !row.Fields(0).IsNull() && row.Fields(0).AsInteger() != 0
                                  : row.Fields(0).AsInteger() == 0;
                return false;
            });
        },
        [&] {
            // Runs after a failure too, so the connection is ready for the next entry.
            query.FreeHandle();
            own.Transaction.EndSilently();
        });
    return changed;
}

}  // namespace

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string JournalKey(ib::TIBDatabase& target) {
    ib::TIBTransaction transaction(&target);
    transaction.Params = {"read", "read_committed", "rec_version"};
    ib::TIBSQL query(&target);
    // Without this the read would not go through the transaction made above, whose parameters and
    // end are under this function's control.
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
    const std::string server = serverOf(target.DatabaseName);
    // A file /data/a.fdb on server SRV gives "srv:/data/a.fdb"; reached through localhost it gives
    // just "/data/a.fdb".
    return server.empty() ? file : server + ":" + file;
}

TPutBack PutBack(TSchemaJournal& journal, const ib::TIBDatabase& target, Kind kind,
                 const std::function<void(const std::string& statement)>& undo,
                 std::exception_ptr& recordError) {
    TPutBack result;
    // The entries are copied, so the loop below does not walk the journal's own list while
    // RecordUndone is called on it.
    std::vector<TJournalEntry> entries;
    for (const auto& entry : journal.Pending())
        if (entry.Kind == kind) entries.push_back(entry);
    if (entries.empty()) return result;

    // May only be called inside a catch block: the bare throw raises the exception being handled
    // again to read its message. Once the inner handler ends, current_exception gives that same
    // outer exception.
    auto fail = [&](const TJournalEntry& entry) {
        result.Failed.push_back(entry.Undo);
        try {
            throw;
        } catch (const std::exception& e) {
            result.Errors.push_back(e.what());
        }
        if (!result.FirstError) result.FirstError = std::current_exception();
    };
    // A connection of its own: the run's may be lost, cancelled or in the
    // middle of a transaction that must not see these reads.
    TPrivateConnection own(target);
    try {
        own.Database.Open();
    } catch (const std::exception&) {
        // Without a connection nothing can be tested, so each entry counts as failed, with the
        // same message.
        for (const auto& entry : entries) fail(entry);
        return result;
    }
    for (const auto& entry : entries) {
        try {
            // An entry that is already back skips the undo but is still recorded as undone below.
            if (stillChanged(own, entry)) undo(entry.Undo);
        } catch (const std::exception&) {
            fail(entry);
            // Skips the recording, so the entry stays pending in the journal.
            continue;
        }
        try {
            journal.RecordUndone(kind, entry.Object);
        } catch (...) {
            // The change is back; only its record is missing, and recovery
            // checks the catalogue before it undoes anything.
            if (!recordError) recordError = std::current_exception();
        }
    }
    try {
        own.Database.Close();
    } catch (const std::exception&) {
        // Nothing of ours is open on it any more.
    }
    return result;
}

void RaiseLeftChanges(const TPutBackAll& result, const TSchemaJournal* journal,
                      std::exception_ptr runError, std::exception_ptr reportError) {
    // The names are bound by position and must follow the order of the members of TPutBackAll.
    const auto& [keys, checks, triggers] = result;
    std::string left;
    auto list = [&](const TPutBack& part, const char* heading) {
        if (part.Failed.empty()) return;
        left += heading;
        for (const auto& statement : part.Failed) left += "\n" + statement;
    };
    list(keys, "\nForeign keys not re-created:");
    list(checks, "\nCheck constraints not re-created:");
    list(triggers, "\nTriggers not switched back on:");
    if (!left.empty() && journal)
        left +=
            "\nThey stay in the schema journal " + journal->Path().string() +
            "; the next run on this target, or a recovery, puts them back once the rows allow it.";

    // The run's own error goes first, since a failed restore is often its consequence. PutBack
    // sets FirstError whenever it adds to Failed, so a list in left always has an error to travel
    // with.
    std::exception_ptr travelling = runError;
    for (const TPutBack* part : {&keys, &checks, &triggers})
        if (!travelling) travelling = part->FirstError;
    if (!travelling) travelling = reportError;
    if (!travelling) return;
    try {
        std::rethrow_exception(travelling);
    } catch (ib::Exception& e) {
        // The exception is caught by reference, so the bare throw passes on the same object with
        // the longer message.
        e.Message += left;
        throw;
    }
}

std::vector<TRecoveryStep> RecoverySteps(const ib::TIBDatabase& target,
                                         const std::vector<TJournalEntry>& entries) {
    std::vector<TRecoveryStep> steps;
    if (entries.empty()) return steps;
    TPrivateConnection own(target);
    own.Database.Open();
    // Unlike in PutBack, an entry that cannot be read ends the whole listing with its exception.
    for (const auto& entry : entries)
        steps.push_back({describe(entry), stillChanged(own, entry) ? entry.Undo : std::string()});
    own.Database.Close();
    return steps;
}

}  // namespace pump
