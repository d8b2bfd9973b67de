#pragma once
// Reading a connected database's catalogue apart from the run's transactions,
// for the checks made before a run changes anything.

#include <memory>
#include <string>
#include <vector>

#include "QueryRows.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/StringList.h"
#include "ib/Transaction.h"

namespace pump {

// One read-only, read-committed transaction on `database`, rolled back with
// this object, and the statements prepared in it.
class TCatalogueRead {
public:
    explicit TCatalogueRead(ib::TIBDatabase& database)
        : database_(database), transaction_(&database) {
        transaction_.Params = {"read", "read_committed", "rec_version"};
        transaction_.StartTransaction();
    }

    ib::TIBDatabase& Database() const noexcept { return database_; }

    // A statement of `text`, prepared; owned by this object.
    ib::TIBSQL& Prepare(const std::string& text) {
        auto& query = *statements_.emplace_back(std::make_unique<ib::TIBSQL>(&database_));
        query.SetTransaction(&transaction_);
        query.SQL.SetText(text);
        query.Prepare();
        return query;
    }

private:
    ib::TIBDatabase& database_;
    ib::TIBTransaction transaction_;
    std::vector<std::unique_ptr<ib::TIBSQL>> statements_;  // released before the transaction ends
};

}  // namespace pump
