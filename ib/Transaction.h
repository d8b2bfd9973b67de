#pragma once

#include <string>
#include <vector>

#include "FbRef.h"
#include "StringList.h"

namespace ib {

class TIBDatabase;

// What Close() of the connection does with a transaction still open.
enum class TAutoStopAction { saRollback, saCommit };

// A transaction on one connection. The same object can be started again after
// a commit or rollback. Destroying an active transaction rolls it back.
class TIBTransaction {
public:
    TIBTransaction();
    explicit TIBTransaction(TIBDatabase* database);
    ~TIBTransaction();
    TIBTransaction(const TIBTransaction&) = delete;
    TIBTransaction& operator=(const TIBTransaction&) = delete;

    // Transaction parameters, one per entry: concurrency (the default),
    // read_committed, rec_version, no_rec_version, consistency, read, write,
    // wait (the default), nowait, lock_timeout=SECONDS.
    TStringList Params;
    TAutoStopAction AutoStopAction = TAutoStopAction::saRollback;

    // True when the parameters ask for a snapshot (concurrency, the default,
    // or consistency): every read in it sees the same committed rows.
    bool IsSnapshot() const;

    TIBDatabase* DefaultDatabase() const noexcept { return database_; }
    void SetDefaultDatabase(TIBDatabase* database);

    bool InTransaction() const noexcept { return transaction_ != nullptr; }
    void StartTransaction();
    void Commit();
    void Rollback();
    // Ends an active transaction by AutoStopAction; errors are swallowed
    // because the caller is already tearing down.
    void EndSilently() noexcept;

    // Access-layer internal: the active handle (raises when not active).
    Firebird::ITransaction* handle() const;
    // Called by the connection when it goes away.
    void forgetDatabase() noexcept;

private:
    std::vector<unsigned char> buildTpb() const;

    TIBDatabase* database_ = nullptr;
    fb::Ref<Firebird::ITransaction> transaction_;
};

}  // namespace ib
