// zqbench ROWS FOLDER
//
// Copies a narrow table and a blob table between two embedded databases with
// the pump and compares the narrow rate with the engine's own
// INSERT ... SELECT inside one database, the write rate no client can beat.
// The last line is meant for scripts and stays in this exact form.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "ib/Database.h"
#include "ib/Exception.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/KOVIBDataPump.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux reports KiB
}

void configure(ib::TIBDatabase& db, const fs::path& file) {
    db.DatabaseName = file.string();
    db.Params = {"user_name=SYSDBA"};
}

// Runs one statement in a transaction of its own and commits it. The text goes
// to the engine as written, so PSQL variables (:I) reach EXECUTE BLOCK intact.
void exec(ib::TIBDatabase& db, const std::string& text) {
    ib::TIBTransaction transaction(&db);
    ib::TIBSQL sql(&db);
    sql.SetTransaction(&transaction);
    sql.ParamCheck = false;
    sql.SQL.SetText(text);
    transaction.StartTransaction();
    sql.ExecQuery();
    sql.Close();
    transaction.Commit();
}

// The first row of a query, columns joined by "|": a fingerprint to compare
// source and target with.
std::string firstRow(ib::TIBDatabase& db, const std::string& text) {
    ib::TIBTransaction transaction(&db);
    transaction.Params = {"read", "read_committed", "rec_version"};
    ib::TIBSQL sql(&db);
    sql.SetTransaction(&transaction);
    sql.SQL.SetText(text);
    transaction.StartTransaction();
    std::string row;
    sql.ExecQuery();
    for (int i = 0; !sql.Eof() && i < sql.Current().Count(); ++i) {
        if (i) row += '|';
        row += sql.Fields(i).IsNull() ? "<null>" : sql.Fields(i).AsString();
    }
    sql.Close();
    transaction.Commit();
    return row;
}

std::string narrowColumns(const std::string& table) {
    return "CREATE TABLE " + table +
           " ("
           "ID INTEGER NOT NULL PRIMARY KEY, "
           "QTY BIGINT, "
           "FLAGS SMALLINT, "
           "NAME VARCHAR(40), "
           "DESCR VARCHAR(200), "
           "PRICE NUMERIC(15,2), "
           "RATIO DOUBLE PRECISION, "
           "DAY_ DATE, "
           "STAMP TIMESTAMP, "
           "CODE CHAR(10), "
           "NOTE VARCHAR(60))";
}

const char* const kBlobTable =
    "CREATE TABLE BLOBS (ID INTEGER NOT NULL PRIMARY KEY, "
    "TXT BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE BINARY)";

void createSchema(ib::TIBDatabase& db, bool withEngineCopyTable) {
    exec(db, narrowColumns("NARROW"));
    exec(db, kBlobTable);
    // Same primary key as NARROW, so that both sides maintain one index.
    if (withEngineCopyTable) exec(db, narrowColumns("NARROW2"));
}

// Fills rows [from, to) inside the engine: no client round trip per row.
void fillNarrow(ib::TIBDatabase& db, long from, long to) {
    exec(db,
         "EXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(from) +
             "; BEGIN WHILE (I < " + std::to_string(to) +
             ") DO BEGIN "
             "INSERT INTO NARROW VALUES (:I, :I * 1000003, MOD(:I, 30000), 'Name ' || :I, "
             "'Description of item ' || :I || ', a text of the length such columns usually hold', "
             ":I * 1.25, :I / 7.0e0, DATEADD(MOD(:I, 3650) DAY TO DATE '2015-01-01'), "
             "DATEADD(:I SECOND TO TIMESTAMP '2020-01-01 00:00:00'), 'C' || MOD(:I, 1000), "
             "IIF(MOD(:I, 2) = 0, NULL, 'Note ' || :I)); "
             "I = I + 1; END END");
}

void fillBlobs(ib::TIBDatabase& db, long from, long to) {
    exec(db,
         "EXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(from) +
             "; DECLARE B VARCHAR(4096) CHARACTER SET OCTETS; BEGIN WHILE (I < " + std::to_string(to) +
             ") DO BEGIN "
             "B = RPAD(GEN_UUID(), 4096, GEN_UUID()); "
             "INSERT INTO BLOBS VALUES (:I, "
             "RPAD('Text ' || :I || ': ', 2048, 'The quick brown fox jumps over the lazy dog. '), :B); "
             "I = I + 1; END END");
}

// Chunks with a commit each keep the engine's per-statement undo small.
template <class Fill>
void fillInChunks(ib::TIBDatabase& db, long rows, Fill fill) {
    const long chunk = 100000;
    for (long from = 0; from < rows; from += chunk) fill(db, from, std::min(rows, from + chunk));
}

// Aggregates over every column: equal on both sides only when the copy is
// complete and every value arrived unchanged. Hashes are cut down so that
// their sums fit in 64 bits.
const char* const kNarrowFingerprint =
    "SELECT COUNT(*), SUM(ID), SUM(QTY), SUM(FLAGS), "
    "SUM(MOD(HASH(NAME), 1000000007)), SUM(MOD(HASH(DESCR), 1000000007)), "
    "SUM(PRICE), SUM(RATIO), SUM(DAY_ - DATE '2000-01-01'), "
    "SUM(DATEDIFF(SECOND FROM TIMESTAMP '2000-01-01' TO STAMP)), "
    "SUM(MOD(HASH(CODE), 1000000007)), SUM(MOD(HASH(NOTE), 1000000007)), COUNT(NOTE) "
    "FROM NARROW";
const char* const kBlobFingerprint =
    "SELECT COUNT(*), SUM(ID), SUM(OCTET_LENGTH(TXT)), SUM(OCTET_LENGTH(BIN)), "
    "SUM(MOD(HASH(TXT), 1000000007)), SUM(MOD(HASH(BIN), 1000000007)) "
    "FROM BLOBS";

struct TableTime {
    std::string name;
    std::int32_t rows = 0;
    double seconds = 0;
    double beforeFirstRow = 0;  // counting pass, field map and prepare
};

// Each measured phase starts with the earlier phases' pages on disk, so that
// it does not pay for their write-back.
void settle() { ::sync(); }

int run(long rows, const fs::path& folder, bool prepareOnly) {
    const fs::path sourceFile = folder / "source.fdb";
    const fs::path targetFile = folder / "target.fdb";
    fs::remove(sourceFile);
    fs::remove(targetFile);
    const long blobRows = rows / 10;

    ib::TIBDatabase source, target;
    source.Name = "source";
    target.Name = "target";
    configure(source, sourceFile);
    configure(target, targetFile);

    auto start = Clock::now();
    source.CreateDatabase();
    target.CreateDatabase();
    createSchema(source, true);
    createSchema(target, false);
    fillInChunks(source, rows, fillNarrow);
    fillInChunks(source, blobRows, fillBlobs);
    std::printf("fill: %ld NARROW rows, %ld BLOBS rows in %.2f s\n", rows, blobRows, secondsSince(start));

    // The engine's own copy: one statement, one commit.
    settle();
    start = Clock::now();
    exec(source, "INSERT INTO NARROW2 SELECT * FROM NARROW");
    const double engineSeconds = secondsSince(start);
    const double engineRate = static_cast<double>(rows) / engineSeconds;
    std::printf("engine INSERT ... SELECT: %ld rows in %.3f s, %.0f rows/s\n", rows, engineSeconds, engineRate);
    std::printf("peak RSS MB before the pump: %.1f\n", peakRssMb());
    if (prepareOnly) return 0;  // another program copies the tables

    // The pump connects and disconnects both databases itself.
    source.Close();
    target.Close();

    pump::TKOVIBDataPump pump;
    pump.SetSourceDatabase(&source);
    pump.SetTargetDatabase(&target);
    pump.SetOptions({pump::dpEmptyTargetTables});
    pump.SetCommitRecords(1000);
    pump.SetTableNames({"NARROW", "BLOBS"});
    std::vector<TableTime> times;
    Clock::time_point tableStart;
    double beforeFirstRow = 0;
    pump.OnTableBegin = [&](pump::TKOVIBDataPump&) {
        beforeFirstRow = -1;
        tableStart = Clock::now();
    };
    pump.BeforePost = [&](pump::TKOVIBDataPump&) {
        if (beforeFirstRow < 0) beforeFirstRow = secondsSince(tableStart);
    };
    pump.OnTableEnd = [&](pump::TKOVIBDataPump& p) {
        times.push_back({p.SourceTableName(), p.RecordsOutput(), secondsSince(tableStart), beforeFirstRow});
    };
    settle();
    start = Clock::now();
    pump.Execute();
    const double pumpSeconds = secondsSince(start);
    const double peakRss = peakRssMb();

    double narrowRate = 0;
    for (const TableTime& t : times) {
        const double rate = static_cast<double>(t.rows) / t.seconds;
        std::printf("pump %s: %d rows in %.3f s (%.3f s of it before the first insert), %.0f rows/s\n",
                    t.name.c_str(), t.rows, t.seconds, t.beforeFirstRow, rate);
        if (t.name == "NARROW") narrowRate = rate;
    }
    std::printf("pump run (connect to disconnect): %.3f s\n", pumpSeconds);

    // The copy must be complete and equal, or the rate means nothing.
    source.Open();
    target.Open();
    bool same = true;
    for (const char* query : {kNarrowFingerprint, kBlobFingerprint}) {
        std::string expected = firstRow(source, query), actual = firstRow(target, query);
        if (expected != actual) {
            std::fprintf(stderr, "target differs from source:\n  %s\n  %s\n", expected.c_str(), actual.c_str());
            same = false;
        }
    }
    source.Close();
    target.Close();
    if (!same || times.size() != 2 || narrowRate <= 0) return 1;

    std::printf("pump rows/s: %.0f  engine rows/s: %.0f  ratio: %.2f  peak RSS MB: %.1f\n", narrowRate,
                engineRate, narrowRate / engineRate, peakRss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --prepare-only fills the databases and measures the engine, leaving
    // the copy to zqpump (bench/run-zqpump).
    const bool prepareOnly = argc == 4 && std::string(argv[1]) == "--prepare-only";
    if (prepareOnly) ++argv, --argc;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s [--prepare-only] ROWS FOLDER\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const long rows = std::strtol(argv[1], &end, 10);
    if (*end || rows < 10 || rows > 100000000) {
        std::fprintf(stderr, "ROWS must be a number from 10 to 100000000\n");
        return 2;
    }
    try {
        return run(rows, argv[2], prepareOnly);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zqbench: %s\n", e.what());
        return 1;
    }
}
