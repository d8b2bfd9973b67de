#pragma once
// The connections a TTableCopy is given: a source and a target, each with
// its default transaction started.

#include "TestDatabase.h"
#include "ib/Database.h"
#include "ib/Transaction.h"

namespace pumptest {

struct ConnectionPair {
    ConnectionPair(const zqtest::TestDatabase& source, const zqtest::TestDatabase& target) {
        source.configure(sourceDb);
        target.configure(targetDb);
        sourceDb.SetDefaultTransaction(&sourceTransaction);
        targetDb.SetDefaultTransaction(&targetTransaction);
        sourceDb.Open();
        targetDb.Open();
        sourceTransaction.StartTransaction();
        targetTransaction.StartTransaction();
    }
    ~ConnectionPair() {
        sourceTransaction.Commit();
        targetTransaction.Commit();
    }
    ib::TIBDatabase sourceDb, targetDb;
    ib::TIBTransaction sourceTransaction{&sourceDb}, targetTransaction{&targetDb};
};

}  // namespace pumptest
