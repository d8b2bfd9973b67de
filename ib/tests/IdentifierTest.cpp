/*
 * Pins how a name is put into SQL text: a name of upper case letters, digits, _ and $ that starts
 * with a letter and is no reserved word goes in bare. Another name is wrapped in double quotes, or
 * refused with an error when the database's dialect is below 3.
 */
#include <gtest/gtest.h>

#include "ib/Exception.h"
#include "ib/Identifier.h"

namespace {

TEST(Identifier, PlainNamesStayAndOthersAreQuoted) {
    const std::pair<const char*, const char*> cases[] = {
        {"ORDERS", "ORDERS"},
        {"ORDER_ITEMS$2", "ORDER_ITEMS$2"},
        {"Orders", "\"Orders\""},
        {"MY TABLE", "\"MY TABLE\""},
        {"ORDER", "\"ORDER\""},  // reserved word
        {"2ND", "\"2ND\""},
        {"A\"B", "\"A\"\"B\""},  // inner quote doubled
        {"X; DROP TABLE Y", "\"X; DROP TABLE Y\""},
    };
    for (auto [name, sql] : cases) EXPECT_EQ(ib::QuoteIdentifier(name), sql) << name;
}

TEST(Identifier, BelowDialect3OnlyPlainNamesGoIn) {
    EXPECT_EQ(ib::QuoteIdentifier("ORDER_ITEMS$2", 1), "ORDER_ITEMS$2");
    EXPECT_EQ(ib::QuoteIdentifier("Orders", 3), "\"Orders\"");
    // The empty string is not in the quoting table above; it counts as not plain, so dialects 1
    // and 2 refuse it too.
    for (const char* name : {"Orders", "MY TABLE", "ORDER", "2ND", "A\"B", ""}) {
        EXPECT_FALSE(ib::IsPlainIdentifier(name)) << name;
        for (int dialect : {1, 2}) {
            try {
                ib::QuoteIdentifier(name, dialect);
                ADD_FAILURE() << name;
            } catch (const ib::EIBClientError& e) {
                EXPECT_EQ(e.Message,
                          "The name " + ib::QuoteIdentifier(name) +
                              " cannot be used in a dialect " + std::to_string(dialect) +
                              " database: there a name must be upper case letters, digits, _ or $ "
                              "and not a reserved word");
            }
        }
    }
}

}  // namespace
