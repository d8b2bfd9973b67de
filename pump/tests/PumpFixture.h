#pragma once
// A source and a target database with one schema, a pump wired to both, and a
// log of every event the pump fires.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "DatabasePair.h"
#include "pump/KOVIBDataPump.h"

namespace pumptest {

// The options a new pump holds.
inline pump::TKOVIBDataPumpOptions DefaultOptions() {
    return pump::TKOVIBDataPump().Options();
}

// Long enough for any run of a test; a run past it is waiting on a lock.
inline constexpr std::chrono::seconds kLockLimit{120};

class PumpFixture : public testing::Test, public zqtest::DatabasePair {
protected:
    // Builds both databases (in SQL dialect `dialect`) from `schema`, then
    // runs `sourceRows` on the source.
    void Make(const std::vector<std::string>& schema,
              const std::vector<std::string>& sourceRows = {},
              zqtest::Access access = zqtest::Access::Embedded, int dialect = 3);
    // Records every event as one line in `events`; OnError lets errors pass
    // when `ignoreErrors` is set. IN and OUT are RecordsInput() and
    // RecordsOutput() when the event fires:
    //   begin SOURCE>TARGET IN/OUT  OnTableBegin   "begin ORDERS>ORDERS 0/0"
    //   end SOURCE IN/OUT           OnTableEnd     "end ORDERS 3/2"
    //   commit OUT                  OnTableCommit  "commit 200"
    //   before, after               BeforePost, AfterPost
    //   progress PERCENT            OnProgress     "progress 50"
    //   ddl DB: TEXT, dml DB: TEXT  OnLogSQL       "dml dbsTarget: DELETE FROM C ROWS ?\r\n"
    //   notice TEXT                 OnNotice       "notice Generator T_IDS stands at 0 ..."
    //   empty TABLE ROWS            OnEmptyTable   "empty ORDERS 1"
    //   error TYPE MESSAGE          OnError        "error 0 log full (Record 1 of 2)"
    // DB is the database's Name (dbsSource or dbsTarget); TEXT is the
    // statement as logged, every line of it ending in CR LF. TYPE is the
    // TKOVIBDataPumpErrorType as a number: 0 other, 1 table integrity,
    // 2 field value, 3 foreign key.
    void RecordEvents();
    // Event lines that start with `prefix`.
    std::vector<std::string> Events(const std::string& prefix) const;
    // Sets the pump's tables and options, which stay for later runs, and
    // runs it; with `limit`, within it, for runs that may wait on a lock.
    void Run(const ib::TStringList& tables, pump::TKOVIBDataPumpOptions options = DefaultOptions(),
             std::optional<std::chrono::seconds> limit = std::nullopt);
    // Runs the pump within `limit`, for runs that may wait on a lock.
    void ExecuteWithin(std::chrono::seconds limit = kLockLimit);

    ib::TIBDatabase dbsSource, dbsTarget;
    pump::TKOVIBDataPump pump;
    std::vector<std::string> events;
    bool ignoreErrors = true;
};

// A test run per access mode, each trying every path a copy can take (the
// engine's own copy too: through one server, and embedded on two paths).
class PathsFixture : public PumpFixture, public testing::WithParamInterface<zqtest::Access> {
protected:
    // True when the mode can run here; else the test is skipped.
    bool Available() const {
        return GetParam() == zqtest::Access::Embedded || zqtest::ServerConfigured();
    }
    std::vector<pump::TKOVIBDataPumpTransferMode> Paths() const {
        return {pump::tmRows, pump::tmBlocks, pump::tmServer};
    }
};

// "Embedded" or "Server": the name of a case on an access mode.
inline std::string AccessName(const testing::TestParamInfo<zqtest::Access>& info) {
    return testing::PrintToString(info.param);
}

// Options without the schema steps: the plain copy.
inline pump::TKOVIBDataPumpOptions CopyOnly() {
    return {pump::dpEmptyTargetTables};
}

}  // namespace pumptest
