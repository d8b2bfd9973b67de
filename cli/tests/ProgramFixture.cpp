#include "ProgramFixture.h"

#include <fstream>
#include <regex>

#include "ib/Identifier.h"

namespace clitest {

void ProgramFixture::Make(const Lines& schema, const Lines& sourceOnly, const Lines& targetOnly,
                          zqtest::Access access) {
    source = std::make_unique<zqtest::TestDatabase>(dir, "source.fdb", schema, access);
    target = std::make_unique<zqtest::TestDatabase>(dir, "target.fdb", schema, access);
    source->exec(sourceOnly);
    target->exec(targetOnly);
}

std::string ProgramFixture::WriteFile(const std::string& file, const std::string& text) const {
    std::string path = PathIn(file);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

Lines Snapshot(const zqtest::TestDatabase& db) {
    Lines snapshot = db.rows(
        "SELECT TRIM(RDB$RELATION_NAME), TRIM(RDB$CONSTRAINT_NAME), TRIM(RDB$CONSTRAINT_TYPE) "
        "FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME NOT STARTING WITH 'RDB$' ORDER BY "
        "1, 2");
    for (const auto& row :
         db.rows("SELECT TRIM(RDB$TRIGGER_NAME), RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS "
                 "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"))
        snapshot.push_back("trigger " + row);
    for (const auto& table : db.rows("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                     "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1")) {
        snapshot.push_back("table " + table);
        for (const auto& row :
             db.rows("SELECT * FROM " + ib::QuoteIdentifier(table) + " ORDER BY 1"))
            snapshot.push_back(row);
    }
    return snapshot;
}

Report SplitSummary(const std::string& out) {
    static const std::regex line(R"((Summary: [^\n]*errors ignored); \d+\.\d\d s, \d+ rows/s\n)");
    const auto at = out.rfind("Summary: ");
    std::smatch match;
    const std::string last = at == std::string::npos ? std::string() : out.substr(at);
    if (at == std::string::npos || (at > 0 && out[at - 1] != '\n') ||
        !std::regex_match(last, match, line))
        return {out, "<no summary line>"};
    return {out.substr(0, at), match[1].str()};
}

}  // namespace clitest
