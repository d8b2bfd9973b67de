/*
 * Keeps a table in the target that records which schema changes are pending and how far an
 * unfinished run got. The constructor opens a connection of its own, takes the run lock as a row
 * inserted in a transaction it leaves open, and loads the pending changes into memory. Change and
 * PutBack hand ExecCatalogueStatement the schema statement together with the insert or delete of
 * its row, and touch the list in memory only after that returned. BeginRun, MarkComplete and
 * EndRun write the run's progress, which ReadRun gives back. Pending changes are checked for their
 * form and against the catalogue before a caller gets them.
 */
#include "TargetRecord.h"

#include <algorithm>
#include <tuple>

#include "common/Fields.h"
#include "common/TryFinally.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

using Kind = TPendingChange::TKind;

// The record's names for the kinds of change; its rows are read by people too.
constexpr const char* kTriggerOff = "TRIGGER OFF";
constexpr const char* kKeyDropped = "FOREIGN KEY DROPPED";
constexpr const char* kCheckDropped = "CHECK DROPPED";
constexpr const char* kIndexOff = "INDEX OFF";
constexpr const char* kForcedWritesOff = "FORCED WRITES OFF";

// These names are stored in the rows, and deleteChange finds its row by them, so a renamed kind
// would no longer match rows already in a target. CheckDropped leaves the switch and gets its name
// below it, so that every path returns one.
const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::TriggerOff:
            return kTriggerOff;
        case Kind::KeyDropped:
            return kKeyDropped;
        case Kind::IndexOff:
            return kIndexOff;
        case Kind::ForcedWritesOff:
            return kForcedWritesOff;
        case Kind::CheckDropped:
            break;
    }
    return kCheckDropped;
}

// A row no run of this tool wrote is left for a person, and nothing is done.
ib::Exception refusedRow(const std::string& kind, const std::string& object,
                         const std::string& why) {
    return ib::Exception(
        "The target's record of pending schema changes (table " + std::string(sql::kRecordTable) +
        ") holds a row this tool does not write (" + kind + " " + object + ": " + why +
        "). Nothing was changed. Check what the row asks, put back by hand what "
        "is right, then delete the row.");
}

// The reverse of kindName: a new kind needs its line in both. An unknown name raises instead of
// falling back to some kind, so one strange row stops the whole read before any change is acted
// on.
Kind kindOf(const std::string& name, const std::string& object) {
    if (name == kTriggerOff) return Kind::TriggerOff;
    if (name == kKeyDropped) return Kind::KeyDropped;
    if (name == kCheckDropped) return Kind::CheckDropped;
    if (name == kIndexOff) return Kind::IndexOff;
    if (name == kForcedWritesOff) return Kind::ForcedWritesOff;
    throw refusedRow(name, object, "a kind this version does not know");
}

// A field left empty can be stored as NULL without loss, because textOf turns NULL back into empty
// text.
void setText(ib::TIBSQL& query, const char* param, const std::string& value, bool nullWhenEmpty) {
    if (nullWhenEmpty && value.empty())
        query.ParamByName(param).Clear();
    else
        query.ParamByName(param).SetAsString(value);
}

// Writes the row in the caller's transaction and does not commit, so the row stands or falls with
// whatever else that transaction does.
void insertChange(ib::TIBDatabase& db, ib::TIBTransaction& transaction,
                  const TPendingChange& change, int entry) {
    ib::TIBSQL insert(&db);
    insert.SetTransaction(&transaction);
    insert.SQL.SetText(sql::kInsertChange);
    insert.Prepare();
    // Only a key has its column lists stored as text even when they are empty; for the other kinds
    // an empty list becomes NULL. The index direction is likewise a number for keys and NULL for
    // the rest.
    const bool key = change.Kind == Kind::KeyDropped;
    insert.ParamByName("ENTRY").SetAsInteger(entry);
    setText(insert, "KIND", kindName(change.Kind), false);
    setText(insert, "OBJECT_NAME", change.Object, false);
    setText(insert, "TABLE_NAME", change.Table, true);
    setText(insert, "KEY_COLUMNS", common::JoinFields(change.Columns), !key);
    setText(insert, "REFERENCED_TABLE", change.ReferencedTable, true);
    setText(insert, "REFERENCED_COLUMNS", common::JoinFields(change.ReferencedColumns), !key);
    setText(insert, "UPDATE_RULE", change.UpdateRule, true);
    setText(insert, "DELETE_RULE", change.DeleteRule, true);
    setText(insert, "INDEX_NAME", change.IndexName, true);
    if (key)
        insert.ParamByName("DESCENDING_INDEX").SetAsInteger(change.Descending ? 1 : 0);
    else
        insert.ParamByName("DESCENDING_INDEX").Clear();
    setText(insert, "CHECK_SOURCE", change.CheckSource, true);
    insert.ExecQuery();
}

// Finds the row by kind and object name, the same pair that PutBack and Adopt compare in memory.
// Like insertChange it leaves the commit to the owner of the transaction.
void deleteChange(ib::TIBDatabase& db, ib::TIBTransaction& transaction,
                  const TPendingChange& change) {
    ib::TIBSQL remove(&db);
    remove.SetTransaction(&transaction);
    remove.SQL.SetText(sql::kDeleteChange);
    remove.Prepare();
    setText(remove, "KIND", kindName(change.Kind), false);
    setText(remove, "OBJECT_NAME", change.Object, false);
    remove.ExecQuery();
}

std::string textOf(ib::TIBSQL& row, int column) {
    return row.Fields(column).IsNull() ? std::string() : row.Fields(column).AsString();
}

// NULL gives no names at all; only a value that is there goes through SplitFields, the counterpart
// of the JoinFields used when writing.
std::vector<std::string> namesOf(ib::TIBSQL& row, int column) {
    if (row.Fields(column).IsNull()) return {};
    return common::SplitFields(row.Fields(column).AsString());
}

// Whether the target has the record table, read with `query` (in a started
// transaction); raises when a table of its name is not one this tool made,
// before anything uses it.
bool recordTableIn(ib::TIBSQL& query) {
    // The query gives the table's columns as one text, so a single value tells three cases apart:
    // nothing means there is no such table, the expected list means it is the record, and anything
    // else raises.
    query.SQL.SetText(sql::kRecordTableColumns);
    query.Prepare();
    std::string columns;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        if (!row.Fields(0).IsNull()) columns = row.Fields(0).AsString();
        return false;
    });
    // Freed here because readChanges and ReadRun go on to put their own statement in the same
    // query.
    query.FreeHandle();
    if (columns.empty()) return false;
    if (columns != sql::kRecordColumnList)
        throw ERecordNameTaken(
            "The target has a table " + std::string(sql::kRecordTable) +
            " that this tool did not make (its columns are not the record's). The tool needs that "
            "name for its record of pending schema changes: rename the table, then run again. "
            "Nothing was changed.");
    return true;
}

// Why the catalogue shows that no run made `change`: the index it names is
// another table's, a key's or the engine's, the trigger the engine's or a
// CHECK's (a run switches off only the user's own). Empty when the object is
// one a run could have changed, or gone (putting back takes care of that).
// Read with `query`, in its started transaction.
std::string whyTheCatalogueDenies(ib::TIBSQL& query, const TPendingChange& change) {
    const bool index = change.Kind == Kind::IndexOff;
    // Only indexes and triggers are looked up, by name; the other kinds get an empty answer
    // without a query. An object the catalogue no longer has gives no row, so the reason stays
    // empty for it too.
    if (!index && change.Kind != Kind::TriggerOff) return {};
    std::string why;
    common::TryFinally(
        [&] {
            query.SQL.SetText(index ? sql::kIndexKind : sql::kTriggerKind);
            query.Prepare();
            query.ParamByName(index ? "INDEXNAME" : "TRIGGERNAME").SetAsString(change.Object);
            ForEachRow(query, [&](ib::TIBSQL& row) {
                if (!index) {
                    if (row.Fields(0).AsInteger() != 0)
                        why = "it is the engine's own or a CHECK constraint's";
                    return false;
                }
                const std::string table = textOf(row, 0);
                // The table is compared first: for an index on another table the message names
                // both tables, even when that index also belongs to a key.
                if (table != change.Table)
                    why = "the target's index of that name is on table " + table + ", not on " +
                          change.Table;
                else if (row.Fields(1).AsInteger() != 0)
                    why = "it is the index of a key or the engine's own";
                return false;
            });
        },
        [&] { query.FreeHandle(); });
    return why;
}

// The record's changes, read in `transaction` (started); none when the
// target has no record table. `lastEntry` gets the highest entry number.
std::vector<TPendingChange> readChanges(ib::TIBDatabase& db, ib::TIBTransaction& transaction,
                                        int& lastEntry) {
    // Works in two passes with one query object: first every row is read and checked in itself,
    // then each change is checked against the catalogue. A refusal in either pass raises, so the
    // caller gets all the changes or none.
    ib::TIBSQL query(&db);
    query.SetTransaction(&transaction);
    std::vector<TPendingChange> changes;
    common::TryFinally(
        [&] {
            if (!recordTableIn(query)) return;
            query.SQL.SetText(sql::kPendingChanges);
            query.Prepare();
            ForEachRow(query, [&](ib::TIBSQL& row) {
                // Only ever raises the caller's number: starting from 0, rows numbered 4, 9 and 7
                // leave 9, and the next change recorded gets 10. A number that was too low would
                // be given out twice.
                lastEntry = std::max(lastEntry, row.Fields(0).AsInteger());
                TPendingChange change;
                // Read before the kind, because kindOf names the object when it refuses the row.
                change.Object = textOf(row, 2);
                change.Kind = kindOf(textOf(row, 1), change.Object);
                change.Table = textOf(row, 3);
                change.Columns = namesOf(row, 4);
                change.ReferencedTable = textOf(row, 5);
                change.ReferencedColumns = namesOf(row, 6);
                change.UpdateRule = textOf(row, 7);
                change.DeleteRule = textOf(row, 8);
                change.IndexName = textOf(row, 9);
                change.Descending = !row.Fields(10).IsNull() && row.Fields(10).AsInteger() != 0;
                change.CheckSource = textOf(row, 11);
                if (const std::string why = WhyNotOurs(change); !why.empty())
                    throw refusedRow(textOf(row, 1), change.Object, why);
                changes.push_back(std::move(change));
                return true;
            });
            // The first statement must be finished with before the second pass puts catalogue
            // queries in the same object.
            query.FreeHandle();
            for (const TPendingChange& change : changes)
                if (const std::string why = whyTheCatalogueDenies(query, change); !why.empty())
                    throw refusedRow(kindName(change.Kind), change.Object, why);
        },
        [&] { query.FreeHandle(); });
    return changes;
}

// Who other than the login that reads now, and SYSDBA, could have written
// the record's rows, and that login; read with `query` (in a started
// transaction).
std::pair<std::vector<TRecordWriter>, std::string> otherWriters(ib::TIBSQL& query) {
    // The login comes from the rows themselves, so without rows both results are empty. One name
    // can appear several times, once for each way it could write; WritersText brings those
    // together.
    std::vector<TRecordWriter> writers;
    std::string login;
    query.SQL.SetText(sql::kRecordWriters);
    common::TryFinally(
        [&] {
            query.Prepare();
            ForEachRow(query, [&](ib::TIBSQL& row) {
                login = row.Fields(2).AsString();
                std::string who = row.Fields(0).AsString();
                // SYSDBA administers the server itself: no run can guard
                // against what it does.
                if (who != login && who != "SYSDBA")
                    writers.push_back({std::move(who), row.Fields(1).AsString()});
                return true;
            });
        },
        [&] { query.FreeHandle(); });
    return {writers, login};
}

// Starts and ends the connection's transaction around the look, because takeLock starts that same
// transaction again for the lock itself. A table of the right name with other columns does not
// count as absent: it raises from here.
bool recordTableExists(TPrivateConnection& own) {
    own.Transaction.StartTransaction();
    bool exists = false;
    common::TryFinally([&] { exists = recordTableIn(own.Statement); },
                       [&] {
                           own.Statement.FreeHandle();
                           own.Transaction.EndSilently();
                       });
    return exists;
}

// The time is in seconds and takes effect only together with "wait" in the transaction's
// parameters.
constexpr const char* kLockWait = "lock_timeout=2";

// For statements that keep up the record itself: the text that would go to the run's log is
// dropped.
const TSchemaStatement::Log kUnlogged = [](const std::string&) {};

std::string recordError(const std::string& what, const std::string& engineMessage) {
    return what + " (table " + sql::kRecordTable + " in the target): " + engineMessage;
}

}  // namespace

// For example, the entries A with insert, B with insert and A with update become "A (insert,
// update), B (insert)".
std::string WritersText(const std::vector<TRecordWriter>& writers) {
    // One entry a writer, with every way it could write, in the order read.
    std::vector<std::pair<std::string, std::string>> grouped;
    for (const TRecordWriter& writer : writers) {
        auto it = std::find_if(grouped.begin(), grouped.end(),
                               [&](const auto& entry) { return entry.first == writer.Who; });
        if (it == grouped.end())
            grouped.emplace_back(writer.Who, writer.How);
        else
            it->second += ", " + writer.How;
    }
    std::string text;
    for (const auto& [who, how] : grouped)
        text += (text.empty() ? "" : ", ") + who + " (" + how + ")";
    return text;
}

// Returns the reason instead of raising it, so the caller decides what to do about a run it was
// asked to resume; empty means no other writer was found. For pending changes refuseOtherWriters
// raises instead.
std::string TRunProgress::WhyNotTrusted() const {
    if (OtherWriters.empty()) return {};
    return "The target's record of its unfinished run (table " + std::string(sql::kRecordTable) +
           ") could have been written by others than " + Login +
           ", which runs now: " + WritersText(OtherWriters) +
           ". Any of them could have written the run's choices and the tables it names "
           "complete. Nothing was changed. Check them (SELECT * FROM " +
           sql::kRecordTable +
           "), then say that you trust the record (--trust-record), or run without --resume, "
           "which copies every table again.";
}

// Takes no run lock and only reads, so it can look at a target that another run is using; with
// rec_version it gets the last committed version of a row that run is changing. Errors of the
// engine are raised again with the record's table named in them.
std::vector<TPendingChange> TTargetRecord::Read(const ib::TIBDatabase& target) {
    TPrivateConnection own(target, TCatalogueCharSet{});
    own.Transaction.Params = {"read", "read_committed", "rec_version"};
    // Opened before the guarded part: when this fails there is no transaction to end and nothing
    // to close.
    own.Database.Open();
    std::vector<TPendingChange> changes;
    common::TryFinally(
        [&] {
            own.Transaction.StartTransaction();
            int lastEntry = 0;
            try {
                changes = readChanges(own.Database, own.Transaction, lastEntry);
            } catch (const ib::EIBInterBaseError& e) {
                throw ib::Exception(
                    recordError("Cannot read the record of pending schema changes", e.Message));
            }
        },
        [&] {
            own.Transaction.EndSilently();
            own.Database.Close();
        });
    return changes;
}

// The lock comes before the read, so another run that also takes the lock cannot change the record
// after pending_ was filled from it. The writers are asked about only when something is pending,
// since an empty list gives nothing to put back.
TTargetRecord::TTargetRecord(const ib::TIBDatabase& target, bool trustOthers)
    : target_(target), lock_(target, TCatalogueCharSet{}) {
    // A short wait: a lock another run holds is an answer, not a delay; and
    // the drop at the end needs the moment other connections take to let
    // go of the table they no longer use.
    lock_.Transaction.Params = {"write", "wait", kLockWait, "read_committed", "rec_version"};
    // A second transaction on the same connection, with the same parameters, lets RenewLock hold
    // the new lock row before it gives up the old one.
    renewal_.SetDefaultDatabase(&lock_.Database);
    renewal_.Params.Assign(lock_.Transaction.Params);
    lock_.Database.Open();
    try {
        takeLock();
        pending_ = readChanges(lock_.Database, holding(), lastEntry_);
        if (!pending_.empty() && !trustOthers) refuseOtherWriters();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the transaction
        // and the connection are ended here.
        lock_.Transaction.EndSilently();
        try {
            lock_.Database.Close();
        } catch (const std::exception&) {
            // The error that stopped the lock is the one to report.
        }
        throw;
    }
}

// The lock is a row inserted in a transaction that stays open. Another run inserting the same row
// meets a lock conflict or a duplicate key, which is how it learns that the target is in use. When
// the holder's connection goes, the engine ends its transaction and the lock with it, so a run
// that dies leaves no lock to clear by hand.
void TTargetRecord::takeLock() {
    // Another run may make the table between our look and our insert, or
    // (an earlier version) drop it.
    constexpr int kTries = 3;
    // The loop ends by return or throw alone. When the table vanishes between the look and the
    // insert, attempts 1 and 2 go round and make it again, and attempt 3 lets the error out.
    for (int attempt = 1;; ++attempt) {
        if (!recordTableExists(lock_)) {
            try {
                ExecCatalogueStatement(target_, sql::kCreateRecordTable, kUnlogged);
            } catch (const ib::EIBInterBaseError& e) {
                if (e.IsNoPrivilege())
                    throw ERecordNotAllowed(recordError(
                        "This login may not make the record of pending schema changes; a run "
                        "that changes the target's schema needs its owner or SYSDBA",
                        e.Message));
                // Made by another run at the same moment is as good.
                if (!recordTableExists(lock_)) throw;
            }
        }
        lock_.Transaction.StartTransaction();
        try {
            // A run that renewed its lock holds the second row only.
            insertLockRow(lock_.Transaction, 0);
            execOnLock(sql::kRunLockProbe);
            insertLockRow(lock_.Transaction, 1);
            // The second row must not stay with this transaction: the first RenewLock inserts it
            // in the other transaction and would run into our own row.
            execOnLock(sql::kRunLockProbeUndo);
            heldRow_ = 0;
            return;
        } catch (const ib::EIBInterBaseError& e) {
            // Cleared before the error is judged, so that both another attempt and the
            // constructor's cleanup find no statement or transaction in use.
            lock_.Statement.FreeHandle();
            lock_.Transaction.EndSilently();
            if (e.IsLockConflict() || e.IsDuplicateKey())
                throw ETargetInUse(
                    "Another run is using the target " + target_.DatabaseName +
                    " (it holds the run lock in the target itself, whatever name reached it). "
                    "Start this run when the other one has ended.");
            if (e.IsNoPrivilege())
                throw ib::Exception(recordError(
                    "This login may not use the record of pending schema changes, which "
                    "another login made; run as its owner or as SYSDBA",
                    e.Message));
            if (attempt < kTries && e.IsUnknownTable()) continue;
            throw;
        }
    }
}

// Runs in whatever transaction the shared statement is set to at the moment, here the one
// insertLockRow set just before.
void TTargetRecord::execOnLock(const char* statement) {
    lock_.Statement.SQL.SetText(statement);
    common::TryFinally([&] { lock_.Statement.ExecQuery(); }, [&] { lock_.Statement.FreeHandle(); });
}

// Leaves the shared statement set to the given transaction, even when the insert fails, so a
// caller that passes another transaction than the held one must set it back, as RenewLock does.
void TTargetRecord::insertLockRow(ib::TIBTransaction& transaction, int row) {
    lock_.Statement.SetTransaction(&transaction);
    lock_.Statement.SQL.SetText(sql::kInsertRunLock);
    common::TryFinally(
        [&] {
            lock_.Statement.Prepare();
            // The two rows differ only in this name, which lets one run hold both for the moment
            // of a renewal.
            lock_.Statement.ParamByName("OBJECT_NAME").SetAsString(row == 0 ? "" : "RENEWED");
            lock_.Statement.ExecQuery();
        },
        [&] { lock_.Statement.FreeHandle(); });
}

// Moves the lock to a fresh transaction without a gap: the other row is inserted first, and only
// then does the old transaction end. The held row alternates, since 1 - 0 is 1 and 1 - 1 is 0.
// When the insert fails the old row is still held, and the error goes to the caller.
void TTargetRecord::RenewLock() {
    const int next = 1 - heldRow_;
    ib::TIBTransaction& transaction = lockTransaction(next);
    transaction.StartTransaction();
    try {
        // A run that starts now holds the row a moment, until it meets ours.
        insertLockRow(transaction, next);
    } catch (...) {
        transaction.EndSilently();
        // The statement still points at the transaction that was just ended; without this the next
        // use, such as Adopted, would run in that one.
        lock_.Statement.SetTransaction(&holding());
        throw;
    }
    // This must come before heldRow_ changes, or it would end the new transaction and drop the
    // lock just taken.
    holding().EndSilently();
    heldRow_ = next;
    lock_.Statement.SetTransaction(&holding());
}

// Called from the constructor once pending_ is filled, so a refusal means no object exists through
// which a change could be put back. For the same reason pending_ is read here without the mutex:
// no other thread can know the object yet.
void TTargetRecord::refuseOtherWriters() {
    const auto [writers, login] = otherWriters(lock_.Statement);
    if (writers.empty()) return;
    std::string changes;
    for (const TPendingChange& change : pending_)
        changes += (changes.empty() ? "" : "; ") + Describe(change);
    throw ERecordNotTrusted(
        "The target's record of pending schema changes (table " + std::string(sql::kRecordTable) +
        ") could have been written by others than " + login + ", which runs now: " +
        WritersText(writers) + ". Any of them could have written any of its " +
        std::to_string(pending_.size()) + " change(s): " + changes +
        ". Nothing was changed. Check them; then either say that you trust the record "
        "(zqpump --recover --trust-record), or put back by hand what is right and delete the "
        "rows (zqpump --dry-run lists the statements).");
}

// Ending the transactions releases the lock. Both are ended because either can be the holder,
// depending on how often the lock was renewed. An error from closing is swallowed, as a destructor
// must not throw.
TTargetRecord::~TTargetRecord() {
    // The table stays, empty or not: made once, it leaves nothing more behind.
    lock_.Statement.FreeHandle();
    renewal_.EndSilently();
    lock_.Transaction.EndSilently();
    try {
        lock_.Database.Close();
    } catch (const std::exception&) {
        // The engine ends the lock's transaction with the connection.
    }
}

// Returns a copy, so a caller can loop over it and call PutBack for each change while PutBack
// erases from the list itself.
std::vector<TPendingChange> TTargetRecord::Pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

// The change counts as pending in memory only after its statement and row went through; an error
// leaves the list as it was. The entry number is used up all the same: if number 10 fails, the
// next change gets 11, which does no harm as the numbers only need to grow.
void TTargetRecord::Change(const TPendingChange& change, const std::string& statement,
                           const TSchemaStatement::Log& log) {
    // Changes are made by the run's thread alone: the entry is taken at once.
    int entry = 0;
    {
        std::lock_guard lock(mutex_);
        entry = ++lastEntry_;
    }
    // The mutex is not held during the statement, so a thread asking for Pending does not wait for
    // the database.
    ExecCatalogueStatement(target_, statement, log,
                           [&](ib::TIBDatabase& db, ib::TIBTransaction& transaction) {
                               insertChange(db, transaction, change, entry);
                           });
    std::lock_guard lock(mutex_);
    pending_.push_back(change);
}

// The counterpart of Change: the row's delete goes along with the statement that restores the
// object. If that raises, the change stays in the list and can be tried again.
void TTargetRecord::PutBack(const TPendingChange& change, const std::string& statement,
                            const TSchemaStatement::Log& log) {
    ExecCatalogueStatement(target_, statement, log,
                           [&](ib::TIBDatabase& db, ib::TIBTransaction& transaction) {
                               deleteChange(db, transaction, change);
                           });
    std::lock_guard lock(mutex_);
    // Kind and name together identify a change, so a trigger and an index of the same name do not
    // get in each other's way.
    std::erase_if(pending_, [&](const TPendingChange& p) {
        return p.Kind == change.Kind && p.Object == change.Object;
    });
}

// Gives nothing when the target has no record table or the table holds no progress rows. It uses a
// connection of its own and takes no run lock, so it needs no TTargetRecord.
std::optional<TRunProgress> TTargetRecord::ReadRun(const ib::TIBDatabase& target) {
    TCatalogueConnection own(target);
    ib::TIBSQL query(&own.Database());
    std::optional<TRunProgress> run;
    common::TryFinally(
        [&] {
            if (!recordTableIn(query)) return;
            query.SQL.SetText(sql::kRunProgress);
            query.Prepare();
            TRunProgress progress;
            bool any = false;
            ForEachRow(query, [&](ib::TIBSQL& row) {
                any = true;
                const std::string kind = textOf(row, 0);
                if (kind == "RUN CHOICES") {
                    progress.Choices = textOf(row, 3);
                } else if (kind == "RUN SOURCE") {
                    progress.SourceCreated = textOf(row, 1);
                    progress.SourceFile = textOf(row, 3);
                } else if (kind == "RUN TABLE") {
                    // The second name of the pair is the target's table, the one MarkComplete
                    // records, so the finished tables are matched against it below.
                    progress.Tables.emplace_back(textOf(row, 2), textOf(row, 1));
                } else {
                    // Every kind not named above is taken for a finished table, so a new kind of
                    // row in kRunProgress needs a branch of its own before this one.
                    progress.Complete.push_back(textOf(row, 1));
                }
                return true;
            });
            query.FreeHandle();
            if (!any) return;
            // In the copy order, as the tables are.
            std::vector<std::string> complete;
            // With the tables A, B, C and the marks C, A the result is A, C. A mark for a table
            // that is not in the run's list drops out, and one that is there twice counts once.
            for (const auto& table : progress.Tables)
                if (std::find(progress.Complete.begin(), progress.Complete.end(), table.second) !=
                    progress.Complete.end())
                    complete.push_back(table.second);
            progress.Complete = std::move(complete);
            // Asked only when there is progress to judge; WhyNotTrusted builds its answer from
            // these two fields.
            std::tie(progress.OtherWriters, progress.Login) = otherWriters(query);
            run = std::move(progress);
        },
        [&] { query.FreeHandle(); });
    return run;
}

// Replaces the progress of any earlier run. The delete and all the inserts use the one transaction
// handed to the callback, so they take effect together and ReadRun does not meet the choices of
// one run with the tables of another.
void TTargetRecord::BeginRun(const TRunProgress& run) {
    ExecCatalogueStatement(
        target_, "", kUnlogged, [&](ib::TIBDatabase& db, ib::TIBTransaction& transaction) {
            ib::TIBSQL statement(&db);
            statement.SetTransaction(&transaction);
            statement.SQL.SetText(sql::kDeleteRunProgress);
            statement.ExecQuery();
            statement.SQL.SetText(sql::kInsertRunChoices);
            statement.Prepare();
            statement.ParamByName("CHOICES").SetAsString(run.Choices);
            statement.ExecQuery();
            // Without a source file no such row is written, and ReadRun then leaves both source
            // fields empty.
            if (!run.SourceFile.empty()) {
                statement.SQL.SetText(sql::kInsertRunSource);
                statement.Prepare();
                statement.ParamByName("FILE").SetAsString(run.SourceFile);
                statement.ParamByName("CREATED").SetAsString(run.SourceCreated);
                statement.ExecQuery();
            }
            statement.SQL.SetText(sql::kInsertRunTable);
            statement.Prepare();
            for (std::size_t i = 0; i < run.Tables.size(); ++i) {
                // The position in the list, counted from 0, is stored to keep the copy order; it
                // has nothing to do with lastEntry_, which numbers the schema changes.
                statement.ParamByName("ENTRY").SetAsInteger(static_cast<int>(i));
                statement.ParamByName("TABLE_NAME").SetAsString(run.Tables[i].first);
                statement.ParamByName("OBJECT_NAME").SetAsString(run.Tables[i].second);
                statement.ExecQuery();
            }
            statement.SQL.SetText(sql::kInsertTableDone);
            statement.Prepare();
            // The delete above clears earlier progress, so tables that are complete already are
            // marked again here. Otherwise a second resume would take them for unfinished.
            for (const std::string& table : run.Complete) {
                statement.ParamByName("OBJECT_NAME").SetAsString(table);
                statement.ExecQuery();
            }
        });
}

// Afterwards ReadRun finds no unfinished run, so this belongs at the point where nothing is left
// to resume.
void TTargetRecord::EndRun() {
    ExecCatalogueStatement(target_, sql::kDeleteRunProgress, kUnlogged);
}

// Sets no transaction, so the insert runs in the default one of the caller's connection and is not
// committed here. The table counts as complete only once the caller commits, which lets the mark
// go in together with the rows it vouches for.
void TTargetRecord::MarkComplete(ib::TIBDatabase& db, const std::string& targetTable) {
    ib::TIBSQL insert(&db);
    insert.SQL.SetText(sql::kInsertTableDone);
    insert.Prepare();
    insert.ParamByName("OBJECT_NAME").SetAsString(targetTable);
    insert.ExecQuery();
}

// Takes over the changes a journal lists, and notes in the same transaction that this journal was
// taken, so the two cannot come apart. Changes already pending, by kind and name, are left out;
// the note is written even when nothing new remains.
void TTargetRecord::Adopt(const std::vector<TPendingChange>& changes, const std::string& journal) {
    // Before the run's copies start: the run's thread alone.
    std::vector<TPendingChange> adopted;
    for (const auto& change : changes)
        if (std::none_of(pending_.begin(), pending_.end(), [&](const TPendingChange& p) {
                return p.Kind == change.Kind && p.Object == change.Object;
            }))
            adopted.push_back(change);
    // Counted in a local and stored back only after success: from 9, two adopted changes get 10
    // and 11, the journal's row gets 12, and lastEntry_ becomes 12. After an error it is still 9.
    int entry = lastEntry_;
    ExecCatalogueStatement(target_, "", kUnlogged,
                           [&](ib::TIBDatabase& db, ib::TIBTransaction& transaction) {
                               for (const auto& change : adopted)
                                   insertChange(db, transaction, change, ++entry);
                               ib::TIBSQL taken(&db);
                               taken.SetTransaction(&transaction);
                               taken.SQL.SetText(sql::kInsertJournalTaken);
                               taken.Prepare();
                               taken.ParamByName("ENTRY").SetAsInteger(++entry);
                               taken.ParamByName("OBJECT_NAME").SetAsString(journal);
                               taken.ExecQuery();
                           });
    lastEntry_ = entry;
    pending_.insert(pending_.end(), adopted.begin(), adopted.end());
}

// Uses the lock's own statement and the transaction that holds the lock, so it must not run at the
// same time as RenewLock, which points that statement elsewhere. As that transaction is
// read_committed, it sees a row that Adopt committed on another connection.
bool TTargetRecord::Adopted(const std::string& journal) {
    bool taken = false;
    lock_.Statement.SQL.SetText(sql::kJournalTakenCount);
    common::TryFinally(
        [&] {
            lock_.Statement.Prepare();
            lock_.Statement.ParamByName("OBJECT_NAME").SetAsString(journal);
            ForEachRow(lock_.Statement, [&](ib::TIBSQL& row) {
                taken = row.Fields(0).AsInteger() > 0;
                return false;
            });
        },
        [&] { lock_.Statement.FreeHandle(); });
    return taken;
}

// Takes away only the note about the journal and leaves pending_ alone, so changes adopted from it
// are still to be put back.
void TTargetRecord::ForgetAdopted(const std::string& journal) {
    ExecCatalogueStatement(target_, "", kUnlogged,
                           [&](ib::TIBDatabase& db, ib::TIBTransaction& transaction) {
                               ib::TIBSQL forget(&db);
                               forget.SetTransaction(&transaction);
                               forget.SQL.SetText(sql::kDeleteJournalTaken);
                               forget.Prepare();
                               forget.ParamByName("OBJECT_NAME").SetAsString(journal);
                               forget.ExecQuery();
                           });
}

}  // namespace pump
