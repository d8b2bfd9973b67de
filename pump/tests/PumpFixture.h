#pragma once
// A source and a target database with one schema, a pump wired to both, and a
// log of every event the pump fires.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "DatabasePair.h"
#include "pump/KOVIBDataPump.h"

namespace pumptest {

class PumpFixture : public testing::Test, public zqtest::DatabasePair {
protected:
    // Builds both databases (in SQL dialect `dialect`) from `schema`, then
    // runs `sourceRows` on the source.
    void Make(const std::vector<std::string>& schema,
              const std::vector<std::string>& sourceRows = {},
              zqtest::Access access = zqtest::Access::Embedded, int dialect = 3);
    // Records every event as one line in `events`; OnError lets errors pass
    // when `ignoreErrors` is set.
    void RecordEvents();
    // Event lines that start with `prefix`.
    std::vector<std::string> Events(const std::string& prefix) const;
    // Runs the pump within `limit`, for runs that may wait on a lock.
    void ExecuteWithin(std::chrono::seconds limit = std::chrono::seconds(120));

    ib::TIBDatabase dbsSource, dbsTarget;
    pump::TKOVIBDataPump pump;
    std::vector<std::string> events;
    bool ignoreErrors = true;
};

// A test run per access mode, each trying the paths a copy can take there
// (the server's own copy only through a server).
class PathsFixture : public PumpFixture, public testing::WithParamInterface<zqtest::Access> {
protected:
    // True when the mode can run here; else the test is skipped.
    bool Available() const {
        return GetParam() == zqtest::Access::Embedded || zqtest::ServerConfigured();
    }
    std::vector<pump::TKOVIBDataPumpTransferMode> Paths() const {
        if (GetParam() == zqtest::Access::Server)
            return {pump::tmRows, pump::tmBlocks, pump::tmServer};
        return {pump::tmRows, pump::tmBlocks};
    }
};

// "Embedded" or "Server": the name of a PathsFixture case.
inline std::string AccessName(const testing::TestParamInfo<zqtest::Access>& info) {
    return info.param == zqtest::Access::Server ? "Server" : "Embedded";
}

// Options without the schema steps: the plain copy.
inline pump::TKOVIBDataPumpOptions CopyOnly() {
    return {pump::dpEmptyTargetTables};
}

}  // namespace pumptest
