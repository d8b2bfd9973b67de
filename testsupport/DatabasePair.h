#pragma once
// A source and a target database made from a few lines of SQL: what every
// test of a copy starts from, whichever front end or layer it drives.

#include <memory>
#include <string>
#include <vector>

#include "TestDatabase.h"

namespace zqtest {

class DatabasePair {
public:
    // Both databases get `schema` in SQL dialect `dialect`; then `sourceOnly`
    // runs on the source and `targetOnly` on the target.
    void Make(const std::vector<std::string>& schema,
              const std::vector<std::string>& sourceOnly = {},
              const std::vector<std::string>& targetOnly = {}, Access access = Access::Embedded,
              int dialect = 3);
    // A path in the pair's folder, which goes with the databases.
    std::string PathIn(const std::string& file) const { return (dir.path() / file).string(); }

    TempDir dir;
    std::unique_ptr<TestDatabase> source, target;
};

}  // namespace zqtest
