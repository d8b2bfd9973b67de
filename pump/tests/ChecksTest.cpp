// Checks a run makes before it changes anything (table names, names a
// dialect 1 database cannot take, tables that emptying would change), the
// dialect of each connection, and what the cycle error names.
#include "PumpFixture.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;

class Checks : public PumpFixture {};

// --- dialect of each connection ---------------------------------------------

TEST_F(Checks, EachRunUsesTheDialectOfTheDatabasesItOpens) {
    const Lines schema = {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)"};
    Make(schema, {"INSERT INTO T VALUES (1)"}, zqtest::Access::Embedded, 1);
    pump.TableNames() = {"T"};
    pump.Execute();
    EXPECT_EQ(dbsTarget.SQLDialect(), 1);
    EXPECT_EQ(target->count("T"), 1);

    // The same pump and connections, now on dialect 3 databases whose table
    // can only be named in quotes.
    const Lines quoted = {"CREATE TABLE \"Mixed\" (ID INTEGER NOT NULL PRIMARY KEY)"};
    zqtest::TestDatabase source3(dir, "source3.fdb", quoted), target3(dir, "target3.fdb", quoted);
    source3.exec("INSERT INTO \"Mixed\" VALUES (7)");
    source3.configure(dbsSource);
    target3.configure(dbsTarget);
    pump.TableNames() = {"Mixed"};
    pump.Execute();
    EXPECT_EQ(target3.rows("SELECT ID FROM \"Mixed\""), (Lines{"7"}));
    EXPECT_EQ(dbsSource.SQLDialect(), 3);
}

}  // namespace
}  // namespace pumptest
