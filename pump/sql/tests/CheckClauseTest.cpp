// A check's source is the one text pasted into a statement: it passes only
// as one CHECK clause, whatever its literals, names and comments hold.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "pump/sql/CheckClause.h"

namespace pump::sql {
namespace {

TEST(CheckClause, OneClausePassesWithItsConditionAndAnythingMoreIsRefused) {
    struct Case {
        std::string_view source;
        std::optional<std::string_view> condition;  // none: refused
    };
    const Case cases[] = {
        {"CHECK (V < 100)", "V < 100"},
        {"  check(\n  V IN (1, 2) AND (W > 0)\n)  \n", "\n  V IN (1, 2) AND (W > 0)\n"},
        {"CHECK (S <> 'a ); DROP TABLE T; --')", "S <> 'a ); DROP TABLE T; --'"},
        {"CHECK (S <> 'it''s')", "S <> 'it''s'"},
        {"CHECK (\"odd ) name\" > 0)", "\"odd ) name\" > 0"},
        {"CHECK (S <> q'{a ) b}')", "S <> q'{a ) b}'"},
        {"CHECK (V > 0 /* ) ; */ -- )\n)", "V > 0 /* ) ; */ -- )\n"},
        {"CHECK (S <> 'Gel\xC3\xB6scht')", "S <> 'Gel\xC3\xB6scht'"},
        // What a planted row or a damaged file might hold.
        {"CHECK (1=1), DROP SALARY", std::nullopt},
        {"CHECK (1=1); DROP TABLE T", std::nullopt},
        {"CHECK (1=1) ) , DROP SALARY (", std::nullopt},
        {"CHECK (1=1) -- trailing", std::nullopt},
        {"CHECK (S <> 'open)", std::nullopt},
        {"CHECK (S <> q'{open)'", std::nullopt},
        {"CHECK (V > 0 /* open)", std::nullopt},
        {"CHECK (V > 0 -- open)", std::nullopt},
        {"CHECK (V > (0)", std::nullopt},
        {"CHECKS (V > 0)", std::nullopt},
        {"DROP V", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckCondition(c.source), c.condition) << c.source;
        EXPECT_EQ(IsOneCheckClause(c.source), c.condition.has_value()) << c.source;
    }
}

TEST(CheckClause, OnlyTheCataloguesReferentialActionsAreRules) {
    for (std::string_view rule :
         {"", "CASCADE", "SET NULL", "SET DEFAULT", "NO ACTION", "RESTRICT"})
        EXPECT_TRUE(IsReferentialRule(rule)) << rule;
    for (std::string_view rule : {"cascade", "CASCADE; DROP TABLE T", "SET NULL ", "NOTHING"})
        EXPECT_FALSE(IsReferentialRule(rule)) << rule;
}

}  // namespace
}  // namespace pump::sql
