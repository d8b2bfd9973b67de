// Two tables copied at the same time, each by a TTableCopy of its own on a
// connection pair of its own.
#include <latch>
#include <thread>

#include "ConnectionPair.h"
#include "PumpFixture.h"
#include "pump/copy/CopyPath.h"
#include "pump/copy/TableCopy.h"
#include "pump/copy/TextConversion.h"

namespace pumptest {
namespace {

using namespace pump;

// Counts what a copy reports; fails the copy on any error.
class CountingEvents final : public TTableEvents {
public:
    // An empty filter means the whole table.
    void GetFilter(std::string& filter) override { filter.clear(); }
    void BeforePost() override { ++rowsPosted; }
    void AfterPost() override {}
    void Progress(std::int32_t percent) override { lastPercent = percent; }
    void TableCommit() override { ++commits; }
    void LogSQL(const std::string&, TKOVIBDataPumpSQLType, const std::string&) override {}
    // Declining to ignore turns any reported error into an exception out of the copy, which the
    // thread's function catches.
    void Error(TKOVIBDataPumpErrorType, ib::Exception&, bool& ignore) override { ignore = false; }
    void ThrowIfStopped() override {}
    // The qualification is needed: a bare Reconnect would find this member and call itself.
    void Reconnect(ib::TIBDatabase& database) override { pump::Reconnect(database); }

    // The counters need no lock, as each object belongs to one thread and is read after that
    // thread has been joined.
    int rowsPosted = 0;
    int commits = 0;
    std::int32_t lastPercent = -1;
};

class TwoCopies : public PathsFixture {};

TEST_P(TwoCopies, RunSideBySideAndEachTableArrivesIdentical) {
    if (!Available()) GTEST_SKIP() << "no server configured";
    const int rows = 5000;
    // The values vary so that a mix-up between the copies would show. NOTE is 0 to 299 characters
    // long, starting with an empty text at I = 0, and RAW is null in every fifth row, so empty and
    // null must both survive.
    Make({"CREATE TABLE NARROW (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), "
          "PRICE NUMERIC(15,2))",
          "CREATE TABLE WIDE (ID INTEGER NOT NULL PRIMARY KEY, NOTE BLOB SUB_TYPE TEXT, "
          "RAW BLOB SUB_TYPE BINARY, STAMP TIMESTAMP)"},
         {"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(rows) +
          ") DO BEGIN INSERT INTO NARROW VALUES (:I, 'name ' || :I, :I / 7.0); "
          "INSERT INTO WIDE VALUES (:I, LPAD('', MOD(:I, 300), 'x'), "
          "IIF(MOD(:I, 5) = 0, NULL, 'bytes ' || :I), DATEADD(:I SECOND TO TIMESTAMP "
          "'2026-01-01')); I = I + 1; END END"},
         GetParam());

    // The one object both threads share; it is const and the copies just read it.
    const TTextConversion text;  // the run's: NONE text as bytes, nothing replaced
    struct Copy {
        std::string table;
        TKOVIBDataPumpTransferMode transfer;
        CountingEvents events;
    };
    // One table through the rows path, the other on the fastest path here.
    Copy copies[] = {{"NARROW", tmRows, {}}, {"WIDE", tmAuto, {}}};
    std::latch start(2);
    // One slot per thread. An exception leaving a thread's function would end the whole program,
    // so it is stored here and thrown again on the test's own thread.
    std::vector<std::exception_ptr> failures(2);
    auto copyTable = [&](Copy& copy, std::exception_ptr& failure) {
        try {
            // Declared before the table copy, so the connections outlive it on the way out, also
            // when an exception is thrown.
            ConnectionPair pair(*source, *target);
            TTableCopySetup setup;
            setup.Source = &pair.sourceDb;
            setup.Target = &pair.targetDb;
            setup.SourceTable = setup.TargetTable = copy.table;
            setup.Transfer = copy.transfer;
            setup.CommitRecords = 1000;
            setup.ExternalSource = ExternalSourceName(target->name(), source->name());
            TTableCopy table(std::move(setup), text, copy.events);
            table.PrepareSource();
            // Neither thread starts copying until both have prepared, so that the two copies
            // really overlap.
            start.arrive_and_wait();
            table.Copy();
            table.Release();
            EXPECT_EQ(table.RecordsOutput(), rows) << copy.table;
        } catch (...) {
            failure = std::current_exception();
        }
    };
    // std::thread copies its arguments; std::ref makes the counts and failures land in the objects
    // checked below.
    std::thread first(copyTable, std::ref(copies[0]), std::ref(failures[0]));
    std::thread second(copyTable, std::ref(copies[1]), std::ref(failures[1]));
    // Both are joined before anything is thrown, as destroying a thread that is still joinable
    // terminates the program.
    first.join();
    second.join();
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);

    EXPECT_EQ(copies[0].events.rowsPosted, rows);  // the rows path, row by row
    // Five full batches of 1000 and the final commit, which comes even with nothing left over: 6
    // in all.
    EXPECT_EQ(copies[0].events.commits, rows / 1000 + 1);
    for (const Copy& copy : copies) EXPECT_EQ(copy.events.lastPercent, 100) << copy.table;
    // Matching row counts do not prove matching contents, so the fixture's pump compares both
    // tables value by value.
    pump.SetTableNames({"NARROW", "WIDE"});
    for (const auto& check : pump.Verify())
        EXPECT_TRUE(check.Identical) << check.SourceTable << ": " << check.FirstDifference;
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoCopies,
                         testing::Values(zqtest::Access::Embedded, zqtest::Access::Server),
                         AccessName);

}  // namespace
}  // namespace pumptest
