// zqbench [--prepare-only [--server] | --bulk-only] ROWS FOLDER
//
// Copies a narrow table and a blob table between two databases with the pump,
// through the local server (when ISC_PASSWORD holds SYSDBA's password) and
// embedded, and compares the narrow rate with the engine's own
// INSERT ... SELECT inside one database, the write rate no client can beat;
// times Verify of the narrow table beside its copy, both ways.
// The last two lines are meant for scripts and stay in this exact form.
// Then the bulk load: a table with three secondary indexes and a foreign key
// copied with its indexes set aside (dpDeferIndexes) and kept, against the
// engine's INSERT ... SELECT into a twin with every index active; two fixed
// lines a mode, printed before the last two. --bulk-only measures that alone.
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

// `file` opened through the local server, which creates it as its own user.
void configureThroughServer(ib::TIBDatabase& db, const fs::path& file,
                            const std::string& password) {
    db.DatabaseName = "localhost:" + file.string();
    db.Params = {"user_name=SYSDBA", "password=" + password};
}

// SYSDBA's password for the server; empty when ISC_PASSWORD does not give it.
std::string serverPassword() {
    const char* password = std::getenv("ISC_PASSWORD");
    return password ? password : "";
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
         "EXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(from) + "; BEGIN WHILE (I < " +
             std::to_string(to) +
             ") DO BEGIN "
             "INSERT INTO NARROW VALUES (:I, :I * 1000003, MOD(:I, 30000), 'Name ' || :I, "
             "'Description of item ' || :I || ', a text of the length such columns usually hold', "
             ":I * 1.25, :I / 7.0e0, DATEADD(MOD(:I, 3650) DAY TO DATE '2015-01-01'), "
             "DATEADD(:I SECOND TO TIMESTAMP '2020-01-01 00:00:00'), 'C' || MOD(:I, 1000), "
             "IIF(MOD(:I, 2) = 0, NULL, 'Note ' || :I)); "
             "I = I + 1; END END");
}

void fillBlobs(ib::TIBDatabase& db, long from, long to) {
    exec(
        db,
        "EXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(from) +
            "; DECLARE B VARCHAR(4096) CHARACTER SET OCTETS; BEGIN WHILE (I < " +
            std::to_string(to) +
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
// their sums fit in 64 bits; the floating column is hashed as text, because
// a sum of doubles depends on the order the rows are read in.
const char* const kNarrowFingerprint =
    "SELECT COUNT(*), SUM(ID), SUM(QTY), SUM(FLAGS), "
    "SUM(MOD(HASH(NAME), 1000000007)), SUM(MOD(HASH(DESCR), 1000000007)), "
    "SUM(PRICE), SUM(MOD(HASH(CAST(RATIO AS VARCHAR(40))), 1000000007)), SUM(DAY_ - DATE '2000-01-01'), "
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
    std::string path;
};

const char* pathName(pump::TKOVIBDataPumpTransferMode mode) {
    switch (mode) {
        case pump::tmServer:
            return "server";
        case pump::tmBlocks:
            return "blocks";
        case pump::tmRows:
            return "rows";
        default:
            return "auto";
    }
}

// Each measured phase starts with the earlier phases' pages on disk, so that
// it does not pay for their write-back.
void settle() {
    ::sync();
}

// One pump run over `tables` (the pump connects and disconnects itself);
// `filter` narrows every table. Each table is timed from OnTableBegin to
// OnTableEnd: counting pass, field map, every insert and every commit.
std::vector<TableTime> pumpRun(ib::TIBDatabase& source, ib::TIBDatabase& target,
                               const ib::TStringList& tables, pump::TKOVIBDataPumpTransferMode mode,
                               const std::string& filter = {},
                               pump::TKOVIBDataPumpOptions options = {pump::dpEmptyTargetTables},
                               const std::string& sourceCharSet = {}) {
    pump::TKOVIBDataPump pump;
    pump.SetSourceCharSet(sourceCharSet);
    pump.SetSourceDatabase(&source);
    pump.SetTargetDatabase(&target);
    pump.SetOptions(options);
    pump.SetCommitRecords(1000);
    pump.SetTransferMode(mode);
    pump.SetTableNames(tables);
    pump.OnGetFilter = [&](pump::TKOVIBDataPump&, const std::string&, std::string& f) {
        f = filter;
    };
    std::vector<TableTime> times;
    Clock::time_point tableStart;
    pump.OnTableBegin = [&](pump::TKOVIBDataPump&) { tableStart = Clock::now(); };
    pump.OnTableEnd = [&](pump::TKOVIBDataPump& p) {
        std::string path = pathName(p.TableTransfer());
        if (p.TransferFellBack())
            path += " after the server path failed: " + p.TransferFallBackReason();
        times.push_back({p.SourceTableName(), p.RecordsOutput(), secondsSince(tableStart), path});
    };
    settle();
    pump.Execute();
    return times;
}

double rate(const TableTime& t) {
    return static_cast<double>(t.rows) / t.seconds;
}

// Seconds of one Verify of `tables`; false when a table reads as different.
bool verifyRun(ib::TIBDatabase& source, ib::TIBDatabase& target, const ib::TStringList& tables,
               double& seconds) {
    pump::TKOVIBDataPump pump;
    pump.SetSourceDatabase(&source);
    pump.SetTargetDatabase(&target);
    pump.SetTableNames(tables);
    settle();
    const auto start = Clock::now();
    const std::vector<pump::TKOVIBDataPumpTableCheck> checks = pump.Verify();
    seconds = secondsSince(start);
    return std::all_of(checks.begin(), checks.end(), [](const auto& c) { return c.Identical; });
}

void printTimes(const char* mode, const std::vector<TableTime>& times) {
    for (const TableTime& t : times)
        std::printf("%s pump %s: %d rows in %.3f s, %.0f rows/s (%s path)\n", mode, t.name.c_str(),
                    t.rows, t.seconds, rate(t), t.path.c_str());
}

// The copy must be complete and equal, or the rate means nothing.
bool sameContents(ib::TIBDatabase& source, ib::TIBDatabase& target,
                  std::initializer_list<const char*> queries = {kNarrowFingerprint,
                                                                kBlobFingerprint}) {
    source.Open();
    target.Open();
    bool same = true;
    for (const char* query : queries) {
        std::string expected = firstRow(source, query), actual = firstRow(target, query);
        if (expected != actual) {
            std::fprintf(stderr, "target differs from source:\n  %s\n  %s\n", expected.c_str(),
                         actual.c_str());
            same = false;
        }
    }
    source.Close();
    target.Close();
    return same;
}

struct ModeFigures {
    double pumpRate = 0, engineRate = 0, blobRate = 0, peakRss = 0;
    double verifySeconds = 0, copySeconds = 0;  // of NARROW
};

// Verify of NARROW after the default copy, beside that copy's own time.
bool measureVerify(const char* mode, ib::TIBDatabase& source, ib::TIBDatabase& target, long rows,
                   ModeFigures& figures) {
    if (!verifyRun(source, target, {"NARROW"}, figures.verifySeconds)) {
        std::fprintf(stderr, "%s verify: NARROW differs after a faithful copy\n", mode);
        return false;
    }
    const double perMillion = 1e6 / static_cast<double>(rows);
    std::printf(
        "%s verify NARROW: %ld rows in %.3f s (both sides), %.2f s per million rows; copy %.2f s "
        "per million rows, verify/copy %.2f\n",
        mode, rows, figures.verifySeconds, figures.verifySeconds * perMillion,
        figures.copySeconds * perMillion, figures.verifySeconds / figures.copySeconds);
    return true;
}

// Makes both databases, fills the source and measures the engine's own copy
// inside it (one statement, one commit); returns its rows per second. Both
// databases are closed afterwards.
double prepare(const char* mode, ib::TIBDatabase& source, ib::TIBDatabase& target, long rows) {
    const long blobRows = rows / 10;
    auto start = Clock::now();
    source.CreateDatabase();
    target.CreateDatabase();
    createSchema(source, true);
    createSchema(target, false);
    fillInChunks(source, rows, fillNarrow);
    fillInChunks(source, blobRows, fillBlobs);
    std::printf("%s fill: %ld NARROW rows, %ld BLOBS rows in %.2f s\n", mode, rows, blobRows,
                secondsSince(start));

    settle();
    start = Clock::now();
    exec(source, "INSERT INTO NARROW2 SELECT * FROM NARROW");
    const double engineSeconds = secondsSince(start);
    const double engineRate = static_cast<double>(rows) / engineSeconds;
    std::printf("%s engine INSERT ... SELECT: %ld rows in %.3f s, %.0f rows/s\n", mode, rows,
                engineSeconds, engineRate);
    source.Close();
    target.Close();
    return engineRate;
}

// Prepares, then measures the pump's default run; through the server also
// the blocks path and a row-by-row client on part of the blob table, side
// by side.
bool measure(const char* mode, ib::TIBDatabase& source, ib::TIBDatabase& target, long rows,
             bool server, ModeFigures& figures) {
    const long blobRows = rows / 10;
    figures.engineRate = prepare(mode, source, target, rows);

    auto start = Clock::now();
    const ib::TStringList both{"NARROW", "BLOBS"};
    const std::vector<TableTime> times = pumpRun(source, target, both, pump::tmAuto);
    std::printf("%s pump run (connect to disconnect): %.3f s\n", mode, secondsSince(start));
    figures.peakRss = peakRssMb();
    printTimes(mode, times);
    if (times.size() != 2 || !sameContents(source, target)) return false;
    figures.pumpRate = rate(times[0]);
    figures.blobRate = rate(times[1]);
    figures.copySeconds = times[0].seconds;
    if (!measureVerify(mode, source, target, rows, figures)) return false;
    if (!server) return true;

    const std::vector<TableTime> blocks = pumpRun(source, target, both, pump::tmBlocks);
    printTimes(mode, blocks);
    if (blocks.size() != 2 || !sameContents(source, target)) return false;
    // A row-by-row client on a tenth of the blob rows (enough for a steady rate).
    const std::string part = "ID < " + std::to_string(std::max(blobRows / 10, 10L));
    const std::vector<TableTime> single = pumpRun(source, target, {"BLOBS"}, pump::tmRows, part);
    printTimes(mode, single);
    if (single.size() != 1 || single[0].rows <= 0) return false;
    std::printf("%s blob rows/s: %.0f, row by row: %.0f, %.1f times as fast\n", mode,
                figures.blobRate, rate(single[0]), figures.blobRate / rate(single[0]));
    return true;
}

// --- Bulk load: a table with secondary indexes ------------------------------

const long kBulkParents = 10000;

// BULK or its twin BULK2 (the engine's own target): primary key, a foreign
// key to BULK_PARENT and three secondary indexes, all active.
void createBulkTable(ib::TIBDatabase& db, const std::string& table) {
    exec(db, "CREATE TABLE " + table +
                 " (ID INTEGER NOT NULL, PARENT_ID INTEGER, N INTEGER, S VARCHAR(40), "
                 "T TIMESTAMP, CONSTRAINT PK_" +
                 table + " PRIMARY KEY (ID), CONSTRAINT FK_" + table +
                 "_PARENT FOREIGN KEY (PARENT_ID) REFERENCES BULK_PARENT (ID))");
    for (const char* column : {"N", "S", "T"})
        exec(db, "CREATE INDEX IX_" + table + "_" + column + " ON " + table + " (" + column + ")");
}

void createBulkSchema(ib::TIBDatabase& db, bool withEngineCopyTable) {
    exec(db, "CREATE TABLE BULK_PARENT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40))");
    createBulkTable(db, "BULK");
    if (withEngineCopyTable) createBulkTable(db, "BULK2");
}

void fillBulkParents(ib::TIBDatabase& db, long from, long to) {
    exec(db, "EXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(from) +
                 "; BEGIN WHILE (I < " + std::to_string(to) +
                 ") DO BEGIN INSERT INTO BULK_PARENT VALUES (:I, 'Parent ' || :I); I = I + 1; "
                 "END END");
}

// Every indexed column in an order of its own, unrelated to the key's: each
// row's index entries land at random places, as real data's do.
void fillBulk(ib::TIBDatabase& db, long from, long to) {
    exec(db, "EXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(from) +
                 "; BEGIN WHILE (I < " + std::to_string(to) +
                 ") DO BEGIN "
                 "INSERT INTO BULK VALUES (:I, MOD(:I * 104729, " +
                 std::to_string(kBulkParents) +
                 "), MOD(:I * 7919, 1000003), "
                 "'k' || MOD(:I * 2654435761, 4294967291) || '-' || :I, "
                 "DATEADD(MOD(:I * 48271, 315360000) SECOND TO TIMESTAMP '2015-01-01 00:00:00')); "
                 "I = I + 1; END END");
}

const char* const kBulkFingerprint =
    "SELECT COUNT(*), SUM(ID), SUM(PARENT_ID), SUM(N), SUM(MOD(HASH(S), 1000000007)), "
    "SUM(DATEDIFF(SECOND FROM TIMESTAMP '2000-01-01' TO T)), COUNT(T) FROM BULK";
const char* const kBulkParentFingerprint =
    "SELECT COUNT(*), SUM(ID), SUM(MOD(HASH(NAME), 1000000007)) FROM BULK_PARENT";
// BULK's indexes: how many, how many inactive, and their columns. The
// source's are all active, so equal rows mean every index is back and on.
const char* const kBulkIndexes =
    "SELECT COUNT(*), COUNT(NULLIF(COALESCE(I.RDB$INDEX_INACTIVE, 0), 0)), "
    "SUM(MOD(HASH(TRIM(S.RDB$FIELD_NAME)), 1000000007)) "
    "FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
    "WHERE I.RDB$RELATION_NAME = 'BULK'";
// BULK's foreign keys to BULK_PARENT: one.
const char* const kBulkKey =
    "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS C "
    "JOIN RDB$REF_CONSTRAINTS R ON R.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME "
    "JOIN RDB$RELATION_CONSTRAINTS U ON U.RDB$CONSTRAINT_NAME = R.RDB$CONST_NAME_UQ "
    "WHERE C.RDB$RELATION_NAME = 'BULK' AND C.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' "
    "AND U.RDB$RELATION_NAME = 'BULK_PARENT'";

// One pump run of BULK_PARENT and BULK into a new, empty target with the
// choices of a user copying a database; `seconds` from Execute's start to its
// end (connect to disconnect). False when the target is not the source's
// copy afterwards: rows, every index active, the foreign key in place.
bool bulkPumpRun(const std::string& label, ib::TIBDatabase& source, ib::TIBDatabase& target,
                 pump::TKOVIBDataPumpOptions options, long rows, double& seconds) {
    target.CreateDatabase();
    createBulkSchema(target, false);
    target.Close();

    pump::TKOVIBDataPump pump;
    pump.SetSourceDatabase(&source);
    pump.SetTargetDatabase(&target);
    pump.SetOptions(options);
    pump.SetCommitRecords(1000);
    pump.SetTransferMode(pump::tmAuto);
    pump.SetTableNames({"BULK_PARENT", "BULK"});
    // Where the line between setting aside and keeping lies is measured
    // with the line moved below the table (ZQ_BENCH_DEFER_FROM=1).
    if (const char* from = std::getenv("ZQ_BENCH_DEFER_FROM"))
        pump.SetDeferIndexesFromRows(std::atol(from));
    std::vector<std::string> lines;
    std::string bulkRebuilt;
    pump.OnTableEnd = [&](pump::TKOVIBDataPump& p) {
        const std::string rebuilt = p.RebuiltAfterCopy();
        if (p.SourceTableName() == "BULK") bulkRebuilt = rebuilt;
        lines.push_back(p.SourceTableName() + ": " + std::to_string(p.RecordsOutput()) + " rows (" +
                        pathName(p.TableTransfer()) + " path)" +
                        (rebuilt.empty() ? "" : "; " + rebuilt));
    };
    settle();
    const auto start = Clock::now();
    pump.Execute();
    seconds = secondsSince(start);
    for (const std::string& line : lines) std::printf("%s %s\n", label.c_str(), line.c_str());
    std::printf("%s run (connect to disconnect): %.3f s\n", label.c_str(), seconds);

    bool good = sameContents(source, target,
                             {kBulkParentFingerprint, kBulkFingerprint, kBulkIndexes, kBulkKey});
    for (const auto& left : pump.SchemaLeft()) {
        std::fprintf(stderr, "%s: %s\n", label.c_str(), left.Text().c_str());
        good = false;
    }
    // Measuring the option means nothing if it set nothing aside.
    if (options.Contains(pump::dpDeferIndexes) && rows >= pump.DeferIndexesFromRows() &&
        bulkRebuilt.empty()) {
        std::fprintf(stderr, "%s: BULK's indexes were not set aside\n", label.c_str());
        good = false;
    }
    target.Open();
    target.DropDatabase();
    return good;
}

// Fills a new source, times the engine's INSERT ... SELECT into BULK2 inside
// it, then the pump with dpDeferIndexes and without, each into a new target.
// Prints the mode's two fixed lines; drops both databases at the end.
bool measureBulk(const char* mode, ib::TIBDatabase& source, ib::TIBDatabase& target, long rows) {
    auto start = Clock::now();
    source.CreateDatabase();
    createBulkSchema(source, true);
    fillBulkParents(source, 0, kBulkParents);
    fillInChunks(source, rows, fillBulk);
    std::printf("%s bulk load fill: %ld BULK_PARENT rows, %ld BULK rows in %.2f s\n", mode,
                kBulkParents, rows, secondsSince(start));

    settle();
    start = Clock::now();
    exec(source, "INSERT INTO BULK2 SELECT * FROM BULK");
    const double engineSeconds = secondsSince(start);
    std::printf("%s bulk load engine INSERT ... SELECT: %ld rows in %.3f s\n", mode, rows,
                engineSeconds);
    source.Close();

    const pump::TKOVIBDataPumpOptions deferred{
        pump::dpSortDependencies, pump::dpDisableTriggers, pump::dpEmptyTargetTables,
        pump::dpResolveCircularDependencies, pump::dpDeferIndexes};
    pump::TKOVIBDataPumpOptions kept = deferred, unforced = deferred;
    kept.Exclude(pump::dpDeferIndexes);
    unforced.Include(pump::dpForcedWritesOff);
    const std::string label = std::string(mode) + " bulk load pump";
    double pumpSeconds = 0, keptSeconds = 0, unforcedSeconds = 0;
    if (!bulkPumpRun(label, source, target, deferred, rows, pumpSeconds) ||
        !bulkPumpRun(label + " (indexes kept)", source, target, kept, rows, keptSeconds) ||
        !bulkPumpRun(label + " (forced writes off)", source, target, unforced, rows,
                     unforcedSeconds))
        return false;
    std::printf("bulk load %s: pump s: %.2f  engine serial s: %.2f  ratio: %.2f\n", mode,
                pumpSeconds, engineSeconds, engineSeconds / pumpSeconds);
    std::printf("bulk load %s: indexes kept s: %.2f\n", mode, keptSeconds);
    std::printf("bulk load %s: forced writes off s: %.2f  ratio: %.2f\n", mode, unforcedSeconds,
                engineSeconds / unforcedSeconds);
    source.Open();
    source.DropDatabase();
    return true;
}

// The bulk load in databases of its own: through the server when `password`
// is given, else embedded.
bool bulkLoad(const char* mode, const fs::path& folder, const std::string& password, long rows) {
    ib::TIBDatabase source, target;
    source.Name = "source";
    target.Name = "target";
    const fs::path sourceFile = folder / (std::string(mode) + "-bulk-source.fdb");
    const fs::path targetFile = folder / (std::string(mode) + "-bulk-target.fdb");
    if (password.empty()) {
        fs::remove(sourceFile);
        fs::remove(targetFile);
        configure(source, sourceFile);
        configure(target, targetFile);
    } else {
        configureThroughServer(source, sourceFile, password);
        configureThroughServer(target, targetFile, password);
    }
    return measureBulk(mode, source, target, rows);
}

int run(long rows, const fs::path& folder, bool prepareOnly, bool throughServer, bool bulkOnly) {
    const fs::path sourceFile = folder / "source.fdb";
    const fs::path targetFile = folder / "target.fdb";
    fs::remove(sourceFile);
    fs::remove(targetFile);

    ib::TIBDatabase source, target;
    source.Name = "source";
    target.Name = "target";
    configure(source, sourceFile);
    configure(target, targetFile);

    const std::string password = serverPassword();
    if (bulkOnly) {
        if (password.empty())
            std::printf("server: not measured (no ISC_PASSWORD for SYSDBA)\n");
        else if (!bulkLoad("server", folder, password, rows))
            return 1;
        if (!bulkLoad("embedded", folder, {}, rows)) return 1;
        std::printf("bulk load peak RSS MB: %.1f\n", peakRssMb());
        return 0;
    }
    if (prepareOnly) {  // another program copies the tables
        if (!throughServer) {
            prepare("embedded", source, target, rows);
            return 0;
        }
        if (password.empty()) {
            std::fprintf(stderr, "zqbench: --server needs SYSDBA's password in ISC_PASSWORD\n");
            return 2;
        }
        configureThroughServer(source, sourceFile, password);
        configureThroughServer(target, targetFile, password);
        prepare("server", source, target, rows);
        return 0;
    }

    // Through the local server first: its client side adds little to the
    // process's peak memory, which the embedded figure below then includes.
    ModeFigures server;
    const bool withServer = !password.empty();
    if (withServer) {
        ib::TIBDatabase serverSource, serverTarget;
        serverSource.Name = "source";
        serverTarget.Name = "target";
        configureThroughServer(serverSource, folder / "server-source.fdb", password);
        configureThroughServer(serverTarget, folder / "server-target.fdb", password);
        if (!measure("server", serverSource, serverTarget, rows, true, server)) return 1;
        serverSource.Open();
        serverSource.DropDatabase();
        serverTarget.Open();
        serverTarget.DropDatabase();
        if (!bulkLoad("server", folder, password, rows)) return 1;
    } else {
        std::printf("server: not measured (no ISC_PASSWORD for SYSDBA)\n");
    }

    ModeFigures embedded;
    if (!measure("embedded", source, target, rows, false, embedded)) return 1;
    // The all-or-nothing run: the same narrow table in one target transaction.
    const std::vector<TableTime> single =
        pumpRun(source, target, {"NARROW"}, pump::tmAuto, {},
                {pump::dpEmptyTargetTables, pump::dpSingleTransaction});
    printTimes("embedded single-transaction", single);
    if (single.size() != 1 || !sameContents(source, target)) return 1;
    std::printf("embedded single-transaction pump rows/s: %.0f  default: %.0f  ratio: %.2f\n",
                rate(single[0]), embedded.pumpRate, rate(single[0]) / embedded.pumpRate);
    // The NONE text of NARROW read as WIN1252: every byte is checked on the client.
    const std::vector<TableTime> named = pumpRun(source, target, {"NARROW"}, pump::tmAuto, {},
                                                 {pump::dpEmptyTargetTables}, "WIN1252");
    printTimes("embedded source-charset", named);
    if (named.size() != 1 || !sameContents(source, target)) return 1;
    std::printf("embedded source-charset WIN1252 pump rows/s: %.0f  default: %.0f  ratio: %.2f\n",
                rate(named[0]), embedded.pumpRate, rate(named[0]) / embedded.pumpRate);
    std::printf("embedded blob rows/s: %.0f  peak RSS MB: %.1f\n", embedded.blobRate,
                embedded.peakRss);
    if (!bulkLoad("embedded", folder, {}, rows)) return 1;
    if (withServer)
        std::printf(
            "server pump rows/s: %.0f  engine rows/s: %.0f  ratio: %.2f  blob rows/s: %.0f\n",
            server.pumpRate, server.engineRate, server.pumpRate / server.engineRate,
            server.blobRate);
    std::printf("pump rows/s: %.0f  engine rows/s: %.0f  ratio: %.2f  peak RSS MB: %.1f\n",
                embedded.pumpRate, embedded.engineRate, embedded.pumpRate / embedded.engineRate,
                embedded.peakRss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --prepare-only fills the databases and measures the engine, leaving
    // the copy to zqpump (bench/run-zqpump); with --server they are made and
    // filled through the local server (bench/run-window); --bulk-only
    // measures the bulk load alone (bench/run ROWS bulk).
    const char* const program = argv[0];
    bool prepareOnly = false, throughServer = false, bulkOnly = false;
    for (; argc > 1 && argv[1][0] == '-'; ++argv, --argc) {
        const std::string flag = argv[1];
        if (flag == "--prepare-only")
            prepareOnly = true;
        else if (flag == "--server")
            throughServer = true;
        else if (flag == "--bulk-only")
            bulkOnly = true;
        else
            break;
    }
    if (argc != 3 || (throughServer && !prepareOnly) || (bulkOnly && prepareOnly)) {
        std::fprintf(stderr, "usage: %s [--prepare-only [--server] | --bulk-only] ROWS FOLDER\n",
                     program);
        return 2;
    }
    char* end = nullptr;
    const long rows = std::strtol(argv[1], &end, 10);
    if (*end || rows < 10 || rows > 100000000) {
        std::fprintf(stderr, "ROWS must be a number from 10 to 100000000\n");
        return 2;
    }
    try {
        return run(rows, argv[2], prepareOnly, throughServer, bulkOnly);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zqbench: %s\n", e.what());
        return 1;
    }
}
