#pragma once
// A connection of the pump's own to the database another connection names,
// with the same login, for schema statements and catalogue reads that must
// not share the run's transactions (or its fate: a cancelled or lost run
// connection must not stop the target from being put back), and for the
// copies of tables at once.

#include <exception>

#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"

namespace pump {

// The tool's own schema work (the facts it reads, the statements it runs,
// its record) speaks the catalogue's character set, which holds every name
// and every check's text: a check's literal reaches the engine as the
// catalogue holds it, whatever set the run's connections use.
struct TCatalogueCharSet {};
inline constexpr const char* kCatalogueCharSet = "UTF8";

class TPrivateConnection {
public:
    TPrivateConnection(const ib::TIBDatabase& like, TCatalogueCharSet) : TPrivateConnection(like) {
        Database.Params.SetValue("lc_ctype", kCatalogueCharSet);
    }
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

// A connection of the catalogue's set, open with a read-only, read-committed
// transaction for as long as it lives: the facts of the tool's schema
// changes are read in the set its statements are written in.
class TCatalogueConnection {
public:
    explicit TCatalogueConnection(const ib::TIBDatabase& like) : own_(like, TCatalogueCharSet{}) {
        own_.Transaction.Params = {"read", "read_committed", "rec_version"};
        own_.Database.Open();
        own_.Transaction.StartTransaction();
    }
    ~TCatalogueConnection() {
        own_.Transaction.EndSilently();
        try {
            own_.Database.Close();
        } catch (const std::exception&) {
            // Only reads were made on it.
        }
    }
    TCatalogueConnection(const TCatalogueConnection&) = delete;
    TCatalogueConnection& operator=(const TCatalogueConnection&) = delete;

    ib::TIBDatabase& Database() noexcept { return own_.Database; }

private:
    TPrivateConnection own_;
};

}  // namespace pump
