/*
 * Feeds SQL to ParseParams and checks both results: the text, in which a named marker becomes a ?,
 * and the names in marker order, with one entry per marker even when a name repeats.
 */
#include <gtest/gtest.h>

#include "ib/ParamParser.h"

namespace {

TEST(ParamParser, ReplacesMarkersAndKeepsLiteralsCommentsAndQuotedNames) {
    struct Case {
        std::string sql, text;
        std::vector<std::string> names;
    };
    // An unquoted name comes back in upper case (:b_2 gives B_2), while a quoted one keeps its
    // case and has its doubled quotes halved.
    const std::vector<Case> cases = {
        {"SELECT 1 FROM T", "SELECT 1 FROM T", {}},
        {"INSERT INTO T (A, B)  VALUES (:A, :b_2)",
         "INSERT INTO T (A, B)  VALUES (?, ?)",
         {"A", "B_2"}},
        {"WHERE X = :TABLENAME AND Y <> :TABLENAME",
         "WHERE X = ? AND Y <> ?",
         {"TABLENAME", "TABLENAME"}},
        {"SELECT ':A', \":B\" FROM T WHERE C = :C",
         "SELECT ':A', \":B\" FROM T WHERE C = ?",
         {"C"}},
        {"SELECT 'it''s :X' FROM T", "SELECT 'it''s :X' FROM T", {}},
        {"SELECT 1 -- :X\nFROM T /* :Y */ WHERE Z = :Z",
         "SELECT 1 -- :X\nFROM T /* :Y */ WHERE Z = ?",
         {"Z"}},
        {"VALUES (:\"Mixed \"\"Name\"\"\")", "VALUES (?)", {"Mixed \"Name\""}},
        {"SELECT CAST('12:30' AS TIME) FROM T", "SELECT CAST('12:30' AS TIME) FROM T", {}},
    };
    for (const auto& c : cases) {
        auto parsed = ib::ParseParams(c.sql);
        EXPECT_EQ(parsed.text, c.text) << c.sql;
        EXPECT_EQ(parsed.names, c.names) << c.sql;
    }
}

}  // namespace
