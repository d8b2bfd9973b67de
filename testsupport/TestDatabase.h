#pragma once
// Real Firebird databases for tests, made in a temporary folder and dropped
// afterwards. Embedded by default; through the local server where a test asks
// for it (and the environment says a server is there: ZQ_TEST_SERVER=1).

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ib/Database.h"

namespace zqtest {

enum class Access { Embedded, Server };

// A case on an access mode reads "Embedded" or "Server" in test names and
// output, not as the enum's bytes.
inline void PrintTo(Access access, std::ostream* os) {
    *os << (access == Access::Server ? "Server" : "Embedded");
}

// True when ZQ_TEST_SERVER=1: the test set-up started the server.
bool ServerConfigured();
// The SYSDBA password, read from ZQ_TEST_SYSDBA_PASSWORD_FILE
// (ISC_PASSWORD="..." as Debian writes it).
std::string SysdbaPassword();

// A folder removed with everything in it at the end; the server can write it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class ServerUser;

class TestDatabase {
public:
    // Creates `file` in `dir` in SQL dialect `dialect` (1 or 3) and runs each
    // statement of `ddl`, each committed. With `owner` (Server only), that
    // login creates it, and so owns it; `ddl` runs as SYSDBA all the same.
    TestDatabase(const TempDir& dir, const std::string& file,
                 const std::vector<std::string>& ddl = {}, Access access = Access::Embedded,
                 int dialect = 3, const ServerUser* owner = nullptr);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const std::string& name() const { return name_; }
    Access access() const { return access_; }
    // Names the database and its login in `db` (SYSDBA through the server).
    void configure(ib::TIBDatabase& db) const;

    // Each statement runs and commits on a fresh connection of its own.
    void exec(const std::string& sql) const;
    void exec(const std::vector<std::string>& statements) const;
    // First column of the first row as text ("" for NULL or no row).
    std::string scalar(const std::string& sql) const;
    long long count(const std::string& table) const;
    // Every row of `sql` with its columns as text joined by "|", NULL as "<null>".
    std::vector<std::string> rows(const std::string& sql) const;

private:
    std::string name_;
    Access access_;
};

// Inserts a row (ID = id) into `table` whose INTEGER array `column` holds
// `values`. SQL has no array literals, so this goes through the legacy calls.
void InsertIntegerArray(const TestDatabase& db, const std::string& table, const std::string& column,
                        int id, const std::vector<int>& values);

// Sets the SQL dialect of `db`'s database, as an administrator converts an
// old database: names made earlier in quotes keep their spelling.
void SetDatabaseDialect(const TestDatabase& db, int dialect);

// A server login made for one test (random password), dropped at the end.
class ServerUser {
public:
    // Creates the user through `db` (a Server database) and grants it all
    // rights on `tables` of that database.
    ServerUser(const TestDatabase& db, const std::vector<std::string>& tables = {});
    ~ServerUser();
    ServerUser(const ServerUser&) = delete;
    ServerUser& operator=(const ServerUser&) = delete;

    const std::string& name() const { return name_; }
    const std::string& password() const { return password_; }
    // Grants or revokes the right to create databases over the server
    // (Firebird 3's GRANT CREATE DATABASE, kept in the security database).
    void MayCreateDatabases(bool allowed) const;
    // Runs `sql` on `db` (a Server database) as this login, committed.
    void Exec(const TestDatabase& db, const std::string& sql) const;

private:
    const TestDatabase& db_;
    std::string name_;
    std::string password_;
};

}  // namespace zqtest
