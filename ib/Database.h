#pragma once

#include <functional>
#include <string>
#include <vector>

#include "FbRef.h"
#include "StringList.h"

namespace ib {

class TIBTransaction;
class TIBSQL;

// One connection to a database. A plain file path opens it in-process
// (embedded engine); "host:/path" or "host/port:/path" goes through a server.
//
// Statements and transactions that name this connection register with it:
// Close() ends the open transactions and un-prepares those statements, and
// destroying the connection detaches them. Not copyable or movable.
class TIBDatabase {
public:
    TIBDatabase();
    ~TIBDatabase();
    TIBDatabase(const TIBDatabase&) = delete;
    TIBDatabase& operator=(const TIBDatabase&) = delete;

    std::string Name;          // component name, used in logs instead of the file
    std::string DatabaseName;  // file path or server connection string
    // name=value connection parameters: user_name, password, lc_ctype,
    // sql_role_name. The user and password always travel in the DPB.
    TStringList Params;
    bool LoginPrompt = false;  // kept for callers that copy connections; never prompts
    std::function<void(TIBDatabase&)> BeforeConnect;  // may throw to stop the connect
    std::function<void(TIBDatabase&)> AfterConnect;

    // The dialect statements are prepared in: set by every connect to the
    // dialect of the database it opens.
    int SQLDialect() const noexcept { return sqlDialect_; }
    void SetSQLDialect(int dialect) noexcept { sqlDialect_ = dialect; }

    TIBTransaction* DefaultTransaction() const noexcept { return defaultTransaction_; }
    void SetDefaultTransaction(TIBTransaction* transaction) noexcept;

    bool Connected() const noexcept { return attachment_ != nullptr; }
    // No effect when connected. Fires BeforeConnect, attaches, fires AfterConnect.
    void Open();
    // No effect when closed. Un-prepares the registered statements, ends the
    // open transactions (by their AutoStopAction), then detaches.
    void Close();

    // Creates DatabaseName (page size 8192, the given dialect: 1 or 3) and
    // leaves it connected.
    void CreateDatabase(int dialect = 3);
    // Drops the connected database; the connection is closed afterwards.
    void DropDatabase();

    // Cancels the statement this connection is running (it then fails with
    // "operation was cancelled"). Meant to be called from another thread
    // while the connection stays open; does nothing when nothing runs.
    void CancelOperation() noexcept;
    // Cuts a connection through a server off from another thread: a call
    // that waits for the server ends with an error, and the server rolls
    // the connection's transactions back. The connection is then of no use
    // but to be closed. Embedded, the engine ends the attachment the same way.
    void AbortConnection() noexcept;

    // Names of the user tables (no views, no system relations), in name order,
    // without trailing blanks. Runs in a private read-only transaction.
    void GetTableNames(TStringList& list, bool includeSystemTables = false);

    // Access-layer internals.
    Firebird::IAttachment* attachment() const;
    void attach(TIBSQL* sql);
    void detach(TIBSQL* sql) noexcept;
    void attach(TIBTransaction* transaction);
    void detach(TIBTransaction* transaction) noexcept;

private:
    // createDialect: 0 to open, else the dialect of the database to create.
    std::vector<unsigned char> buildDpb(int createDialect) const;
    void attach(int createDialect);
    void afterAttach();
    void releaseDependents() noexcept;

    fb::Ref<Firebird::IAttachment> attachment_;
    int sqlDialect_ = 3;
    TIBTransaction* defaultTransaction_ = nullptr;
    std::vector<TIBSQL*> statements_;
    std::vector<TIBTransaction*> transactions_;
};

}  // namespace ib
