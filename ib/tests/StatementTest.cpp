// What the engine relies on from statements, transactions and connections.
#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "ib/Database.h"
#include "ib/Exception.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"

namespace {

using zqtest::TestDatabase;

// Gives a test an open connection, a started transaction and a table T with rows 1 to 3. The
// members are destroyed in reverse order, so `tr` goes before the `conn` it points to, and the
// database before its folder.
class Statement : public testing::Test {
protected:
    void SetUp() override {
        db.configure(conn);
        conn.Name = "dbsTest";
        // Statements built with only &conn run in `tr` because of this default; the tests below
        // that use this fixture never set a transaction themselves.
        conn.SetDefaultTransaction(&tr);
        conn.Open();
        tr.StartTransaction();
    }

    zqtest::TempDir dir;
    TestDatabase db{dir,
                    "t.fdb",
                    {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
                     "INSERT INTO T VALUES (1, 'one')", "INSERT INTO T VALUES (2, 'two')",
                     "INSERT INTO T VALUES (3, 'three')"}};
    ib::TIBDatabase conn;
    ib::TIBTransaction tr{&conn};
};

TEST_F(Statement, TextReadsBackWithCrLfAfterEveryLine) {
    ib::TIBSQL sql(&conn);
    sql.SQL.SetText("SELECT * FROM T");
    EXPECT_EQ(sql.SQL.Text(), "SELECT * FROM T\r\n");
    sql.SQL.SetText(sql.SQL.Text() + " WHERE (ID = 1\nOR ID = 2)");
    // Text ended in a line break, so the appended WHERE starts a line of its own. The bare \n
    // inside it also splits a line and reads back as \r\n.
    EXPECT_EQ(sql.SQL.Text(), "SELECT * FROM T\r\n WHERE (ID = 1\r\nOR ID = 2)\r\n");
    sql.ExecQuery();
    EXPECT_EQ(sql.Fields(0).AsInteger(), 1);
}

TEST_F(Statement, QueryStandsOnFirstRowAndCountsRowsReached) {
    ib::TIBSQL sql(&conn);
    sql.SQL.SetText("SELECT ID, NAME FROM T ORDER BY ID");
    sql.ExecQuery();
    EXPECT_FALSE(sql.Eof());
    // The count is of rows reached so far, not of the result's size: 1 after ExecQuery, and 3 once
    // Next has run past the last row.
    EXPECT_EQ(sql.RecordCount(), 1);
    // The column is NAME in the catalogue; the lookup ignores case.
    EXPECT_EQ(sql.FieldByName("name").AsString(), "one");
    while (!sql.Eof()) sql.Next();
    EXPECT_EQ(sql.RecordCount(), 3);

    // Close keeps the preparation: the same query runs again.
    sql.Close();
    EXPECT_TRUE(sql.Prepared());
    sql.ExecQuery();
    EXPECT_EQ(sql.Fields(1).AsString(), "one");
    EXPECT_THROW(sql.FieldByName("MISSING"), ib::EIBClientError);

    // New text drops the preparation, and ExecQuery then prepares by itself. With no matching row
    // the query is at Eof at once and the count is back to 0.
    sql.SQL.SetText("SELECT ID FROM T WHERE ID > 99");
    EXPECT_FALSE(sql.Prepared());
    sql.ExecQuery();
    EXPECT_TRUE(sql.Eof());
    EXPECT_EQ(sql.RecordCount(), 0);
}

TEST_F(Statement, OneNamedParameterFillsEveryMarkerOfItsName) {
    ib::TIBSQL sql(&conn);
    sql.SQL.SetText("SELECT COUNT(*) FROM T WHERE ID = :N OR ID = :N + 1");
    sql.Prepare();
    // One call fills both markers: with N = 2 the condition is ID = 2 OR ID = 3, which finds two
    // rows.
    sql.ParamByName("N").SetAsInteger(2);
    sql.ExecQuery();
    EXPECT_EQ(sql.Fields(0).AsInteger(), 2);
    sql.Close();
    // The value is now text where it was an integer, so the parameter changes its type and the
    // prepared statement must take a new message layout. N = 1 finds rows 1 and 2.
    sql.ParamByName("n").SetAsString("1");
    sql.ExecQuery();
    EXPECT_EQ(sql.Fields(0).AsInteger(), 2);
}

TEST_F(Statement, PreparedInsertSurvivesCommitAndRestart) {
    ib::TIBSQL insert(&conn);
    insert.SQL.SetText("INSERT INTO T (ID, NAME) VALUES (:ID, :NAME)");
    insert.Prepare();
    for (int id = 10; id < 13; ++id) {
        insert.Params()[0].SetAsInteger(id);
        insert.Params()[1].SetAsString("n" + std::to_string(id));
        insert.ExecQuery();
        // Ends the transaction the insert ran in; the next pass executes the same prepared
        // statement in a new one.
        tr.Commit();
        tr.StartTransaction();
    }
    EXPECT_TRUE(insert.Prepared());
    // Three rows from the fixture plus the IDs 10, 11 and 12.
    EXPECT_EQ(db.count("T"), 6);
}

TEST_F(Statement, DatabaseErrorsCarryTheEngineCode) {
    ib::TIBSQL sql(&conn);
    sql.SQL.SetText("INSERT INTO T (ID, NAME) VALUES (1, 'again')");
    try {
        sql.ExecQuery();
        // FAIL returns from the test instead of throwing, so the catch below cannot swallow it.
        FAIL() << "duplicate key accepted";
    } catch (const ib::EIBInterBaseError& e) {
        EXPECT_EQ(e.IBErrorCode, 335544665);
        EXPECT_NE(e.Message.find("PRIMARY or UNIQUE KEY"), std::string::npos) << e.Message;
    }
    // The transaction stays usable.
    sql.SQL.SetText("INSERT INTO T (ID, NAME) VALUES (4, 'four')");
    sql.ExecQuery();
    tr.Commit();
    // The three rows of the fixture and 'four'; the refused insert left nothing behind.
    EXPECT_EQ(db.count("T"), 4);

    tr.StartTransaction();
    sql.SQL.SetText("SELECT * FROM NO_SUCH_TABLE");
    try {
        // The engine resolves table names when it prepares, so the error comes here, before
        // anything is executed.
        sql.Prepare();
        FAIL();
    } catch (const ib::EIBInterBaseError& e) {
        EXPECT_EQ(e.SQLCode, -204);
        EXPECT_NE(e.Message.find("NO_SUCH_TABLE"), std::string::npos);
    }
}

TEST_F(Statement, CloseOfConnectionEndsTransactionAndUnpreparesStatements) {
    ib::TIBSQL sql(&conn);
    sql.SQL.SetText("SELECT ID FROM T");
    sql.ExecQuery();
    // Closed on purpose with a query still open and the transaction active; both must end with the
    // connection.
    conn.Close();
    EXPECT_FALSE(conn.Connected());
    EXPECT_FALSE(tr.InTransaction());
    EXPECT_FALSE(sql.Prepared());
    EXPECT_FALSE(sql.Open());
    conn.Open();
    // The transaction has to be started again by hand, while the statement has kept its text and
    // needs no such call.
    tr.StartTransaction();
    sql.ExecQuery();  // prepares again
    EXPECT_EQ(sql.Fields(0).AsInteger(), 1);
}

TEST_F(Statement, MisuseGivesAClearError) {
    ib::TIBSQL sql(&conn);
    // `tr` is still the connection's default but no longer active, and ExecQuery must raise an
    // error instead of starting it.
    tr.Commit();
    sql.SQL.SetText("SELECT ID FROM T");
    EXPECT_THROW(
        {
            try {
                sql.ExecQuery();
            } catch (const ib::EIBClientError& e) {
                EXPECT_STREQ(e.what(), "Transaction is not active");
                // Passed on so that EXPECT_THROW sees it: the inner catch checks the wording, the
                // outer macro that an error was raised at all.
                throw;
            }
        },
        ib::EIBClientError);

    // Without a DatabaseName the error is the client's own, not one from the engine.
    ib::TIBDatabase unnamed;
    EXPECT_THROW(unnamed.Open(), ib::EIBClientError);
}

TEST(Connection, GetTableNamesListsUserTablesInNameOrder) {
    zqtest::TempDir dir;
    TestDatabase db(dir, "t.fdb",
                    {"CREATE TABLE ZETA (ID INTEGER)", "CREATE TABLE ALPHA (ID INTEGER)",
                     "CREATE TABLE \"mixed Case\" (ID INTEGER)",
                     "CREATE VIEW V_ALPHA AS SELECT ID FROM ALPHA"});
    ib::TIBDatabase conn;
    db.configure(conn);
    conn.Open();
    // The old entry shows that the list is replaced, not added to.
    ib::TStringList names{"stale"};
    conn.GetTableNames(names);
    // Lower case sorts after upper case, so the quoted name comes last; the view is left out.
    EXPECT_EQ(names, (ib::TStringList{"ALPHA", "ZETA", "mixed Case"}));
}

TEST(Connection, MissingFileIsAnEngineError) {
    zqtest::TempDir dir;
    ib::TIBDatabase conn;
    conn.DatabaseName = (dir.path() / "missing.fdb").string();
    try {
        conn.Open();
        FAIL();
    } catch (const ib::EIBInterBaseError& e) {
        EXPECT_EQ(e.IBErrorCode, 335544344);
        EXPECT_NE(e.Message.find("missing.fdb"), std::string::npos);
    }
    // A failed Open must not leave the object looking connected.
    EXPECT_FALSE(conn.Connected());
}

TEST(ServerConnection, ChecksTheLoginAndAcceptsTheRightOne) {
    if (!zqtest::ServerConfigured()) GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    zqtest::TempDir dir;
    TestDatabase db(dir, "s.fdb", {"CREATE TABLE T (ID INTEGER)", "INSERT INTO T VALUES (7)"},
                    zqtest::Access::Server);
    zqtest::ServerUser user(db, {"T"});

    ib::TIBDatabase conn;
    conn.DatabaseName = db.name();
    conn.Params = {"user_name=" + user.name(), "password=wrong"};
    try {
        conn.Open();
        FAIL() << "wrong password accepted";
    } catch (const ib::EIBInterBaseError& e) {
        EXPECT_EQ(e.IBErrorCode, 335544472);
        // The password used here is the word "wrong" itself, so finding it in the message would
        // mean the message repeats the password.
        EXPECT_EQ(e.Message.find("wrong"), std::string::npos)
            << "password echoed in: " << e.Message;
    }

    // The same object is used again, so a refused login must leave it fit for another Open.
    conn.Params = {"user_name=" + user.name(), "password=" + user.password()};
    conn.Open();
    ib::TIBTransaction tr(&conn);
    tr.StartTransaction();
    ib::TIBSQL sql(&conn);
    sql.SetTransaction(&tr);
    sql.SQL.SetText("SELECT ID, CURRENT_USER FROM T");
    sql.ExecQuery();
    EXPECT_EQ(sql.Fields(0).AsInteger(), 7);
    // Trimmed because the engine may hand the user name over padded with blanks.
    EXPECT_EQ(sql.Fields(1).AsTrimString(), user.name());
}

}  // namespace
