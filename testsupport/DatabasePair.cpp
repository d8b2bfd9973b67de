/*
 * Builds both databases from one schema in one folder, then runs each side's own statements, so
 * the two differ only where a test asks for it.
 */
#include "DatabasePair.h"

namespace zqtest {

void DatabasePair::Make(const std::vector<std::string>& schema,
                        const std::vector<std::string>& sourceOnly,
                        const std::vector<std::string>& targetOnly, Access access, int dialect) {
    source = std::make_unique<TestDatabase>(dir, "source.fdb", schema, access, dialect);
    target = std::make_unique<TestDatabase>(dir, "target.fdb", schema, access, dialect);
    source->exec(sourceOnly);
    target->exec(targetOnly);
}

}  // namespace zqtest
