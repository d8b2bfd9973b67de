#pragma once
// The target's own record of the schema changes a run has made and not yet
// put back, and the lock that lets one run at a time use the target. Both
// live in the target database, so any run or recovery that reaches it, by
// whatever name and from whatever machine, finds them; the engine releases
// the lock when the process that holds it dies.

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PendingChange.h"
#include "PrivateConnection.h"
#include "SchemaStatement.h"
#include "ib/Exception.h"

namespace pump {

// Another run (of this process or another, under any name) holds the target.
class ETargetInUse : public ib::Exception {
public:
    using ib::Exception::Exception;
};

// The login may not make the record's table in the target (only its owner
// and administrators may change a Firebird 3 schema by default).
class ERecordNotAllowed : public ib::Exception {
public:
    using ib::Exception::Exception;
};

// A table of the record's name that this tool did not make is in the target.
class ERecordNameTaken : public ib::Exception {
public:
    using ib::Exception::Exception;
};

// The record holds pending changes that another login could have written;
// this login has not said it trusts them.
class ERecordNotTrusted : public ib::Exception {
public:
    using ib::Exception::Exception;
};

// One way the record's rows could have been written by someone other than
// the login that reads them: who (a login, or an object that writes for
// whoever runs it, "procedure P") and how ("owns the database").
struct TRecordWriter {
    std::string Who;
    std::string How;
    bool operator==(const TRecordWriter&) const = default;
};

// "ZQOWN (owns the database, owns the table), BOB (may write the table)".
std::string WritersText(const std::vector<TRecordWriter>& writers);

// What the record holds of a run that did not end well; see TTargetRecord::BeginRun.
struct TRunProgress {
    std::string Choices;  // the front end's text of the run's choices
    // The run's source as the distinct-databases check read it; both empty
    // in a record of an earlier version, which did not keep it.
    std::string SourceFile, SourceCreated;
    // The run's tables in copy order: source and target names.
    std::vector<std::pair<std::string, std::string>> Tables;
    std::vector<std::string> Complete;  // target names of the tables complete
    std::string Login;                  // the login that reads it now
    // Who else could have written any of it (SYSDBA, which administers the
    // server, aside).
    std::vector<TRecordWriter> OtherWriters;

    // Why the run's rows are not to be acted on unless the login says it
    // trusts them (names OtherWriters, says that nothing was changed and
    // how to go on); empty when no one else could have written them.
    std::string WhyNotTrusted() const;
};

class TTargetRecord {
public:
    // The changes the target records as pending, oldest first, read without
    // the lock (a dry run); none when it holds no record.
    static std::vector<TPendingChange> Read(const ib::TIBDatabase& target);

    // Takes the run lock, making the record's table when the target has
    // none. Raises ETargetInUse when another run holds it, ERecordNotAllowed
    // when the login may not make the table, ERecordNotTrusted when changes
    // are pending that another login could have written and `trustOthers`
    // is false: whoever may write or alter the table may have written any
    // row in it, so its rows are acted on without asking only when no one
    // but this login (and SYSDBA) could have.
    explicit TTargetRecord(const ib::TIBDatabase& target, bool trustOthers = false);
    // Releases the lock. The table stays: made once, it leaves no more
    // catalogue rows behind however many runs use it.
    ~TTargetRecord();
    // Moves the lock to a transaction begun now, never leaving it unheld.
    // The versions a committed emptying left are collected, and no longer
    // met by a key's re-creation, only once every transaction older than
    // the emptying has ended; the lock's is one of them.
    void RenewLock();
    TTargetRecord(const TTargetRecord&) = delete;
    TTargetRecord& operator=(const TTargetRecord&) = delete;

    // Oldest first. Change, PutBack and Pending may be called from several
    // threads at once (a copy rebuilds its table's indexes).
    std::vector<TPendingChange> Pending() const;

    // Runs `statement`, which makes the change, and records `change`: one
    // transaction, so both commit or neither does.
    void Change(const TPendingChange& change, const std::string& statement,
                const TSchemaStatement::Log& log);
    // Runs `statement`, which puts `change` back (empty: nothing to run),
    // and removes its record: one transaction.
    void PutBack(const TPendingChange& change, const std::string& statement,
                 const TSchemaStatement::Log& log);
    // Records changes made before this run recorded anything (a file
    // journal taken over), and that the journal `journal` (its file's
    // identity) was taken over, in one transaction; changes recorded
    // already stay as they are.
    void Adopt(const std::vector<TPendingChange>& changes, const std::string& journal);
    // The progress of the run that did not end well, when the record holds one.
    static std::optional<TRunProgress> ReadRun(const ib::TIBDatabase& target);
    // Records a run's choices, source and tables, with those complete
    // already, replacing what an earlier run left; EndRun removes it all once the run
    // ended well. MarkComplete adds a table complete, in the transaction of
    // `db` (the copy's connection to the target) that commits its last rows.
    void BeginRun(const TRunProgress& run);
    void EndRun();
    static void MarkComplete(ib::TIBDatabase& db, const std::string& targetTable);

    // Whether the journal `journal` was taken over already.
    bool Adopted(const std::string& journal);
    // Forgets that `journal` was taken over, once its file is gone.
    void ForgetAdopted(const std::string& journal);

private:
    void takeLock();
    void insertLockRow(ib::TIBTransaction& transaction, int row);
    void execOnLock(const char* statement);
    void refuseOtherWriters();
    ib::TIBTransaction& lockTransaction(int row) noexcept {
        return row == 0 ? lock_.Transaction : renewal_;
    }
    ib::TIBTransaction& holding() noexcept { return lockTransaction(heldRow_); }

    const ib::TIBDatabase& target_;
    TPrivateConnection lock_;
    // The lock is one of two rows, the first held by lock_'s transaction and
    // the second by renewal_: a run that starts takes the first and looks
    // that the second is free; a renewal takes the other row before it lets
    // the one it holds go.
    ib::TIBTransaction renewal_;
    int heldRow_ = 0;
    mutable std::mutex mutex_;  // guards pending_ and lastEntry_
    std::vector<TPendingChange> pending_;
    int lastEntry_ = 0;
};

}  // namespace pump
