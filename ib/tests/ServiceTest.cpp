// Forced writes switched through the services API, embedded and through the
// server, while other connections use the database.
#include <gtest/gtest.h>
#include <ibase.h>

#include <optional>

#include "TestDatabase.h"
#include "ib/Database.h"
#include "ib/Exception.h"
#include "ib/SQL.h"
#include "ib/Service.h"
#include "ib/Transaction.h"

namespace {

using zqtest::Access;
using zqtest::TestDatabase;

// How a database is named: by its path, or through the server by its host
// with or without a port.
struct Target {
    const char* name;
    Access access;
    const char* prefix;
};

std::string caseName(const testing::TestParamInfo<Target>& info) {
    return info.param.name;
}

void PrintTo(const Target& t, std::ostream* os) {
    *os << t.prefix << "<path>";
}

// MON$FORCED_WRITES as `conn` sees it in a new transaction.
std::string forcedWrites(ib::TIBDatabase& conn) {
    ib::TIBTransaction tr(&conn);
    ib::TIBSQL sql(&conn);
    sql.SetTransaction(&tr);
    tr.StartTransaction();
    sql.SQL.SetText("SELECT MON$FORCED_WRITES FROM MON$DATABASE");
    sql.ExecQuery();
    std::string value = sql.Fields(0).AsString();
    sql.Close();
    tr.Commit();
    return value;
}

// The error SetForcedWrites raises when it switches `like` off.
ib::EIBInterBaseError refusal(const ib::TIBDatabase& like) {
    try {
        ib::SetForcedWrites(like, false);
    } catch (const ib::EIBInterBaseError& e) {
        return e;
    }
    ADD_FAILURE() << "forced writes of " << like.DatabaseName << " switched off";
    return {"", 0, 0};
}

class ForcedWritesByService : public testing::TestWithParam<Target> {
protected:
    void SetUp() override {
        if (GetParam().access == Access::Server && !zqtest::ServerConfigured())
            GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
        db.emplace(dir, "fw.fdb", std::vector<std::string>{"CREATE TABLE T (ID INTEGER)"},
                   GetParam().access);
        db->configure(like);
        like.DatabaseName = nameOf("fw.fdb");
    }

    std::string nameOf(const std::string& file) const {
        return GetParam().prefix + (dir.path() / file).string();
    }

    zqtest::TempDir dir;
    std::optional<TestDatabase> db;
    ib::TIBDatabase like;  // never connected: the switch needs only its name and login
};

TEST_P(ForcedWritesByService, SwitchOffAndOnWhileOthersUseTheDatabase) {
    // Neither an idle connection nor one amid a transaction stands in the way.
    ib::TIBDatabase idle, busy;
    db->configure(idle);
    db->configure(busy);
    idle.Open();
    busy.Open();
    ib::TIBTransaction busyTr(&busy);
    busyTr.StartTransaction();
    ib::TIBSQL insert(&busy);
    insert.SetTransaction(&busyTr);
    insert.SQL.SetText("INSERT INTO T (ID) VALUES (1)");
    insert.ExecQuery();
    ASSERT_EQ(forcedWrites(idle), "1") << "a new database starts with forced writes";

    ib::SetForcedWrites(like, false);
    EXPECT_EQ(forcedWrites(idle), "0");
    ib::SetForcedWrites(like, true);
    EXPECT_EQ(forcedWrites(idle), "1");

    busyTr.Commit();
    EXPECT_EQ(db->count("T"), 1);
}

TEST_P(ForcedWritesByService, RefusalNamesTheDatabaseAndChangesNothing) {
    ib::TIBDatabase missing;
    missing.DatabaseName = nameOf("missing.fdb");
    missing.Params = like.Params;
    auto e = refusal(missing);
    EXPECT_EQ(e.IBErrorCode, isc_io_error);
    EXPECT_NE(e.Message.find("missing.fdb could not be switched off: I/O error"), std::string::npos)
        << e.Message;

    // Only the owner or an administrator may change the database. Embedded,
    // the engine takes any user name on trust.
    std::optional<zqtest::ServerUser> user;
    ib::TIBDatabase stranger;
    stranger.DatabaseName = like.DatabaseName;
    stranger.Params = {"user_name=ZQT_STRANGER"};
    if (GetParam().access == Access::Server) {
        user.emplace(*db);
        stranger.Params = {"user_name=" + user->name(), "password=" + user->password()};
    }
    e = refusal(stranger);
    EXPECT_EQ(e.IBErrorCode, isc_adm_task_denied);
    EXPECT_NE(e.Message.find("fw.fdb could not be switched off: "), std::string::npos) << e.Message;
    EXPECT_NE(e.Message.find("owner of the database"), std::string::npos) << e.Message;
    EXPECT_EQ(db->scalar("SELECT MON$FORCED_WRITES FROM MON$DATABASE"), "1");
}

INSTANTIATE_TEST_SUITE_P(Access, ForcedWritesByService,
                         testing::Values(Target{"Embedded", Access::Embedded, ""},
                                         Target{"Server", Access::Server, "localhost:"},
                                         Target{"ServerWithPort", Access::Server,
                                                "localhost/3050:"}),
                         caseName);

}  // namespace
