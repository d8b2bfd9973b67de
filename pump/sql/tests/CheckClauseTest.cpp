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

// A table's filter is put in parentheses beside the run's own conditions:
// it passes when nothing in it can reach past them, whatever its literals,
// names and comments hold, and is otherwise the user's SQL.
TEST(CheckClause, AFilterPassesOnlyAsOneExpression) {
    struct Case {
        std::string_view condition;
        std::optional<std::string_view> fault;  // none: accepted
    };
    const Case cases[] = {
        {"ID < 5", std::nullopt},
        {"(ID < 5 OR (V IN (1, (2)))) AND (S IS NOT NULL)", std::nullopt},
        {"S <> 'a ) OR (1=1'", std::nullopt},
        {"S = 'x; DELETE FROM T' OR S = 'it''s'", std::nullopt},
        {"S LIKE '--%' AND S <> '/* not a comment'", std::nullopt},
        {"\"odd ) name;\" > 0 AND \"a\"\"b\" = 1", std::nullopt},
        {"S <> q'{a ) b ; c}'", std::nullopt},
        {"ID > 5 /* ) ; */ -- the late ones )\n AND ID < 9", std::nullopt},
        {"ID > 5 -- the late ones\n", std::nullopt},
        {"EXISTS (SELECT 1 FROM U WHERE U.ID = T.ID)", std::nullopt},
        // Each would reach past the parentheses or end the statement.
        {"ID < 5) OR (1=1", "it closes a parenthesis it did not open"},
        {"ID < 5)", "it closes a parenthesis it did not open"},
        {"(ID < 5", "it leaves a parenthesis open"},
        {"ID < 5; DELETE FROM T",
         "it has a ';' outside its literals, which would end the statement"},
        {"ID < 5 /* open", "it leaves a /* comment open"},
        {"ID < 5 /* closed */ /* open", "it leaves a /* comment open"},
        {"S = 'open", "it leaves a literal or a quoted name open"},
        {"\"open = 1", "it leaves a literal or a quoted name open"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpressionFault(c.condition), c.fault) << c.condition;
    // A line comment at the very end would hide the closing parenthesis.
    const std::optional<std::string_view> trailing = ExpressionFault("ID < 5 -- recent");
    ASSERT_TRUE(trailing);
    EXPECT_TRUE(trailing->starts_with("it ends in a -- comment")) << *trailing;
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
