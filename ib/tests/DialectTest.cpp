// A connection speaks the SQL dialect of the database it has open.
#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"

namespace {

TEST(Dialect, EachConnectTakesTheDialectOfTheDatabaseItOpens) {
    zqtest::TempDir dir;
    zqtest::TestDatabase old(dir, "d1.fdb", {"CREATE TABLE T (ID INTEGER)"},
                             zqtest::Access::Embedded, 1);
    zqtest::TestDatabase current(dir, "d3.fdb", {"CREATE TABLE \"Mixed\" (ID INTEGER)"});
    ib::TIBDatabase db;
    old.configure(db);
    db.Open();
    EXPECT_EQ(db.SQLDialect(), 1);
    db.Close();

    current.configure(db);
    db.Open();
    EXPECT_EQ(db.SQLDialect(), 3);
    // Quoted names need dialect 3; a dialect kept from the first database
    // would read "Mixed" as a string.
    ib::TIBTransaction transaction(&db);
    ib::TIBSQL query(&db);
    query.SetTransaction(&transaction);
    transaction.StartTransaction();
    query.SQL.SetText("SELECT COUNT(*) FROM \"Mixed\"");
    query.ExecQuery();
    EXPECT_EQ(query.Fields(0).AsInteger(), 0);
    query.Close();
    transaction.Commit();
}

}  // namespace
