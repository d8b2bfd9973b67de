/*
 * Creates, fills, queries and drops the Firebird databases that tests work on, along with their
 * temporary folders and server logins. A TestDatabase keeps only a name and an access mode: each
 * call opens its own connection through configure, so none stays open between calls to get in the
 * way of the code under test. Statements commit one by one. Two helpers use the legacy C API for
 * array values and for changing the dialect. Clean-up happens in destructors, which swallow
 * errors.
 */
#include "TestDatabase.h"

#include <ibase.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "ib/SQL.h"
#include "ib/Transaction.h"

namespace zqtest {

namespace fs = std::filesystem;

namespace {

// One statement in a transaction of its own, committed.
void execCommitted(ib::TIBDatabase& db, const std::string& sqlText) {
    ib::TIBTransaction tr(&db);
    ib::TIBSQL sql(&db);
    sql.SetTransaction(&tr);
    // Keeps colons in the statement, such as :NAME in a trigger's body, from being taken for
    // parameters.
    sql.ParamCheck = false;
    tr.StartTransaction();
    sql.SQL.SetText(sqlText);
    sql.ExecQuery();
    sql.Close();
    tr.Commit();
}

}  // namespace

bool ServerConfigured() {
    const char* v = std::getenv("ZQ_TEST_SERVER");
    return v && std::string(v) == "1";
}

std::string SysdbaPassword() {
    const char* file = std::getenv("ZQ_TEST_SYSDBA_PASSWORD_FILE");
    std::ifstream in(file ? file : "/etc/firebird/3.0/SYSDBA.password");
    const std::string key = "ISC_PASSWORD=";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        // Drops the first and last character when the value opens with a quote: "abc" becomes abc.
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    // Also reached when the file could not be opened, since the first getline then fails.
    throw std::runtime_error("No SYSDBA password found; set ZQ_TEST_SYSDBA_PASSWORD_FILE");
}

TempDir::TempDir() {
    const char* base = std::getenv("ZQ_TEST_DIR");
    fs::path root = base ? fs::path(base) : fs::temp_directory_path();
    std::random_device rd;
    // The process number and a random part keep test programs that run side by side in separate
    // folders.
    path_ = root / ("zqtest-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
    // The server runs as its own user: let it create files here.
    fs::permissions(path_, fs::perms::all);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code reports a failure instead of throwing it, as a destructor
    // must not throw.
    fs::remove_all(path_, ignored);
}

TestDatabase::TestDatabase(const TempDir& dir, const std::string& file,
                           const std::vector<std::string>& ddl, Access access, int dialect,
                           const ServerUser* owner)
    : access_(access) {
    std::string path = (dir.path() / file).string();
    // The host prefix sends the connection through the server; a bare path is opened embedded.
    name_ = access == Access::Server ? "localhost:" + path : path;
    ib::TIBDatabase db;
    configure(db);
    if (owner) {
        if (access != Access::Server) throw std::logic_error("an owner needs the server");
        // Firebird 3 has no ALTER DATABASE OWNER: the owner is who creates it.
        db.Params = {"user_name=" + owner->name(), "password=" + owner->password()};
        // The right must be there before CreateDatabase and is taken back on both ways out,
        // success or exception, so the login holds it only for this one call.
        owner->MayCreateDatabases(true);
    }
    try {
        db.CreateDatabase(dialect);
        db.Close();
    } catch (...) {
        if (owner) owner->MayCreateDatabases(false);
        throw;
    }
    if (owner) owner->MayCreateDatabases(false);
    // Goes through configure again, so these statements run as SYSDBA even when `owner` created
    // the file.
    exec(ddl);
}

TestDatabase::~TestDatabase() {
    try {
        ib::TIBDatabase db;
        configure(db);
        // Dropping needs an attachment, hence the open first.
        db.Open();
        db.DropDatabase();
    } catch (...) {
        // The folder goes anyway.
    }
}

void TestDatabase::configure(ib::TIBDatabase& db) const {
    db.DatabaseName = name_;
    // Cleared first, so a connection object configured twice does not collect its login twice.
    db.Params.Clear();
    db.Params.Add("user_name=SYSDBA");
    // Embedded access checks no password, so the password file is not needed there.
    if (access_ == Access::Server) db.Params.Add("password=" + SysdbaPassword());
}

void TestDatabase::exec(const std::string& sql) const {
    exec(std::vector<std::string>{sql});
}

// One connection serves the whole list. Each statement is committed before the next, so a later
// one can use a table an earlier one created; when one throws, those before it stay committed.
void TestDatabase::exec(const std::vector<std::string>& statements) const {
    if (statements.empty()) return;
    ib::TIBDatabase db;
    configure(db);
    db.Open();
    for (const auto& sqlText : statements) execCommitted(db, sqlText);
}

std::vector<std::string> TestDatabase::rows(const std::string& sqlText) const {
    ib::TIBDatabase db;
    configure(db);
    db.Open();
    ib::TIBTransaction tr(&db);
    ib::TIBSQL sql(&db);
    sql.SetTransaction(&tr);
    tr.StartTransaction();
    sql.SQL.SetText(sqlText);
    std::vector<std::string> result;
    for (sql.ExecQuery(); !sql.Eof(); sql.Next()) {
        std::string row;
        // Columns 5, NULL and x give "5|<null>|x".
        for (int i = 0; i < sql.Current().Count(); ++i) {
            if (i) row += '|';
            row += sql.Fields(i).IsNull() ? "<null>" : sql.Fields(i).AsString();
        }
        result.push_back(row);
    }
    sql.Close();
    tr.Commit();
    return result;
}

std::string TestDatabase::scalar(const std::string& sql) const {
    auto r = rows(sql);
    if (r.empty() || r[0] == "<null>") return {};
    // With a single column there is no "|": find gives npos and substr takes the whole text.
    return r[0].substr(0, r[0].find('|'));
}

long long TestDatabase::count(const std::string& table) const {
    return std::stoll(scalar("SELECT COUNT(*) FROM " + table));
}

// The array is stored first, which yields an id, and the row is then inserted with that id as its
// column value. Both steps use the handles of one connection and one transaction, so the commit
// covers them together.
void InsertIntegerArray(const TestDatabase& db, const std::string& table, const std::string& column,
                        int id, const std::vector<int>& values) {
    ib::TIBDatabase conn;
    db.configure(conn);
    conn.Open();
    ib::TIBTransaction tr(&conn);
    tr.StartTransaction();
    ISC_STATUS_ARRAY st{};
    auto check = [&](ISC_STATUS result) {
        // The second element of the status vector holds the error code.
        if (result)
            throw std::runtime_error("array call failed with code " + std::to_string(st[1]));
    };
    isc_db_handle dbh = 0;
    isc_tr_handle trh = 0;
    check(fb_get_database_handle(st, &dbh, conn.attachment()));
    check(fb_get_transaction_handle(st, &trh, tr.handle()));
    ISC_ARRAY_DESC desc{};
    // Fills the descriptor with the element type and bounds the column was declared with.
    check(isc_array_lookup_bounds(st, &dbh, &trh, table.c_str(), column.c_str(), &desc));
    ISC_QUAD arrayId{};
    std::vector<ISC_LONG> slice(values.begin(), values.end());
    // The length is in bytes: three values make 12.
    auto length = static_cast<ISC_LONG>(slice.size() * sizeof(ISC_LONG));
    check(isc_array_put_slice(st, &dbh, &trh, &arrayId, &desc, slice.data(), &length));

    XSQLDA in{};
    in.version = SQLDA_VERSION1;
    // XSQLDA has room for one variable built in, so a single parameter needs no allocation.
    in.sqln = in.sqld = 1;
    short notNull = 0;
    // The added 1 marks the parameter as nullable, which makes the indicator count; its 0 says
    // that a value is present.
    in.sqlvar[0].sqltype = SQL_ARRAY + 1;
    in.sqlvar[0].sqllen = sizeof arrayId;
    in.sqlvar[0].sqldata = reinterpret_cast<char*>(&arrayId);
    in.sqlvar[0].sqlind = &notNull;
    const std::string insert =
        "INSERT INTO " + table + " (ID, " + column + ") VALUES (" + std::to_string(id) + ", ?)";
    check(isc_dsql_execute_immediate(st, &dbh, &trh, 0, insert.c_str(), 3, &in));
    tr.Commit();
}

void SetDatabaseDialect(const TestDatabase& db, int dialect) {
    // The access layer offers no way to change a database's dialect: the
    // legacy attach with isc_dpb_set_db_sql_dialect does it.
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    // Each entry is a tag byte, a length byte and the value: for SYSDBA the tag, 6 and six
    // letters. One length byte limits a value to 255 bytes.
    auto add = [&](int tag, const std::string& value) {
        dpb += static_cast<char>(tag);
        dpb += static_cast<char>(value.size());
        dpb += value;
    };
    add(isc_dpb_user_name, "SYSDBA");
    if (db.access() == Access::Server) add(isc_dpb_password, SysdbaPassword());
    add(isc_dpb_set_db_sql_dialect, std::string(1, static_cast<char>(dialect)));
    ISC_STATUS_ARRAY st{};
    isc_db_handle handle = 0;
    // Attaching with this parameter is what changes the dialect, so nothing remains but to detach.
    if (isc_attach_database(st, 0, db.name().c_str(), &handle, static_cast<short>(dpb.size()),
                            dpb.data()))
        throw std::runtime_error("setting the dialect failed with code " + std::to_string(st[1]));
    isc_detach_database(st, &handle);
}

// Logins are shared by the whole server, so the name joins the process number with a counter. `db`
// is kept by reference and used again in the destructor, so it must outlive this object.
ServerUser::ServerUser(const TestDatabase& db, const std::vector<std::string>& tables) : db_(db) {
    static int counter = 0;
    std::random_device rd;
    name_ = "ZQT_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    password_ = "p" + std::to_string(rd() % 100000000);
    // Takes over a login of the same name left by an earlier run and gives it the new password.
    db_.exec("CREATE OR ALTER USER " + name_ + " PASSWORD '" + password_ + "'");
    for (const auto& table : tables) db_.exec("GRANT ALL ON " + table + " TO USER " + name_);
}

void ServerUser::MayCreateDatabases(bool allowed) const {
    db_.exec(allowed ? "GRANT CREATE DATABASE TO USER " + name_
                     : "REVOKE CREATE DATABASE FROM USER " + name_);
}

// Logs in with this user's own name and password instead of configure's SYSDBA, so the statement
// meets this user's rights.
void ServerUser::Exec(const TestDatabase& db, const std::string& sqlText) const {
    ib::TIBDatabase conn;
    conn.DatabaseName = db.name();
    conn.Params = {"user_name=" + name_, "password=" + password_};
    conn.Open();
    execCommitted(conn, sqlText);
}

ServerUser::~ServerUser() {
    try {
        db_.exec("DROP USER " + name_);
    } catch (...) {
        // Left for the next run's CREATE OR ALTER.
    }
}

}  // namespace zqtest
