#include "ib/Identifier.h"

#include <gtest/gtest.h>

namespace {

TEST(Identifier, PlainNamesStayAndOthersAreQuoted) {
    const std::pair<const char*, const char*> cases[] = {
        {"ORDERS", "ORDERS"},
        {"ORDER_ITEMS$2", "ORDER_ITEMS$2"},
        {"Orders", "\"Orders\""},
        {"MY TABLE", "\"MY TABLE\""},
        {"ORDER", "\"ORDER\""},        // reserved word
        {"2ND", "\"2ND\""},
        {"A\"B", "\"A\"\"B\""},        // inner quote doubled
        {"X; DROP TABLE Y", "\"X; DROP TABLE Y\""},
    };
    for (auto [name, sql] : cases) EXPECT_EQ(ib::QuoteIdentifier(name), sql) << name;
}

}  // namespace
