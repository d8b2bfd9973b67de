#pragma once
// A connection of the pump's own to the database another connection names,
// with the same login, for schema statements and catalogue reads that must
// not share the run's transactions (or its fate: a cancelled or lost run
// connection must not stop the target from being put back), and for the
// copies of tables at once.

#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"

namespace pump {

class TPrivateConnection {
public:
    explicit TPrivateConnection(const ib::TIBDatabase& like) {
        Database.SetDefaultTransaction(&Transaction);
        Database.LoginPrompt = like.LoginPrompt;
        Database.SetSQLDialect(like.SQLDialect());
        Database.DatabaseName = like.DatabaseName;
        Database.Params.Assign(like.Params);
        Transaction.SetDefaultDatabase(&Database);
        Statement.SetDatabase(&Database);
        Statement.SetTransaction(&Transaction);
    }
    TPrivateConnection(const TPrivateConnection&) = delete;
    TPrivateConnection& operator=(const TPrivateConnection&) = delete;

    // Declared in the order of their dependencies: destroyed statement first.
    ib::TIBDatabase Database;
    ib::TIBTransaction Transaction;
    ib::TIBSQL Statement;
};

}  // namespace pump
